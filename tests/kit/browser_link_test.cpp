#include "vorlane/browser_link.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

namespace vorlane {
namespace {

// The link's form, case by case, is in protocol/cases/browser_link.json (GoldenCases.BrowserLinks).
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
