#include "escape_filter.hpp"

namespace vorlane::cli {

namespace {
bool endsLine(char c) {
  return c == '\r' || c == '\n';
}
}  // namespace

EscapeFilter::Result EscapeFilter::feed(std::string_view input) {
  Result result;
  result.forward.reserve(input.size() + 1);
  for (char c : input) {
    switch (state_) {
      case State::afterTilde:
        if (c == '.') {
          result.disconnect = true;
          return result;
        }
        result.forward.push_back('~');
        if (c == '~') {
          state_ = State::midLine;
          continue;
        }
        break;
      case State::lineStart:
        if (c == '~') {
          state_ = State::afterTilde;
          continue;
        }
        break;
      case State::midLine:
        break;
    }
    result.forward.push_back(c);
    state_ = endsLine(c) ? State::lineStart : State::midLine;
  }
  return result;
}

}  // namespace vorlane::cli
