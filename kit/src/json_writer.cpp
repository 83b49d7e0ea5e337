#include "json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "snake_case.hpp"

namespace vorlane::detail {
namespace {

void put(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t validSequenceLength(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// A JSON string. Bytes that are not well-formed UTF-8 become U+FFFD, so the text is always
// valid JSON that any reader accepts.
void putString(Bytes& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = validSequenceLength(s.substr(i));
      if (n == 0) {
        put(out, "\xEF\xBF\xBD");
        ++i;
      } else {
        put(out, s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        put(out, "\\\"");
        break;
      case '\\':
        put(out, "\\\\");
        break;
      case '\b':
        put(out, "\\b");
        break;
      case '\f':
        put(out, "\\f");
        break;
      case '\n':
        put(out, "\\n");
        break;
      case '\r':
        put(out, "\\r");
        break;
      case '\t':
        put(out, "\\t");
        break;
      default:
        if (c < 0x20) {
          const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          put(out, {esc, sizeof esc});
        } else {
          out.push_back(c);
        }
    }
    ++i;
  }
  out.push_back('"');
}

template <typename T>
void putNumber(Bytes& out, T value) {
  // Shortest text that reads back as the same value; whole floats are written without ".0".
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  put(out, {buf, static_cast<std::size_t>(result.ptr - buf)});
}

}  // namespace

const JsonWriter& JsonWriter::shared() {
  static const JsonWriter writer;
  return writer;
}

JsonWriter::JsonWriter() {
  for (std::size_t i = 0; i < kWireFieldCount; ++i) {
    sorted_[i] = Member{'"' + convertToSnakeCase(Wire::codingKeys[i]) + "\":", i};
  }
  std::sort(sorted_.begin(), sorted_.end(),
            [](const Member& a, const Member& b) { return a.quotedKey < b.quotedKey; });
}

std::optional<Bytes> JsonWriter::write(const Wire& wire) const {
  // Room for the keys and scalars of any message plus its strings, so one allocation suffices
  // unless strings need escaping.
  std::size_t size = 96 + wire.type.size();
  for (const auto& member : kWireMembers) {
    if (auto* s = std::get_if<StringMember>(&member); s && wire.*(*s)) size += (wire.*(*s))->size();
  }
  Bytes out;
  out.reserve(size);

  out.push_back('{');
  bool first = true;
  for (const auto& m : sorted_) {
    bool ok = true;
    const auto begin = [&] {
      if (!first) out.push_back(',');
      first = false;
      put(out, m.quotedKey);
    };
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          const auto& value = wire.*member;
          if constexpr (std::is_same_v<M, TypeMember>) {
            begin();
            putString(out, value);
          } else {
            if (!value) return;
            if constexpr (std::is_same_v<M, StringMember>) {
              begin();
              putString(out, *value);
            } else if constexpr (std::is_same_v<M, IntegerMember>) {
              begin();
              putNumber(out, *value);
            } else if constexpr (std::is_same_v<M, FloatMember>) {
              if (!std::isfinite(*value)) {
                ok = false;
                return;
              }
              begin();
              putNumber(out, *value);
            } else if constexpr (std::is_same_v<M, StringListMember>) {
              begin();
              out.push_back('[');
              for (std::size_t i = 0; i < value->size(); ++i) {
                if (i > 0) out.push_back(',');
                putString(out, (*value)[i]);
              }
              out.push_back(']');
            } else {
              begin();
              put(out, *value ? "true" : "false");
            }
          }
        },
        kWireMembers[m.field]);
    if (!ok) return std::nullopt;
  }
  out.push_back('}');
  return out;
}

}  // namespace vorlane::detail
