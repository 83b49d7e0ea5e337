#pragma once

// The vocabulary shared by both ends of the control protocol.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace vorlane {

struct VorlaneProtocol {
  static constexpr std::uint16_t defaultPort = 7878;
  static constexpr std::string_view version = "1";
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

// An option set over a signed 64-bit raw value. Construction from a raw value keeps every bit.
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
  constexpr bool isEmpty() const { return rawValue_ == 0; }

  constexpr Modifiers unionWith(Modifiers o) const { return Modifiers(rawValue_ | o.rawValue_); }
  constexpr Modifiers intersection(Modifiers o) const { return Modifiers(rawValue_ & o.rawValue_); }
  constexpr Modifiers symmetricDifference(Modifiers o) const {
    return Modifiers(rawValue_ ^ o.rawValue_);
  }
  constexpr Modifiers subtracting(Modifiers o) const { return Modifiers(rawValue_ & ~o.rawValue_); }
  // True when every bit of `member` is in the set (an empty member is always contained).
  constexpr bool contains(Modifiers member) const {
    return (rawValue_ & member.rawValue_) == member.rawValue_;
  }
  constexpr bool isSubset(Modifiers of) const { return (rawValue_ & ~of.rawValue_) == 0; }
  constexpr bool isSuperset(Modifiers of) const { return of.isSubset(*this); }
  constexpr bool isStrictSubset(Modifiers of) const { return isSubset(of) && *this != of; }
  constexpr bool isStrictSuperset(Modifiers of) const { return isSuperset(of) && *this != of; }
  constexpr bool isDisjoint(Modifiers o) const { return (rawValue_ & o.rawValue_) == 0; }

  // Inserts `member`; returns whether it was absent before, with the member as it now stands.
  constexpr bool insert(Modifiers member) {
    bool wasAbsent = !contains(member);
    rawValue_ |= member.rawValue_;
    return wasAbsent;
  }
  // Removes `member`; returns what of it was present, or no value when none of it was.
  constexpr std::optional<Modifiers> remove(Modifiers member) {
    Modifiers present = intersection(member);
    rawValue_ &= ~member.rawValue_;
    if (present.isEmpty()) return std::nullopt;
    return present;
  }
  // Inserts `member`; returns what of it was already present, or no value.
  constexpr std::optional<Modifiers> update(Modifiers member) {
    Modifiers present = intersection(member);
    rawValue_ |= member.rawValue_;
    if (present.isEmpty()) return std::nullopt;
    return present;
  }
  constexpr void formUnion(Modifiers o) { rawValue_ |= o.rawValue_; }
  constexpr void formIntersection(Modifiers o) { rawValue_ &= o.rawValue_; }
  constexpr void formSymmetricDifference(Modifiers o) { rawValue_ ^= o.rawValue_; }
  constexpr void subtract(Modifiers o) { rawValue_ &= ~o.rawValue_; }

  constexpr Modifiers operator|(Modifiers o) const { return unionWith(o); }
  constexpr Modifiers operator&(Modifiers o) const { return intersection(o); }
  constexpr Modifiers operator^(Modifiers o) const { return symmetricDifference(o); }
  constexpr bool operator==(const Modifiers&) const = default;

 private:
  std::int64_t rawValue_ = 0;
};

inline constexpr Modifiers Modifiers::command{std::int64_t{1}};
inline constexpr Modifiers Modifiers::option{std::int64_t{2}};
inline constexpr Modifiers Modifiers::control{std::int64_t{4}};
inline constexpr Modifiers Modifiers::shift{std::int64_t{8}};

}  // namespace vorlane
