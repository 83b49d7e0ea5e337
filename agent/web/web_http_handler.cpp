#include "web/web_http_handler.hpp"

#include "web/http_responder.hpp"

namespace vorlane {

HttpHandler makeWebHttpHandler() {
  return [](const HttpRequest& request) {
    auto answer = answerHttpRequest(request, builtInWebAssets());
    if (answer.upgrade) return HttpDecision::upgrade();
    bool keepAlive = answer.response.keep_alive();
    return HttpDecision::respond(std::move(answer.response), keepAlive);
  };
}

}  // namespace vorlane
