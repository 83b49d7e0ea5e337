#include "web/http_responder.hpp"

#include <gtest/gtest.h>

#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace vorlane {
namespace {

namespace http = boost::beast::http;

const unsigned char pageBytes[] = "<!doctype html><p>hi</p>";
const unsigned char pageGzip[] = {0x1f, 0x8b, 8, 0, 0,
                                  0,    0,    0, 2, 3};  // stands in for the gzip form
const unsigned char scriptBytes[] = "export const x = 1;";

const WebAsset fixture[] = {
    {"/",
     "text/html; charset=utf-8",
     {pageBytes, sizeof pageBytes - 1},
     {pageGzip, sizeof pageGzip},
     "\"page1\"",
     "\"page1-gz\""},
    {"/app.js",
     "text/javascript; charset=utf-8",
     {scriptBytes, sizeof scriptBytes - 1},
     {},
     "\"js1\"",
     "\"js1-gz\""},
};

http::request<http::string_body> parse(const std::string& text) {
  boost::beast::flat_buffer buffer;
  buffer.commit(boost::asio::buffer_copy(buffer.prepare(text.size()), boost::asio::buffer(text)));
  http::request_parser<http::string_body> parser;
  boost::system::error_code ec;
  parser.put(buffer.data(), ec);
  EXPECT_FALSE(ec) << ec.message() << " in " << text;
  EXPECT_TRUE(parser.is_header_done()) << text;
  return parser.release();
}

std::string request(const std::string& line, const std::string& headers = "Host: agent:7878\r\n") {
  return line + "\r\n" + headers + "\r\n";
}

WebAnswer answer(const std::string& text) {
  return answerHttpRequest(parse(text), fixture);
}

std::string body(const HttpResponse& res) {
  return res.body();
}

void expectSecurityHeaders(const HttpResponse& res) {
  EXPECT_EQ(res["Content-Security-Policy"],
            "default-src 'self'; connect-src 'self'; img-src 'self' blob:; frame-ancestors 'none'");
  EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(res["Referrer-Policy"], "no-referrer");
}

TEST(HttpResponder, ServesThePageAndItsFilesWithTypeTagAndNoCache) {
  auto page = answer(request("GET / HTTP/1.1"));
  ASSERT_FALSE(page.upgrade);
  EXPECT_EQ(page.response.result(), http::status::ok);
  EXPECT_EQ(body(page.response), "<!doctype html><p>hi</p>");
  EXPECT_EQ(page.response[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(page.response[http::field::content_length], std::to_string(sizeof pageBytes - 1));
  EXPECT_EQ(page.response[http::field::etag], "\"page1\"");
  EXPECT_EQ(page.response[http::field::cache_control], "no-cache");
  EXPECT_EQ(page.response[http::field::vary], "Accept-Encoding");
  EXPECT_EQ(page.response.count(http::field::content_encoding), 0u);
  EXPECT_TRUE(page.response.keep_alive());
  expectSecurityHeaders(page.response);

  // A query does not change what is served.
  auto script = answer(request("GET /app.js?v=2 HTTP/1.1"));
  EXPECT_EQ(script.response.result(), http::status::ok);
  EXPECT_EQ(body(script.response), "export const x = 1;");
  EXPECT_EQ(script.response[http::field::content_type], "text/javascript; charset=utf-8");
}

TEST(HttpResponder, GzipWhereAcceptedAndNotWhereRefused) {
  struct Case {
    const char* acceptEncoding;
    bool gzip;
  } cases[] = {
      {"gzip, deflate, br", true},
      {"br;q=1.0, GZIP;q=0.5", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"deflate", false},
      {"*;q=0", false},
      {"gzip;q=0, *", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto res = answer(request("GET / HTTP/1.1", std::string("Host: a\r\nAccept-Encoding: ") +
                                                    c.acceptEncoding + "\r\n"))
                   .response;
    EXPECT_EQ(res.count(http::field::content_encoding) == 1, c.gzip) << c.acceptEncoding;
    EXPECT_EQ(res.body().size(), c.gzip ? sizeof pageGzip : sizeof pageBytes - 1)
        << c.acceptEncoding;
    EXPECT_EQ(res[http::field::etag], c.gzip ? "\"page1-gz\"" : "\"page1\"") << c.acceptEncoding;
  }
  // A file without a compressed form goes out as it is.
  auto script = answer(request("GET /app.js HTTP/1.1", "Host: a\r\nAccept-Encoding: gzip\r\n"));
  EXPECT_EQ(script.response.count(http::field::content_encoding), 0u);
}

TEST(HttpResponder, MatchingTagIsNotModified) {
  for (const char* tags : {"\"page1\"", "W/\"page1\"", "\"other\", \"page1\"", "*"}) {
    auto res =
        answer(request("GET / HTTP/1.1", std::string("Host: a\r\nIf-None-Match: ") + tags + "\r\n"))
            .response;
    EXPECT_EQ(res.result(), http::status::not_modified) << tags;
    EXPECT_TRUE(res.body().empty());
    EXPECT_EQ(res[http::field::etag], "\"page1\"");
    expectSecurityHeaders(res);
  }
  // The tag of the other form, or a stale one, gets the file.
  for (const char* tags : {"\"page1-gz\"", "\"page0\""}) {
    auto res =
        answer(request("GET / HTTP/1.1", std::string("Host: a\r\nIf-None-Match: ") + tags + "\r\n"))
            .response;
    EXPECT_EQ(res.result(), http::status::ok) << tags;
  }
}

TEST(HttpResponder, HeadHasTheHeadersOfGetAndNoBody) {
  auto get = answer(request("GET / HTTP/1.1")).response;
  auto head = answer(request("HEAD / HTTP/1.1")).response;
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_TRUE(head.body().empty());
  EXPECT_EQ(head[http::field::content_length], get[http::field::content_length]);
  EXPECT_EQ(head[http::field::etag], get[http::field::etag]);
  auto missing = answer(request("HEAD /nothing HTTP/1.1")).response;
  EXPECT_EQ(missing.result(), http::status::not_found);
  EXPECT_TRUE(missing.body().empty());
}

TEST(HttpResponder, OnlyTheTableIsServedWhateverThePathSpells) {
  for (const char* target :
       {"/../", "/%2e%2e/", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd", "//etc/passwd",
        "/./app.js", "/APP.JS", "/app.js/", "/index.html", "/app.js%00", "/%2F", "/favicon.ico"}) {
    auto res = answer(request(std::string("GET ") + target + " HTTP/1.1")).response;
    EXPECT_EQ(res.result(), http::status::not_found) << target;
    EXPECT_EQ(body(res), "vorlane-agent: not found\n") << target;
    EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
    expectSecurityHeaders(res);
  }
}

TEST(HttpResponder, TargetsThatAreNotAPathAreBadRequests) {
  for (const char* target : {"http://agent:7878/", "http://evil.example/etc/passwd", "*", "app.js",
                             "file:///etc/passwd"}) {
    auto res = answer(request(std::string("GET ") + target + " HTTP/1.1")).response;
    EXPECT_EQ(res.result(), http::status::bad_request) << target;
    EXPECT_EQ(body(res), "vorlane-agent: bad request\n");
    EXPECT_FALSE(res.keep_alive());
    expectSecurityHeaders(res);
  }
  // HTTP/1.1 needs exactly one Host.
  EXPECT_EQ(answer(request("GET / HTTP/1.1", "")).response.result(), http::status::bad_request);
  EXPECT_EQ(answer(request("GET / HTTP/1.1", "Host: a\r\nHost: b\r\n")).response.result(),
            http::status::bad_request);
  EXPECT_EQ(answer(request("GET / HTTP/1.0", "")).response.result(), http::status::ok);
}

TEST(HttpResponder, OtherMethodsAreNotAllowed) {
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    auto res = answer(request(std::string(method) + " / HTTP/1.1")).response;
    EXPECT_EQ(res.result(), http::status::method_not_allowed) << method;
    EXPECT_EQ(res[http::field::allow], "GET, HEAD");
    EXPECT_EQ(body(res), "vorlane-agent: method not allowed\n");
  }
}

TEST(HttpResponder, KeepAliveFollowsTheRequest) {
  EXPECT_TRUE(answer(request("GET / HTTP/1.1")).response.keep_alive());
  EXPECT_FALSE(
      answer(request("GET / HTTP/1.1", "Host: a\r\nConnection: close\r\n")).response.keep_alive());
  EXPECT_FALSE(answer(request("GET / HTTP/1.0", "")).response.keep_alive());
  EXPECT_TRUE(
      answer(request("GET / HTTP/1.0", "Connection: keep-alive\r\n")).response.keep_alive());
}

const std::string upgradeHeaders =
    "Host: 192.168.1.20:7878\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

TEST(HttpResponder, UpgradesGoOnOnAnyPathUnlessTheOriginIsAnotherSite) {
  for (const char* path : {"/", "/ws", "/anything/at/all?x=1"}) {
    EXPECT_TRUE(answer(request(std::string("GET ") + path + " HTTP/1.1", upgradeHeaders)).upgrade)
        << path;
  }
  EXPECT_TRUE(
      answer(request("GET / HTTP/1.1", upgradeHeaders + "Origin: http://192.168.1.20:7878\r\n"))
          .upgrade);
  for (const char* origin : {"http://evil.example", "http://192.168.1.20",
                             "http://192.168.1.20:7879", "null", "http://192.168.1.20:7878/path"}) {
    auto a = answer(request("GET / HTTP/1.1", upgradeHeaders + "Origin: " + origin + "\r\n"));
    EXPECT_FALSE(a.upgrade) << origin;
    EXPECT_EQ(a.response.result(), http::status::forbidden) << origin;
    EXPECT_FALSE(a.response.keep_alive());
    expectSecurityHeaders(a.response);
  }
  // A second Origin cannot slip a foreign site past the first.
  auto twice =
      answer(request("GET / HTTP/1.1", upgradeHeaders + "Origin: http://192.168.1.20:7878\r\n"
                                                        "Origin: http://evil.example\r\n"));
  EXPECT_FALSE(twice.upgrade);
}

TEST(HttpResponder, OriginComparesHostAndPortWithTheSchemesDefault) {
  struct Case {
    const char* origin;
    const char* host;
    bool match;
  } cases[] = {
      {"http://Agent.Local:7878", "agent.local:7878", true},
      {"http://agent", "agent:80", true},
      {"http://agent:80", "agent", true},
      {"https://agent", "agent:443", true},
      {"http://[::1]:7878", "[::1]:7878", true},
      {"http://[::1]:7878", "[::2]:7878", false},
      {"http://agent:7878", "agent", false},
      {"http://user@agent:7878", "agent:7878", false},
      {"ftp://agent:7878", "agent:7878", false},
      {"http://agent:7878", "", false},
      {"http://agent:99999", "agent:99999", false},
      {"not an origin", "agent", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(originMatchesHost(c.origin, c.host), c.match) << c.origin << " vs " << c.host;
}

// The built-in page: every file it refers to is in the table, served gzipped, and it has no
// inline script for the policy to refuse.
TEST(BuiltInWebAssets, EverythingThePageLoadsIsServed) {
  auto assets = builtInWebAssets();
  std::set<std::string> paths;
  for (const auto& a : assets) paths.insert(std::string(a.path));
  ASSERT_TRUE(paths.count("/"));

  std::regex reference(R"((?:src|href)="(/[^"]*)\"|from '(\.?/[^']+)')");
  std::size_t references = 0;
  for (const auto& a : assets) {
    if (!a.contentType.starts_with("text/html") && !a.path.ends_with(".js")) continue;
    std::string text(reinterpret_cast<const char*>(a.identity.data()), a.identity.size());
    for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
      std::string ref = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      if (ref.starts_with("./")) ref = ref.substr(1);
      EXPECT_TRUE(paths.count(ref)) << a.path << " refers to " << ref;
      ++references;
    }
    if (a.path == "/") {
      EXPECT_EQ(text.find("<script>"), std::string::npos);
      EXPECT_EQ(text.find(" style=\""), std::string::npos);
      EXPECT_FALSE(std::regex_search(text, std::regex(R"(\son[a-z]+=)"))) << "inline event handler";
    }
  }
  EXPECT_GT(references, 10u);

  for (const auto& a : assets) {
    ASSERT_GE(a.gzip.size(), 18u) << a.path;
    EXPECT_EQ(a.gzip[0], 0x1f);
    EXPECT_EQ(a.gzip[1], 0x8b);
    // The gzip trailer ends with the length of what it holds.
    std::size_t n = a.gzip.size();
    std::uint32_t isize = a.gzip[n - 4] | a.gzip[n - 3] << 8 | a.gzip[n - 2] << 16 |
                          std::uint32_t(a.gzip[n - 1]) << 24;
    EXPECT_EQ(isize, a.identity.size()) << a.path;
    EXPECT_NE(a.identityTag, a.gzipTag);
  }
}

}  // namespace
}  // namespace vorlane
