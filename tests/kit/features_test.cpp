#include "vorlane/features.hpp"

#include <gtest/gtest.h>

#include <array>

#include "vorlane/messages.hpp"

namespace vorlane {
namespace {

using Names = std::vector<std::string>;
constexpr std::array<std::string_view, 2> kSupported{"clipboard", "files"};

TEST(GrantedFeatures, OnlyWhatWasAskedForAndIsSupported) {
  const struct {
    std::optional<Names> asked;
    std::optional<Names> granted;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {Names{}, Names{}},
      {Names{"video"}, Names{}},
      {Names{"files", "video", "clipboard", "files"}, Names{"clipboard", "files"}},
      {Names{"Files"}, Names{}},  // names compare exactly
  };
  for (const auto& c : cases) EXPECT_EQ(grantedFeatures(c.asked, kSupported), c.granted);
  EXPECT_EQ(grantedFeatures(Names{"files"}, {}), Names{});
}

TEST(GrantedFeatures, AClientThatAskedForNothingGetsTheOriginalAuthOk) {
  const auto auth = std::get<client::Auth>(
      ClientMessage::decode(R"({"client_name":"Phone","token":"abcdefgh","type":"auth"})").value);
  const ServerMessage ok = server::AuthOK{"desk", "1", grantedFeatures(auth.features, kSupported)};
  EXPECT_EQ(asText(ok.encoded()), R"({"hostname":"desk","type":"auth_ok","version":"1"})");

  const auto asking = std::get<client::Auth>(
      ClientMessage::decode(R"({"features":["video"],"token":"abcdefgh","type":"auth"})").value);
  const ServerMessage answer =
      server::AuthOK{"desk", "1", grantedFeatures(asking.features, kSupported)};
  EXPECT_EQ(asText(answer.encoded()),
            R"({"features":[],"hostname":"desk","type":"auth_ok","version":"1"})");
}

}  // namespace
}  // namespace vorlane
