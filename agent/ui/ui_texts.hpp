#pragma once

// The tray window's texts: those the state shares with `pair` are in state/local_texts.hpp;
// these few are the window's own.

#include <string_view>

#include "state/local_texts.hpp"

namespace vorlane::texts {

// How a permission row ends for screen readers.
inline constexpr std::string_view granted = "granted";
inline constexpr std::string_view notGranted = "not granted";
// The pairing section's switch between its two codes, and the browser one's name.
inline constexpr std::string_view phoneApp = "Phone app";
inline constexpr std::string_view webBrowser = "Web browser";
inline constexpr std::string_view browserQrCodeLabel = "Browser QR code";
inline constexpr std::string_view noStatusArea =
    "Vorlane: no status area on this desktop; showing an ordinary window";

}  // namespace vorlane::texts
