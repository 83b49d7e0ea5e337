// The certificate's fingerprint in the pairing link, and what readers that do not know it see.

#include <gtest/gtest.h>

#include "vorlane/browser_link.hpp"
#include "vorlane/pairing_link.hpp"

namespace vorlane {
namespace {

const std::string fingerprint(64, 'a');

PairingLink linkWithFingerprint() {
  PairingLink link(std::vector<std::string>{"192.168.1.20", "fd7a:115c:a1e0::1"}, 7878,
                   "AbCdEfGhJkLmNpQrStUvWxYz23456789", "Desk & Co");
  link.fingerprint = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  return link;
}

TEST(PairingFingerprint, RidesLastAndReadsBack) {
  auto link = linkWithFingerprint();
  auto text = link.urlString();
  EXPECT_TRUE(text.ends_with("&fp=" + *link.fingerprint)) << text;
  EXPECT_EQ(PairingLink::fromString(text), link);
  link.fingerprint.reset();
  EXPECT_EQ(link.urlString().find("fp="), std::string::npos);
}

// A phone that speaks the original protocol reads the link by the original rules, which skip
// every item they do not know: the same link for it as without the item.
TEST(PairingFingerprint, ReadersThatDoNotKnowItSeeTheSameLink) {
  auto with = linkWithFingerprint();
  auto text = with.urlString();
  auto at = text.find("&fp=");
  ASSERT_NE(at, std::string::npos);
  // "zz" is an item the kit never knew: it goes the way "fp" went before the kit knew it.
  auto unknown = text;
  unknown.replace(at, 4, "&zz=");
  auto original = PairingLink::fromString(unknown);
  ASSERT_TRUE(original);
  EXPECT_FALSE(original->fingerprint);
  auto without = with;
  without.fingerprint.reset();
  EXPECT_EQ(*original, without);
  EXPECT_EQ(PairingLink::fromString(text.substr(0, at)), without);
}

TEST(PairingFingerprint, OnlySixtyFourHexDigitsAreAFingerprint) {
  const std::string base = "vorlane://connect?host=10.0.0.2&port=7878&token=abcdefgh12345678";
  struct Case {
    std::string item;
    std::optional<std::string> read;  // none: the link is refused
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"&fp=" + fingerprint, fingerprint},
      {"&fp=" + std::string(64, 'A'), fingerprint},  // upper case reads as lower
      {"&fp=" + std::string(63, 'a'), std::nullopt},
      {"&fp=" + std::string(65, 'a'), std::nullopt},
      {"&fp=" + std::string(63, 'a') + "g", std::nullopt},
      {"&fp=", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    auto link = PairingLink::fromString(base + c.item);
    if (c.item.empty()) {
      ASSERT_TRUE(link);
      EXPECT_FALSE(link->fingerprint);
    } else if (c.read) {
      ASSERT_TRUE(link);
      EXPECT_EQ(link->fingerprint, c.read);
    } else {
      // Read as absent it would turn encryption off: the link is refused instead.
      EXPECT_FALSE(link);
    }
  }
}

TEST(PairingFingerprint, SecureBrowserLinkUsesHttps) {
  EXPECT_EQ(browserLink("10.0.0.2", 7878, "a+b", BrowserScheme::https),
            "https://10.0.0.2:7878/#token=a%2Bb");
  EXPECT_EQ(browserLink("fe80::1", 7878, "abc", BrowserScheme::https),
            "https://[fe80::1]:7878/#token=abc");
}

}  // namespace
}  // namespace vorlane
