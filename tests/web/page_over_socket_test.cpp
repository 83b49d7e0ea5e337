// The page as a browser gets it: the agent's own HTTP handler behind a real server on loopback.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "http_exchange.hpp"
#include "server/websocket_transport.hpp"
#include "server_fixture.hpp"
#include "web/web_http_handler.hpp"

namespace vorlane::test {
namespace {

std::string header(const std::string& reply, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(reply, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase)))
    return {};
  return m[1];
}

TEST(PageOverSocket, ANotModifiedCarriesNoLengthButThePages) {
  auto features = plainFeatures();
  features.makeTransport = webSocketTransports(makeWebHttpHandler());
  RunningServer running(fastTimings(), std::move(features));
  auto port = running.waitListening();
  for (std::string encoding : {"gzip", "identity"}) {
    SCOPED_TRACE(encoding);
    const std::string ask =
        "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAccept-Encoding: " + encoding + "\r\n";
    auto page = httpExchange(port, ask + "\r\n");
    ASSERT_EQ(statusLine(page.reply), "HTTP/1.1 200 OK");
    auto tag = header(page.reply, "ETag");
    auto length = header(page.reply, "Content-Length");
    ASSERT_FALSE(tag.empty());
    ASSERT_NE(length, "0");

    auto again = httpExchange(port, ask + "If-None-Match: " + tag + "\r\n\r\n");
    EXPECT_EQ(statusLine(again.reply), "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(header(again.reply, "ETag"), tag);
    auto sent = header(again.reply, "Content-Length");
    EXPECT_TRUE(sent.empty() || sent == length) << "Content-Length: " << sent;
    EXPECT_TRUE(again.reply.ends_with("\r\n\r\n")) << "a body after the 304";
  }
}

}  // namespace
}  // namespace vorlane::test
