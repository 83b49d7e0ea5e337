#pragma once

// The vocabulary shared by both ends of the control protocol.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "vorlane/protocol_constants.hpp"

namespace vorlane {

struct VorlaneProtocol {
  static constexpr std::uint16_t defaultPort = protocol::defaultPort;
  static constexpr std::string_view version = protocol::version;
};

enum class MouseButton { left, right };

std::string_view rawValue(MouseButton button);
std::optional<MouseButton> mouseButtonFromRaw(std::string_view raw);

enum class SpecialKey {
  returnKey,
  tab,
  space,
  escape,
  deleteKey,  // backspace; `delete` is a C++ keyword
  forwardDelete,
  up,
  down,
  left,
  right,
  home,
  end,
  pageUp,
  pageDown,
};

std::string_view rawValue(SpecialKey key);
std::optional<SpecialKey> specialKeyFromRaw(std::string_view raw);

struct SpecialKeys {
  // The fourteen keys in table order.
  static const std::array<SpecialKey, 14> allCases;
};

// A set of modifier keys over a signed 64-bit raw value. Construction from a raw value keeps
// every bit, so a bit no member names survives a round trip.
class Modifiers {
 public:
  constexpr Modifiers() = default;
  constexpr explicit Modifiers(std::int64_t raw) : rawValue_(raw) {}
  constexpr Modifiers(std::initializer_list<Modifiers> members) {
    for (auto m : members) rawValue_ |= m.rawValue_;
  }

  static const Modifiers command;
  static const Modifiers option;
  static const Modifiers control;
  static const Modifiers shift;

  constexpr std::int64_t rawValue() const { return rawValue_; }
  // True when every bit of `member` is in the set (an empty member is always contained).
  constexpr bool contains(Modifiers member) const {
    return (rawValue_ & member.rawValue_) == member.rawValue_;
  }
  constexpr void formUnion(Modifiers o) { rawValue_ |= o.rawValue_; }
  constexpr bool operator==(const Modifiers&) const = default;

 private:
  std::int64_t rawValue_ = 0;
};

inline constexpr Modifiers Modifiers::command{std::int64_t{1}};
inline constexpr Modifiers Modifiers::option{std::int64_t{2}};
inline constexpr Modifiers Modifiers::control{std::int64_t{4}};
inline constexpr Modifiers Modifiers::shift{std::int64_t{8}};

}  // namespace vorlane
