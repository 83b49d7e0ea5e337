// Decoding never fails loudly, and a decoded frame encodes back to the same bytes.
#include <algorithm>
#include <cstdlib>

#include "vorlane/binary_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vorlane::ByteView message(data, size);
  const auto frame = vorlane::BinaryFrame::decode(message);
  const bool expected = size > 0 && data[0] >= 1 && data[0] <= 3;
  if (frame.has_value() != expected) std::abort();
  if (frame) {
    const auto again = vorlane::BinaryFrame::encode(frame->channel, frame->payload);
    if (!std::equal(again.begin(), again.end(), message.begin(), message.end())) std::abort();
  }
  return 0;
}
