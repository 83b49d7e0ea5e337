#pragma once

// The protocol's one source, read by the kit's tests: protocol/schema.json and the golden cases
// in protocol/cases, which the page's tests and the Python runner read too.

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vorlane::protocol_files {

inline boost::json::value protocolFile(const std::string& relative) {
  const std::string path = std::string(VORLANE_PROTOCOL_DIR) + "/" + relative;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return boost::json::parse(text.str());
}

inline const boost::json::object& schema() {
  static const boost::json::value value = protocolFile("schema.json");
  return value.as_object();
}

inline std::string str(const boost::json::value& v) {
  return std::string(v.as_string());
}

// JSON values compared as a reader sees them: a number is its value, whether written 1 or 1.0.
inline bool sameJson(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_number() && b.is_number()) return a.to_number<double>() == b.to_number<double>();
  if (a.is_object() && b.is_object()) {
    const auto& x = a.as_object();
    const auto& y = b.as_object();
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      const auto* other = y.if_contains(key);
      if (!other || !sameJson(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!sameJson(x[i], y[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace vorlane::protocol_files
