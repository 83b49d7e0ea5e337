#pragma once

// The seam for what a connection's opening HTTP request gets before any WebSocket: requests
// that are no upgrade (a browser asking for a page), and upgrades that should be vetted first
// (an Origin check). The transport reads the request itself, asks the handler, and then either
// completes the WebSocket handshake or sends the handler's response.
//
// Given to webSocketTransports(), which the app installs as ServerFeatures::makeTransport;
// without one, defaultHttpHandler() decides.
// The handler runs on the server queue for every request of a connection that has not yet
// authenticated, so it must answer at once: it never blocks and never waits for another thread.
// The request has passed the limits below and carries no Transfer-Encoding; each request of a
// kept-alive connection has the authentication timeout to arrive, and an upgrade keeps that
// deadline until the client authenticates.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vorlane {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct HttpLimits {
  // A request's start line and headers; a longer one gets "431 Request Header Fields Too
  // Large". Browsers send about 1 KiB; 8 KiB is what common servers allow by default.
  static constexpr std::size_t maxHeaderBytes = 8 * 1024;
  // A request's body: nothing the agent serves takes one; a larger one gets "413".
  static constexpr std::size_t maxBodyBytes = 4 * 1024;
  // Requests answered on one kept-alive connection before it is closed.
  static constexpr int maxRequestsPerConnection = 32;
};

struct HttpDecision {
  // No response: complete the WebSocket handshake with this request (which must be an
  // upgrade; one that is not is refused by the handshake itself).
  std::optional<HttpResponse> response;
  // After sending the response, read another request on the same connection (when the
  // request allows it and fewer than maxRequestsPerConnection were answered); else close.
  bool keepAlive = false;

  static HttpDecision upgrade() { return {}; }
  static HttpDecision respond(HttpResponse response, bool keepAlive = false) {
    return {std::move(response), keepAlive};
  }
};

using HttpHandler = std::function<HttpDecision(const HttpRequest& request)>;

// Upgrades WebSocket requests; any other request gets "426 Upgrade Required" with a short text
// that names the agent.
HttpDecision defaultHttpHandler(const HttpRequest& request);

// The headers every answer on the agent's port carries: the page's content policy (scripts and
// connections from the agent itself only, never framed), no type sniffing, no referrer.
void setSecurityHeaders(HttpResponse& response);

// A small plain-text response for `request`, with the agent's Server header; the transport
// sets the length and the connection header.
HttpResponse plainTextResponse(const HttpRequest& request, boost::beast::http::status status,
                               std::string_view text);

}  // namespace vorlane
