// Any bytes either decode or throw a DecodeError; what decodes survives a write and a read.
#include <cstdlib>

#include "vorlane/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vorlane::ClientMessage;
  try {
    const auto message = ClientMessage::decode(vorlane::ByteView(data, size));
    const auto bytes = message.encoded();
    if (bytes.empty() || !(ClientMessage::decode(bytes) == message)) std::abort();
  } catch (const vorlane::DecodeError&) {
  }
  return 0;
}
