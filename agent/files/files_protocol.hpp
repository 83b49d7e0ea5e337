#pragma once

// The "files" extension as both ends speak it: its message types, its two binary channels and
// the layout of a data frame. The agent's service and the command-line client share this; the
// page has its own copy in web/src/files_protocol.js, and tests check both against the schema.

#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane/bytes.hpp"

namespace vorlane::files {

inline constexpr std::string_view extension = "files";

// Client to agent.
inline constexpr std::string_view listType = "files_list";
inline constexpr std::string_view uploadType = "files_upload";
inline constexpr std::string_view downloadType = "files_download";
inline constexpr std::string_view cancelType = "files_cancel";
// Agent to client.
inline constexpr std::string_view listingType = "files_listing";
inline constexpr std::string_view uploadReadyType = "files_upload_ready";
inline constexpr std::string_view progressType = "files_progress";
inline constexpr std::string_view uploadDoneType = "files_upload_done";
inline constexpr std::string_view downloadStartType = "files_download_start";
inline constexpr std::string_view downloadEndType = "files_download_end";
inline constexpr std::string_view cancelledType = "files_cancelled";
inline constexpr std::string_view errorType = "files_error";

// Upload data from the client, and download data from the agent.
inline constexpr std::uint8_t uploadChannel = 10;
inline constexpr std::uint8_t downloadChannel = 11;

// A data frame's payload: the transfer's id (32 bits, big-endian), then the file's bytes.
inline constexpr std::size_t dataHeaderSize = 4;
// Bytes of a file per data frame, both ways. Small enough that a ping or a keystroke's echo
// waits behind a few of them at most, large enough that loopback is not held up by framing.
inline constexpr std::size_t chunkSize = 128 << 10;
// What an uploading client may send ahead of the agent's "files_progress": enough to keep a
// fast link busy for a round trip or two.
inline constexpr std::uint64_t uploadWindow = 4 << 20;

Bytes encodeData(std::uint32_t id, ByteView bytes);

struct DataFrame {
  std::uint32_t id;
  ByteView bytes;  // a view into the frame
};
// No value for a payload shorter than its header.
std::optional<DataFrame> decodeData(ByteView payload);

// Compact JSON with the members sorted by key, as every control message is written.
Bytes encodeMessage(std::string_view type, boost::json::object members);

}  // namespace vorlane::files
