#include "vorlane/browser_link.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

namespace vorlane {
namespace {

TEST(BrowserLink, HostPortAndTokenInTheFragment) {
  EXPECT_EQ(browserLink("192.168.1.20", 7878, "AbC-12_x~y.z"),
            "http://192.168.1.20:7878/#token=AbC-12_x~y.z");
  EXPECT_EQ(browserLink("desk.local", 80, "abcdefgh"), "http://desk.local:80/#token=abcdefgh");
  EXPECT_EQ(browserLink("fe80::1", 7878, "abcdefgh"), "http://[fe80::1]:7878/#token=abcdefgh");
}

TEST(BrowserLink, TokenCharactersThatMeanSomethingInALinkComeBackWhole) {
  const std::string token = "a+b&c=d#e f%g/h?i\xc3\xa9";
  auto link = browserLink("10.0.0.2", 7878, token);
  auto parsed = boost::urls::parse_uri(link);
  ASSERT_TRUE(parsed) << link;
  EXPECT_EQ(parsed->path(), "/");
  EXPECT_FALSE(parsed->has_query());
  auto fragment = parsed->encoded_fragment();
  ASSERT_TRUE(fragment.starts_with("token=")) << link;
  EXPECT_EQ(fragment.find_first_of("+&=#", 6), std::string::npos) << link;
  EXPECT_EQ(boost::urls::pct_string_view(fragment.substr(6)).decode(), token);
}

}  // namespace
}  // namespace vorlane
