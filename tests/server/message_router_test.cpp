// One connection's routes, on their own.

#include "server/message_router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vorlane/binary_frame.hpp"

namespace vorlane::test {
namespace {

TEST(MessageRouter, EachTypeAndChannelGoesToItsOwnHandler) {
  MessageRouter router;
  std::vector<std::string> log;
  router.on<client::PtyResize>(
      [&](const client::PtyResize& m) { log.push_back("resize " + std::to_string(m.cols)); });
  router.on<client::Ping>([&](const client::Ping&) { log.push_back("ping"); });
  router.onChannel(
      2, [&](ByteView payload) { log.push_back("input " + std::string(asText(payload))); });
  router.onChannel(
      255, [&](ByteView payload) { log.push_back("last " + std::string(asText(payload))); });

  router.route(client::Ping{});
  router.route(client::PtyResize{100, 30});
  router.route(client::PtyClose{});  // nobody's: ignored
  router.routeBinary(BinaryFrame::encode(Channel::ptyInput, asBytes("ls")));
  router.routeBinary(Bytes{2});  // an empty payload still reaches its channel
  router.routeBinary(Bytes{255, 'z'});
  router.routeBinary(Bytes{3, 'x'});  // nobody's
  router.routeBinary(Bytes{});
  EXPECT_EQ(log, (std::vector<std::string>{"ping", "resize 100", "input ls", "input ", "last z"}));
}

TEST(MessageRouter, ATypeOrChannelHasOneHandler) {
  MessageRouter router;
  router.on<client::Ping>([](const client::Ping&) {});
  router.onText("clip", [](ByteView) {});
  router.onChannel(7, [](ByteView) {});
  EXPECT_THROW(router.on<client::Ping>([](const client::Ping&) {}), std::logic_error);
  EXPECT_THROW(router.onText("clip", [](ByteView) {}), std::logic_error);
  EXPECT_THROW(router.onChannel(7, [](ByteView) {}), std::logic_error);
  EXPECT_NE(router.textHandler("clip"), nullptr);
  EXPECT_EQ(router.textHandler("clipboard"), nullptr);
}

}  // namespace
}  // namespace vorlane::test
