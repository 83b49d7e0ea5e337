#include "vorlane/pairing_link.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include <random>
#include <string>
#include <vector>

namespace vorlane {
namespace {

using Hosts = std::vector<std::string>;

std::optional<PairingLink> parse(const std::string& text) {
  return PairingLink::fromString(text);
}

const std::string kToken = "abcdefgh12";
const std::string kPrefix = "vorlane://connect?";

TEST(PairingLink, BuildsTheLinkText) {
  const PairingLink two(Hosts{"192.168.1.20", "studio.tail.ts.net"}, 7878, kToken);
  EXPECT_EQ(
      two.urlString(),
      "vorlane://connect?host=192.168.1.20&host=studio.tail.ts.net&port=7878&token=" + kToken);
  EXPECT_EQ(two.url().scheme(), "vorlane");
  EXPECT_EQ(two.url().host(), "connect");
  EXPECT_EQ(two.host(), "192.168.1.20");

  const PairingLink named("h", 65535, kToken, std::string("Ana's Mac"));
  EXPECT_EQ(named.hosts, Hosts{"h"});
  EXPECT_EQ(named.urlString(), kPrefix + "host=h&port=65535&token=" + kToken + "&name=Ana's%20Mac");

  // An empty name is still written, and reads back as no name.
  const PairingLink emptyName("h", 7878, kToken, std::string());
  EXPECT_EQ(emptyName.urlString(), kPrefix + "host=h&port=7878&token=" + kToken + "&name=");
  const auto back = parse(emptyName.urlString());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, std::nullopt);

