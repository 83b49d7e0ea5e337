// Any bytes either decode or throw a DecodeError; what decodes survives a write and a read.
#include <cstdlib>

#include "vorlane/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vorlane::ServerMessage;
  try {
    const auto message = ServerMessage::decode(vorlane::ByteView(data, size));
    const auto bytes = message.encoded();
    if (bytes.empty() || !(ServerMessage::decode(bytes) == message)) std::abort();
  } catch (const vorlane::DecodeError&) {
  }
  return 0;
}
