#include "server/http_handler.hpp"

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <string>

namespace vorlane {

namespace http = boost::beast::http;

void setSecurityHeaders(HttpResponse& response) {
  response.set("Content-Security-Policy",
               "default-src 'self'; connect-src 'self'; img-src 'self' blob:; "
               "frame-ancestors 'none'");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
}

HttpResponse plainTextResponse(const HttpRequest& request, http::status status,
                               std::string_view text) {
  HttpResponse response(status, request.version());
  response.set(http::field::server, "vorlane-agent");
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::string(text);
  return response;
}

HttpDecision defaultHttpHandler(const HttpRequest& request) {
  if (boost::beast::websocket::is_upgrade(request)) return HttpDecision::upgrade();
  auto response = plainTextResponse(
      request, http::status::upgrade_required,
      "This is the Vorlane agent. It speaks WebSocket only: connect with the Vorlane app.\n");
  response.set(http::field::upgrade, "websocket");
  return HttpDecision::respond(std::move(response));
}

}  // namespace vorlane
