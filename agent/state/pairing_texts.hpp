#pragma once

// The notes around a pairing code, which the window's pairing section shows and
// `vorlane-agent pair` prints: beside Pairing, which both of them draw from.

#include <string_view>

namespace vorlane::texts {

inline constexpr std::string_view qrCodeFailed = "Couldn't make QR code";
inline constexpr std::string_view phoneTriesInOrder = "The phone tries, in order:";
inline constexpr std::string_view homeNetworkOnly =
    "Home network only. Install Tailscale on this computer and the phone to connect from "
    "anywhere, then show this code again.";
inline constexpr std::string_view containsToken =
    "Contains your token: don't share a screenshot of it.";
// Under the https browser link, and over the plain one beside it.
inline constexpr std::string_view secureBrowserLinkNote =
    "Encrypted. The first time, the browser warns that the connection is not private: the "
    "certificate is this computer's own, not one from an authority. Continue once, and it "
    "remembers.";
inline constexpr std::string_view plainBrowserLinkHeading =
    "Without the warning, unencrypted (anyone on this network can read what passes):";
// Over the browser link, where it stands alone: `pair --browser` and the window's browser code.
inline constexpr std::string_view openInBrowserOnly =
    "Open in a web browser on the phone or another computer:";

}  // namespace vorlane::texts
