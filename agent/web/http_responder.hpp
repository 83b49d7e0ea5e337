#pragma once

// What the agent answers to an HTTP request on its port before any WebSocket exists: the page
// and its fixed set of files for GET and HEAD, or a refusal. An upgrade request goes on to the
// WebSocket handshake unless a browser names another site as its origin.

#include <boost/beast/http/message.hpp>
#include <span>
#include <string_view>

#include "server/http_handler.hpp"
#include "web/web_assets.hpp"

namespace vorlane {

struct WebAnswer {
  // Go on with the WebSocket handshake; `response` is unused.
  bool upgrade = false;
  // Otherwise the full answer, its length set (for HEAD, the length GET would have).
  HttpResponse response;
};

// Whether the connection stays open after the answer follows the request; the transport bounds
// how many requests one connection may make.
WebAnswer answerHttpRequest(const boost::beast::http::request_header<>& request,
                            std::span<const WebAsset> assets);

// Whether an Origin header names the site the request's Host header names (scheme's default
// port filled in). "null" and unreadable origins match nothing.
bool originMatchesHost(std::string_view origin, std::string_view host);

}  // namespace vorlane
