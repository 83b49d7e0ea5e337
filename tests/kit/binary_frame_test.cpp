#include "vorlane/binary_frame.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vorlane {
namespace {

TEST(BinaryFrame, EmptyPayloadIsTheChannelByteAlone) {
  EXPECT_EQ(BinaryFrame::encode(Channel::ptyOutput, Bytes{}), Bytes{0x01});
  const Bytes one{0x02};
  const auto decoded = BinaryFrame::decode(one);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->channel, Channel::ptyInput);
  EXPECT_TRUE(decoded->payload.empty());
}

TEST(BinaryFrame, UnknownChannelOrEmptyMessageGivesNoValue) {
  EXPECT_FALSE(BinaryFrame::decode(Bytes{}));
  for (const std::uint8_t first : {0x00, 0x04, 0x7F, 0xFF}) {
    EXPECT_FALSE(BinaryFrame::decode(Bytes{first})) << int(first);
    EXPECT_FALSE(BinaryFrame::decode(Bytes{first, 0x01, 0x02})) << int(first);
  }
  for (int raw = 0; raw < 256; ++raw) {
    EXPECT_EQ(channelFromRaw(static_cast<std::uint8_t>(raw)).has_value(), raw >= 1 && raw <= 3);
  }
}

TEST(BinaryFrame, ImageFollowsTheChannelByteUnchanged) {
  const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xD9};
  const Bytes frame = BinaryFrame::encode(Channel::screenFrame, jpeg);
  ASSERT_EQ(frame.size(), jpeg.size() + 1);
  EXPECT_EQ(frame[0], 0x03);
  EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), frame.begin() + 1));
}

TEST(BinaryFrame, DecodeViewsTheReceivedBytes) {
  const Bytes message{0x01, 'h', 'i'};
  const auto decoded = BinaryFrame::decode(message);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->payload.data(), message.data() + 1);
  EXPECT_EQ(decoded->payload.size(), 2u);
}

TEST(BinaryFrame, RoundTripOfEveryChannelAndBothEncodeForms) {
  std::mt19937 rng(7);
  for (const auto channel : {Channel::ptyOutput, Channel::ptyInput, Channel::screenFrame}) {
    for (const std::size_t size : {0u, 1u, 255u, 4096u}) {
      Bytes buffer(size + 10);
      for (auto& b : buffer) b = static_cast<std::uint8_t>(rng());
      const ByteView slice = ByteView(buffer).subspan(5, size);
      const Bytes copy(slice.begin(), slice.end());
      const Bytes frame = BinaryFrame::encode(channel, slice);
      EXPECT_EQ(frame, BinaryFrame::encode(channel, copy));
      const auto decoded = BinaryFrame::decode(frame);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->channel, channel);
      EXPECT_TRUE(
          std::equal(decoded->payload.begin(), decoded->payload.end(), copy.begin(), copy.end()));
    }
  }
}

}  // namespace
}  // namespace vorlane
