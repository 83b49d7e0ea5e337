#pragma once

// How the reader and writer reach each field of a `Wire` by its position in `codingKeys`.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorlane/wire.hpp"

namespace vorlane::detail {

using TypeMember = std::string Wire::*;
using StringMember = std::optional<std::string> Wire::*;
using IntegerMember = std::optional<std::int64_t> Wire::*;
using FloatMember = std::optional<double> Wire::*;
using BooleanMember = std::optional<bool> Wire::*;
using StringListMember = std::optional<std::vector<std::string>> Wire::*;
using WireMember = std::variant<TypeMember, StringMember, IntegerMember, FloatMember, BooleanMember,
                                StringListMember>;

inline constexpr std::size_t kWireFieldCount = Wire::codingKeys.size();

// In the order of `Wire::codingKeys`.
inline constexpr std::array<WireMember, kWireFieldCount> kWireMembers{&Wire::type,
                                                                      &Wire::token,
                                                                      &Wire::clientName,
                                                                      &Wire::hostname,
                                                                      &Wire::version,
                                                                      &Wire::reason,
                                                                      &Wire::message,
                                                                      &Wire::text,
                                                                      &Wire::key,
                                                                      &Wire::button,
                                                                      &Wire::cols,
                                                                      &Wire::rows,
                                                                      &Wire::fps,
                                                                      &Wire::maxWidth,
                                                                      &Wire::count,
                                                                      &Wire::width,
                                                                      &Wire::height,
                                                                      &Wire::modifiers,
                                                                      &Wire::status,
                                                                      &Wire::quality,
                                                                      &Wire::dx,
                                                                      &Wire::dy,
                                                                      &Wire::x,
                                                                      &Wire::y,
                                                                      &Wire::on,
                                                                      &Wire::down,
                                                                      &Wire::accessibility,
                                                                      &Wire::screenRecording,
                                                                      &Wire::features,
                                                                      &Wire::display};

}  // namespace vorlane::detail
