#pragma once

// The flat record that is the JSON object of every control message in both directions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

struct Wire {
  std::string type;
  std::optional<std::string> token;
  std::optional<std::string> clientName;
  std::optional<std::string> hostname;
  std::optional<std::string> version;
  std::optional<std::string> reason;
  std::optional<std::string> message;
  std::optional<std::string> text;
  std::optional<std::string> key;
  std::optional<std::string> button;
  std::optional<std::int64_t> cols;
  std::optional<std::int64_t> rows;
  std::optional<std::int64_t> fps;
  std::optional<std::int64_t> maxWidth;
  std::optional<std::int64_t> count;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> modifiers;
  std::optional<std::int64_t> status;
  std::optional<double> quality;
  std::optional<double> dx;
  std::optional<double> dy;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<bool> on;
  std::optional<bool> down;
  std::optional<bool> accessibility;
  std::optional<bool> screenRecording;
  // Extension names: asked for in "auth", granted in "auth_ok". Absent from every message of a
  // client that asks for none, so such a client sees the original protocol byte for byte.
  std::optional<std::vector<std::string>> features;
  // The display a "screen_start" asks for, on a connection granted "displays".
  std::optional<std::int64_t> display;

  // One key per field, in declaration order; each key's string is the field name. The JSON key
  // is derived from it by the snake-case conversion.
  static constexpr std::array<std::string_view, 30> codingKeys{"type",
                                                               "token",
                                                               "clientName",
                                                               "hostname",
                                                               "version",
                                                               "reason",
                                                               "message",
                                                               "text",
                                                               "key",
                                                               "button",
                                                               "cols",
                                                               "rows",
                                                               "fps",
                                                               "maxWidth",
                                                               "count",
                                                               "width",
                                                               "height",
                                                               "modifiers",
                                                               "status",
                                                               "quality",
                                                               "dx",
                                                               "dy",
                                                               "x",
                                                               "y",
                                                               "on",
                                                               "down",
                                                               "accessibility",
                                                               "screenRecording",
                                                               "features",
                                                               "display"};

  bool operator==(const Wire&) const = default;
};

}  // namespace vorlane
