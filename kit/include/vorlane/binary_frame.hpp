#pragma once

// Binary WebSocket messages: one channel byte followed by the payload.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vorlane/bytes.hpp"

namespace vorlane {

enum class Channel : std::uint8_t {
  ptyOutput = 1,    // agent to phone: terminal output
  ptyInput = 2,     // phone to agent: terminal input
  screenFrame = 3,  // agent to phone: one JPEG image
};

std::optional<Channel> channelFromRaw(std::uint8_t raw);

struct DecodedFrame {
  Channel channel;
  ByteView payload;  // a view into the decoded message, not a copy
};

struct BinaryFrame {
  static Bytes encode(Channel channel, const Bytes& payload);
  static Bytes encode(Channel channel, ByteView bytes);
  // No value for an empty message or an unknown channel byte.
  static std::optional<DecodedFrame> decode(ByteView message);
};

}  // namespace vorlane
