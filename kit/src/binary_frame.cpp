#include "vorlane/binary_frame.hpp"

namespace vorlane {

std::optional<Channel> channelFromRaw(std::uint8_t raw) {
  if (raw >= 1 && raw <= 3) return static_cast<Channel>(raw);
  return std::nullopt;
}

Bytes BinaryFrame::encode(Channel channel, const Bytes& payload) {
  return encode(channel, ByteView(payload));
}

Bytes BinaryFrame::encode(Channel channel, ByteView bytes) {
  Bytes frame;
  frame.reserve(bytes.size() + 1);
  frame.push_back(static_cast<std::uint8_t>(channel));
  frame.insert(frame.end(), bytes.begin(), bytes.end());
  return frame;
}

std::optional<DecodedFrame> BinaryFrame::decode(ByteView message) {
  if (message.empty()) return std::nullopt;
  auto channel = channelFromRaw(message[0]);
  if (!channel) return std::nullopt;
  return DecodedFrame{*channel, message.subspan(1)};
}

}  // namespace vorlane
