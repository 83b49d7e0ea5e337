#include "json_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <string>

#include "snake_case.hpp"
#include "vorlane/messages.hpp"
#include "vorlane/protocol_constants.hpp"
#include "wire_fields.hpp"

// The reader is a push parser filling the `Wire` directly: no document tree is built, and each
// number is seen with its own text, so a float reads back exactly as it was written.
//
// Choices where the protocol leaves room:
// - An integer field takes only a number written as an integer: 80.0 and 8e1 are of the wrong
//   kind there. A float field takes any number; one too large for a 64-bit float is refused,
//   one too small reads as zero.
// - A member that appears twice, or two names that convert to the same field, are each checked
//   for their kind, and the last one wins (null included).

namespace vorlane::detail {
namespace {

namespace json = boost::json;

constexpr int kNoField = -1;

int fieldIndex(std::string_view memberName) {
  // Without an underscore the conversion leaves the name unchanged; skip building a copy.
  std::string converted;
  std::string_view name = memberName;
  if (memberName.find('_') != std::string_view::npos) {
    converted = convertFromSnakeCase(memberName);
    name = converted;
  }
  for (std::size_t i = 0; i < Wire::codingKeys.size(); ++i) {
    if (Wire::codingKeys[i] == name) return static_cast<int>(i);
  }
  return kNoField;
}

const char* kindName(const WireMember& member) {
  switch (member.index()) {
    case 0:
    case 1:
      return "a string";
    case 2:
      return "an integer";
    case 3:
      return "a number";
    case 4:
      return "true or false";
    default:
      return "a list of strings";
  }
}

class WireHandler {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Wire wire;
  bool hasType = false;
  std::string failure;  // set when the handler itself refuses the text

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code& ec) {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return nested(ec, "an object");
  }
  bool on_object_end(std::size_t, json::error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(json::error_code& ec) {
    if (wanted() && std::holds_alternative<StringListMember>(kWireMembers[field_])) {
      list_.emplace();
      ++depth_;
      return true;
    }
    return nested(ec, "an array");
  }
  bool on_array_end(std::size_t, json::error_code&) {
    --depth_;
    if (list_) {
      wire.*std::get<StringListMember>(kWireMembers[field_]) = std::move(*list_);
      list_.reset();
    }
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ == 1) key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ != 1) return true;
    if (key_.empty()) {
      field_ = fieldIndex({s.data(), s.size()});
    } else {
      key_.append(s.data(), s.size());
      field_ = fieldIndex(key_);
      key_.clear();
    }
    return true;
  }

  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (wanted() || list_) text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
    if (!scalar(ec)) return false;
    if (list_) {
      text_.append(s.data(), s.size());
      list_->push_back(std::move(text_));
      text_.clear();
      return true;
    }
    if (!wanted()) return true;
    text_.append(s.data(), s.size());
    const auto& member = kWireMembers[field_];
    if (auto* t = std::get_if<TypeMember>(&member)) {
      wire.*(*t) = std::move(text_);
      hasType = true;
    } else if (auto* m = std::get_if<StringMember>(&member)) {
      wire.*(*m) = std::move(text_);
    } else {
      return refuse(ec, "a string");
    }
    text_.clear();
    return true;
  }

  bool on_number_part(json::string_view s, json::error_code&) {
    if (wanted()) text_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t value, json::string_view, json::error_code& ec) {
    if (!scalar(ec)) return false;
    if (list_) return refuse(ec, "a number");
    if (!wanted()) return true;
    text_.clear();
    const auto& member = kWireMembers[field_];
    if (auto* m = std::get_if<IntegerMember>(&member)) {
      wire.*(*m) = value;
    } else if (auto* f = std::get_if<FloatMember>(&member)) {
      wire.*(*f) = static_cast<double>(value);
    } else {
      return refuse(ec, "a number");
    }
    return true;
  }
  bool on_uint64(std::uint64_t value, json::string_view, json::error_code& ec) {
    if (!scalar(ec)) return false;
    if (list_) return refuse(ec, "a number");
    if (!wanted()) return true;
    text_.clear();
    const auto& member = kWireMembers[field_];
    if (std::holds_alternative<IntegerMember>(member)) return outOfRange(ec);
    if (auto* f = std::get_if<FloatMember>(&member)) {
      wire.*(*f) = static_cast<double>(value);
      return true;
    }
    return refuse(ec, "a number");
  }
  bool on_double(double value, json::string_view s, json::error_code& ec) {
    if (!scalar(ec)) return false;
    if (list_) return refuse(ec, "a number");
    if (!wanted()) return true;
    text_.append(s.data(), s.size());
    const auto& member = kWireMembers[field_];
    if (std::holds_alternative<IntegerMember>(member)) {
      // An integer too long for 64 bits reaches here as a double.
      if (text_.find_first_of(".eE") == std::string::npos) return outOfRange(ec);
      return refuse(ec, "a fraction or exponent");
    }
    auto* f = std::get_if<FloatMember>(&member);
    if (!f) return refuse(ec, "a number");
    // The parser's own conversion may be off in the last bit; convert the text exactly.
    double exact = value;
    const auto r = std::from_chars(text_.data(), text_.data() + text_.size(), exact);
    if (r.ec == std::errc::result_out_of_range && value == 0) {
      exact = value;  // below the smallest float: zero with its sign, as the parser made it
    } else if (r.ec != std::errc() || !std::isfinite(exact)) {
      return fail(ec, '"' + key() + "\" is too large for a 64-bit float");
    }
    wire.*(*f) = exact;
    text_.clear();
    return true;
  }
  bool on_bool(bool value, json::error_code& ec) {
    if (!scalar(ec)) return false;
    if (list_) return refuse(ec, value ? "true" : "false");
    if (!wanted()) return true;
    if (auto* m = std::get_if<BooleanMember>(&kWireMembers[field_])) {
      wire.*(*m) = value;
      return true;
    }
    return refuse(ec, value ? "true" : "false");
  }
  bool on_null(json::error_code& ec) {
    if (!scalar(ec)) return false;
    if (list_) return refuse(ec, "null");
    if (!wanted()) return true;
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), TypeMember>) {
            wire.type.clear();
            hasType = false;
          } else {
            wire.*member = std::nullopt;
          }
        },
        kWireMembers[field_]);
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  // A member of the top-level object whose name matched a field, awaiting its value.
  bool wanted() const { return depth_ == 1 && field_ != kNoField; }

  std::string key() const { return convertToSnakeCase(Wire::codingKeys[field_]); }

  bool scalar(json::error_code& ec) {
    if (depth_ == 0) return fail(ec, "a message must be a JSON object");
    return true;
  }
  bool nested(json::error_code& ec, const char* found) {
    if (depth_ == 0) return fail(ec, "a message must be a JSON object");
    if (list_) return refuse(ec, found);
    if (wanted()) return refuse(ec, found);
    ++depth_;
    return true;
  }
  bool refuse(json::error_code& ec, const char* found) {
    return fail(ec,
                '"' + key() + "\" must be " + kindName(kWireMembers[field_]) + ", not " + found);
  }
  bool outOfRange(json::error_code& ec) {
    return fail(ec, '"' + key() + "\" is outside the signed 64-bit integer range");
  }
  bool fail(json::error_code& ec, std::string text) {
    failure = std::move(text);
    ec = json::error::exception;
    return false;
  }

  int depth_ = 0;  // 1 inside the top-level object
  int field_ = kNoField;
  std::string key_;                               // a member name that arrived in parts
  std::string text_;                              // a string or number value that arrived in parts
  std::optional<std::vector<std::string>> list_;  // the strings of a list field being read
};

}  // namespace

const JsonReader& JsonReader::shared() {
  static const JsonReader reader;
  return reader;
}

Wire JsonReader::read(ByteView bytes) const {
  // Standard JSON only; the nesting limit keeps hostile input from exhausting the parser.
  static const json::parse_options options = [] {
    json::parse_options o;
    o.max_depth = protocol::limits::jsonDepth;
    return o;
  }();
  json::basic_parser<WireHandler> parser(options);
  json::error_code ec;
  const std::string_view text = asText(bytes);
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  auto& handler = parser.handler();
  if (!handler.failure.empty()) throw ReaderError(handler.failure);
  if (ec) throw ReaderError(ec.message());
  if (used != text.size()) throw ReaderError(json::error_code(json::error::extra_data).message());
  if (!handler.hasType) throw ReaderError("\"type\" is missing");
  return std::move(handler.wire);
}

}  // namespace vorlane::detail
