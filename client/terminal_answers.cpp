#include "terminal_answers.hpp"

#include "terminal/replay_filter.hpp"

namespace vorlane::cli {
namespace {

constexpr char esc = '\x1b';

bool inRange(char c, int low, int high) {
  auto b = static_cast<unsigned char>(c);
  return b >= low && b <= high;
}

// The length of the escape sequence at the start of `text`, or 0 when it is not complete
// there (or not one at all).
std::size_t sequenceLength(std::string_view text) {
  if (text.size() < 2 || text[0] != esc) return 0;
  const char kind = text[1];
  if (kind == '[') {
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (inRange(text[i], 0x40, 0x7E)) return i + 1;
      if (!inRange(text[i], 0x20, 0x3F)) return 0;
    }
    return 0;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (kind == ']' && text[i] == '\x07') return i + 1;
      if (text[i] == esc) return i + 1 < text.size() && text[i + 1] == '\\' ? i + 2 : 0;
    }
  }
  return 0;
}

}  // namespace

bool isTerminalAnswer(std::string_view sequence) {
  if (sequence.size() < 3 || sequence[0] != esc) return false;
  // Strings (colours, settings, capabilities, version, graphics) are never typed.
  if (sequence[1] != '[') return true;
  std::string_view body = sequence.substr(2, sequence.size() - 3);
  const char final = sequence.back();
  const char prefix = body.empty() ? 0 : body.front();
  switch (final) {
    case 'R':  // cursor position
    case 'c':  // device attributes
    case 'n':  // status
    case 't':  // window state and sizes
    case 'x':  // terminal parameters
      return true;
    case 'y':  // modes
      return body.ends_with('$');
    case 'u':  // keyboard flags; with digits and no '?' it is a key in the keyboard protocol
      return prefix == '?';
    default:
      return false;
  }
}

void TerminalAnswerFilter::outputWritten(std::string_view output, Clock::time_point now) {
  if (until_) return;
  bool asks = withoutTerminalQueries(asBytes(output)).size() != output.size();
  until_ = asks ? now + answerTime : now;
}

std::string TerminalAnswerFilter::pass(std::string_view input, Clock::time_point now) {
  if (until_ && now >= *until_) return std::string(input);
  std::string kept;
  kept.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    std::size_t length = input[i] == esc ? sequenceLength(input.substr(i)) : 0;
    if (length > 0 && isTerminalAnswer(input.substr(i, length))) {
      i += length;
      continue;
    }
    std::size_t copied = length > 0 ? length : 1;
    kept.append(input.substr(i, copied));
    i += copied;
  }
  return kept;
}

}  // namespace vorlane::cli
