#include "input/unicode_text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace vorlane {
namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

// Creating a break iterator loads rule data; keep one per thread.
icu::BreakIterator* characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator.get();
}

}  // namespace

std::vector<std::string> graphemeClusters(std::string_view utf8) {
  std::vector<std::string> clusters;
  if (utf8.empty()) return clusters;
  icu::UnicodeString text = fromUtf8(utf8);
  icu::BreakIterator* it = characterIterator();
  if (it == nullptr) {
    // ICU without its data: whole code points are the best remaining guess.
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
      std::string piece;
      text.tempSubStringBetween(i, text.moveIndex32(i, 1)).toUTF8String(piece);
      clusters.push_back(std::move(piece));
    }
    return clusters;
  }
  it->setText(text);
  std::int32_t start = it->first();
  for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE;
       start = end, end = it->next()) {
    std::string piece;
    text.tempSubStringBetween(start, end).toUTF8String(piece);
    clusters.push_back(std::move(piece));
  }
  return clusters;
}

std::string lowercased(std::string_view utf8) {
  std::string out;
  fromUtf8(utf8).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  icu::UnicodeString text = fromUtf8(utf8);
  return std::u16string(text.getBuffer(), text.getBuffer() + text.length());
}

}  // namespace vorlane