  EXPECT_EQ(PairingLink(Hosts{}, 1, "t").host(), "");
}

TEST(PairingLink, PlusAndAmpersandSurviveTheRoundTrip) {
  const PairingLink link("h+1", 7878, "ab+cd&ef=gh", std::string("A & B + C"));
  const auto text = link.urlString();
  EXPECT_EQ(text.find('+'), std::string::npos) << text;
  EXPECT_NE(text.find("token=ab%2Bcd%26ef"), std::string::npos) << text;
  EXPECT_EQ(parse(text), link);
  // A plus written bare in someone else's link is a plus too, never a space.
  EXPECT_EQ(parse(kPrefix + "host=a&token=abc+defgh")->token, "abc+defgh");
}

TEST(PairingLink, HostRules) {
  const std::string tail = "&token=" + kToken;
  const struct {
    std::string query;
    std::optional<Hosts> hosts;  // none: the link is refused
  } cases[] = {
      {"host=a,b", Hosts{"a", "b"}},
      {"host=a%20b%0Ac", Hosts{"a", "b", "c"}},
      {"host=A&host=a", Hosts{"A"}},
      {"host=a&host&host=b", Hosts{"a", "b"}},
      {"host=&host=b", Hosts{"b"}},
      {"host=1&host=2&host=3&host=4&host=5&host=6", Hosts{"1", "2", "3", "4", "5", "6"}},
      {"host=1,2,3,4,5,6,1", Hosts{"1", "2", "3", "4", "5", "6"}},
      {"host=1&host=2&host=3&host=4&host=5&host=6&host=7", std::nullopt},
      {"port=80", std::nullopt},
      {"host&host", std::nullopt},
      {"host=,%20", std::nullopt},
      {"Host=a", std::nullopt},
      {"host=" + std::string(255, 'x'), Hosts{std::string(255, 'x')}},
      {"host=" + std::string(256, 'x'), std::nullopt},
      {"host=a&host=" + std::string(256, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto link = parse(kPrefix + c.query + tail);
    ASSERT_EQ(link.has_value(), c.hosts.has_value());
    if (link) {
      EXPECT_EQ(link->hosts, *c.hosts);
    }
  }
}

TEST(PairingLink, TokenPortAndNameRules) {
  const struct {
    std::string query;                 // after "host=h&"
    std::optional<std::int64_t> port;  // none: the link is refused
    std::string token = "abcdefgh";
    std::optional<std::string> name = std::nullopt;
  } cases[] = {
      {"token=abcdefgh", 7878},
      {"token=abcdefg", std::nullopt},
      {"token=%20%20abcdefgh%09", 7878},
      {"token=%20abcdefg%20", std::nullopt},
      {"port=1", std::nullopt},
      {"token&token=abcdefgh", std::nullopt},
      {"token=abcdefgh&token=x", 7878},
      {"token=abcdefgh&port=abc", 7878},
      {"token=abcdefgh&port=", 7878},
      {"token=abcdefgh&port", 7878},
      {"token=abcdefgh&port=%2B80", 80},
      {"token=abcdefgh&port=+80", 80},
      {"token=abcdefgh&port=%208080%20", 8080},
      {"token=abcdefgh&port=8080x", 7878},
      {"token=abcdefgh&port=++80", 7878},
      {"token=abcdefgh&port=99999999999999999999", 7878},
      {"token=abcdefgh&port=0", std::nullopt},
      {"token=abcdefgh&port=-1", std::nullopt},
      {"token=abcdefgh&port=65536", std::nullopt},
      {"token=abcdefgh&port=65535", 65535},
      {"token=abcdefgh&port=22&port=33", 22},
      {"port=0&token=abcdefg", std::nullopt},
      {"token=abcdefgh&name=Studio", 7878, "abcdefgh", "Studio"},
      {"token=abcdefgh&name=%20Ana's%20Mac%09", 7878, "abcdefgh", "Ana's Mac"},
      {"token=abcdefgh&name=%20%09", 7878},
      {"token=abcdefgh&name", 7878},
      {"token=abcdefgh&name&name=X", 7878},
      {"token=abcdefgh&name=%0AX", 7878, "abcdefgh", "\nX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto link = parse(kPrefix + "host=h&" + c.query);
    ASSERT_EQ(link.has_value(), c.port.has_value());
    if (!link) continue;
    EXPECT_EQ(link->port, *c.port);
    EXPECT_EQ(link->token, c.token);
    EXPECT_EQ(link->name, c.name);
  }
}

TEST(PairingLink, SchemeHostAndSurroundings) {
  const std::string query = "?host=h&token=" + kToken;
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"vorlane://connect" + query, true},
      {"VORLANE://CONNECT" + query, true},
      {"Vorlane://Connect/some/path" + query + "#frag", true},
      {"vorlane://user@connect:99" + query, true},
      {"  vorlane://connect" + query + "\n", true},
      {"\t\r\nvorlane://connect" + query + "\u3000", true},
      {"vorlanex://connect" + query, false},
      {"https://connect" + query, false},
      {"vorlane://pair" + query, false},
      {"vorlane:connect" + query, false},
      {"vorlane:///connect" + query, false},
      {"vorlane://connect", false},
      {"vorlane://connect?", false},
      // The query ends where the fragment starts.
      {"vorlane://connect?#x", false},
      {"vorlane://connect?&#x", false},
      {"vorlane://connect?token=" + kToken + "&host=h#x", true},
      {"vorlane://connect?token=" + kToken + "#&host=h", false},
      {"connect" + query, false},
      {"vorlane://connect?host=a b&token=" + kToken, false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto link = parse(c.text);
    EXPECT_EQ(link.has_value(), c.accepted);
    if (link) {
      EXPECT_EQ(link->hosts, Hosts{"h"});
      EXPECT_EQ(link->port, 7878);
    }
  }
  const std::string text = "vorlane://connect?host=x&token=" + kToken;
  const auto url = boost::urls::parse_uri(text);
  ASSERT_TRUE(url);
  EXPECT_EQ(PairingLink::fromURL(*url), PairingLink("x", 7878, kToken));
}

// Random valid links read back from their own text unchanged.
TEST(PairingLink, GeneratedValidLinksRoundTrip) {
  std::mt19937 rng(20261222);
  const std::vector<std::string> alphabet = {
      "a",  "Z", "0", "9", ".", "-", "_", ":", "%", "+", "&", "=", "?",    "#",  "/", "'",
      "\"", "[", "]", "@", "!", "~", "*", "(", ";", "é", "ß", "☃", "🙂", "\\", "<", "\x7f"};
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const auto word = [&](std::size_t length, bool withBlanks) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) {
      const bool inner = i > 0 && i + 1 < length;
      if (withBlanks && inner && pick(8) == 0) {
        s += pick(2) ? " " : "\t";
      } else {
        s += alphabet[pick(alphabet.size())];
      }
    }
    return s;
  };
  for (int round = 0; round < 500; ++round) {
    Hosts hosts;
    const std::size_t count = 1 + pick(6);
    while (hosts.size() < count) {
      const std::size_t length = pick(10) == 0 ? 255 : 1 + pick(30);
      auto h = word(length, false);
      if (HostList::parse(h + "," + HostList::format(hosts)).size() == hosts.size() + 1) {
        hosts.push_back(std::move(h));
      }
    }
    const auto port = static_cast<std::int64_t>(1 + pick(65535));
    const auto token = word(8 + pick(40), true);
    std::optional<std::string> name;
    if (pick(2)) name = word(1 + pick(20), true);
    PairingLink link(hosts, port, token, name);
    // Every third link knows some of its hosts' hardware addresses.
    if (pick(3) == 0) {
      for (std::size_t i = 0; i < hosts.size(); ++i)
        link.hardwareAddresses.push_back(pick(2) ? "02:00:5e:10:00:0" + std::to_string(i) : "");
      link.hardwareAddresses.back() = "aa:bb:cc:dd:ee:f0";
    }
    const auto text = link.urlString();
    SCOPED_TRACE(text);
    ASSERT_EQ(parse(text), link);
  }
}

// The hardware addresses ride in "mac" items after the original ones: the link reads the same
// to a reader of the original items, and ours gets each host's address back.
TEST(PairingLink, HardwareAddressesFollowTheOriginalItems) {
  PairingLink plain(Hosts{"192.168.1.20", "100.101.102.103", "10.0.0.5"}, 7878, kToken,
                    std::string("Studio"));
  PairingLink waking = plain;
  waking.hardwareAddresses = {"aa:bb:cc:00:11:22", "", "02:00:00:00:00:05"};
  const std::string text = waking.urlString();
  EXPECT_EQ(text, plain.urlString() + "&mac=aa:bb:cc:00:11:22&mac=&mac=02:00:00:00:00:05");

  // The original items, read by the original rules, are untouched by the new ones.
  auto read = parse(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->hosts, plain.hosts);
  EXPECT_EQ(read->port, plain.port);
  EXPECT_EQ(read->token, plain.token);
  EXPECT_EQ(read->name, plain.name);
  EXPECT_EQ(*read, waking);
  EXPECT_EQ(read->hardwareAddressOf("10.0.0.5"), "02:00:00:00:00:05");
  EXPECT_EQ(read->hardwareAddressOf("100.101.102.103"), "");
  // None known: no "mac" item at all, so such a link is the original one byte for byte.
  PairingLink unknown = plain;
  unknown.hardwareAddresses = {"", "", ""};
  EXPECT_EQ(unknown.urlString(), plain.urlString());

  struct Case {
    std::string query;  // after the prefix and before the token
    std::vector<std::string> hardware;
  };
  const Case cases[] = {
      // A value that is no hardware address counts as unknown; so do items past the hosts.
      {"host=a&host=b&mac=AA-BB-CC-DD-EE-0F&mac=nonsense&mac=02:00:00:00:00:09&",
       {"aa:bb:cc:dd:ee:0f", ""}},
      // A "host" item holding two hosts lends its "mac" to both.
      {"host=a,b&host=c&mac=02:00:00:00:00:01&", {"02:00:00:00:00:01", "02:00:00:00:00:01", ""}},
      // A duplicate host, dropped from the list, still names the host it repeats.
      {"host=a&host=A&mac=&mac=02:00:00:00:00:02&", {"02:00:00:00:00:02"}},
      {"host=a&mac=01:00:5e:00:00:01&", {}},  // multicast: no computer's
      {"host=a&mac=00:00:00:00:00:00&", {}},
      {"host=a&", {}},
  };
  for (const auto& c : cases) {
    auto link = parse(kPrefix + c.query + "token=" + kToken);
    ASSERT_TRUE(link) << c.query;
    EXPECT_EQ(link->hardwareAddresses, c.hardware) << c.query;
  }
}

TEST(HostList, Parse) {
  const struct {
    std::string text;
    Hosts hosts;
  } cases[] = {
      {"  a, b\tc\n,,A ", Hosts{"a", "b", "c"}},
      {"", Hosts{}},
      {" , ,,  ", Hosts{}},
      {"Studio.local studio.LOCAL x", Hosts{"Studio.local", "x"}},
      {"a\u00A0b\u2003c\u3000d\u2028e\u0085f\r\vg", Hosts{"a", "b", "c", "d", "e", "f", "g"}},
      {"é\u200Bü", Hosts{"é\u200Bü"}},  // a zero-width space is not white space
      {"\xFF\xA0,x", Hosts{"\xFF\xA0", "x"}},
      {"10.0.0.1,10.0.0.1 fe80::1", Hosts{"10.0.0.1", "fe80::1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HostList::parse(c.text), c.hosts);
  }
}

TEST(HostList, FormatAndOrdered) {
  EXPECT_EQ(HostList::format({"a", "b"}), "a, b");
  EXPECT_EQ(HostList::format({}), "");
  EXPECT_EQ(HostList::format({"a"}), "a");
  EXPECT_EQ(HostList::parse(HostList::format({"a", "b"})), (Hosts{"a", "b"}));

  const Hosts abc{"a", "b", "c"};
  EXPECT_EQ(HostList::ordered(abc, "c"), (Hosts{"c", "a", "b"}));
  EXPECT_EQ(HostList::ordered(abc, "b"), (Hosts{"b", "a", "c"}));
  EXPECT_EQ(HostList::ordered(abc, "d"), abc);
  EXPECT_EQ(HostList::ordered(abc, "C"), abc);
  EXPECT_EQ(HostList::ordered(abc, std::nullopt), abc);
  EXPECT_EQ(HostList::ordered({"a", "b", "a"}, "a"), (Hosts{"a", "b", "a"}));
  EXPECT_EQ(HostList::ordered({"b", "a", "c", "a"}, "a"), (Hosts{"a", "b", "c", "a"}));
  EXPECT_EQ(HostList::ordered({}, "a"), Hosts{});
}

}  // namespace
}  // namespace vorlane
