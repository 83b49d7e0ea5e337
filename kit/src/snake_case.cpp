#include "snake_case.hpp"

namespace vorlane::detail {
namespace {

// Case mapping is ASCII only. Every field name is ASCII, and no other character maps onto an
// ASCII letter that a multi-piece field name needs, so the matches are the same as with full
// Unicode case mapping while the conversion stays free of locale and library state.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string convertToSnakeCase(std::string_view fieldName) {
  std::string out;
  out.reserve(fieldName.size() + 4);
  for (char c : fieldName) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back('_');
      out.push_back(lower(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string convertFromSnakeCase(std::string_view memberName) {
  const auto first = memberName.find_first_not_of('_');
  if (first == std::string_view::npos) return std::string(memberName);
  const auto last = memberName.find_last_not_of('_');
  const std::string_view leading = memberName.substr(0, first);
  const std::string_view middle = memberName.substr(first, last - first + 1);
  const std::string_view trailing = memberName.substr(last + 1);

  if (middle.find('_') == std::string_view::npos) return std::string(memberName);

  std::string out(leading);
  out.reserve(memberName.size());
  bool firstPiece = true;
  std::size_t pos = 0;
  while (pos <= middle.size()) {
    auto end = middle.find('_', pos);
    if (end == std::string_view::npos) end = middle.size();
    const std::string_view piece = middle.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty()) continue;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      out.push_back(!firstPiece && i == 0 ? upper(piece[i]) : lower(piece[i]));
    }
    firstPiece = false;
  }
  out.append(trailing);
  return out;
}

}  // namespace vorlane::detail
