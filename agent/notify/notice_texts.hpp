#pragma once

#include <string_view>

namespace vorlane::texts {

inline constexpr std::string_view noticeApp = "Vorlane Agent";
inline constexpr std::string_view noticeConnected = " connected";
inline constexpr std::string_view noticeFrom = "From ";
inline constexpr std::string_view noticeControl = ". It can now see and control this computer.";
inline constexpr std::string_view noticeNoAddress = "It can now see and control this computer.";
inline constexpr std::string_view notifyOnConnect = "Notify when a phone connects";

}  // namespace vorlane::texts
