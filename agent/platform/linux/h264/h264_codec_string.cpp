#include <array>
#include <cstdio>

#include "platform/linux/h264/h264_encoder_linux.hpp"

namespace vorlane::platform {

std::string h264CodecString(ByteView unit) {
  // An SPS NAL unit (type 7) starts with profile_idc, the constraint flags and level_idc.
  for (std::size_t i = 0; i + 6 < unit.size(); ++i) {
    const bool startCode = unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1;
    if (startCode && (unit[i + 3] & 0x1f) == 7) {
      std::array<char, 16> text{};
      std::snprintf(text.data(), text.size(), "avc1.%02x%02x%02x", unit[i + 4], unit[i + 5],
                    unit[i + 6]);
      return text.data();
    }
  }
  return {};
}

}  // namespace vorlane::platform
