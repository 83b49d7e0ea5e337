#include "web/http_responder.hpp"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>

namespace vorlane {
namespace {

namespace http = boost::beast::http;

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits a comma-separated header value and calls `each` with every non-empty item, trimmed.
template <typename Each>
void forEachItem(std::string_view value, Each each) {
  while (!value.empty()) {
    auto comma = value.find(',');
    auto item = trimmed(value.substr(0, comma));
    if (!item.empty()) each(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

// gzip is acceptable unless the client gives it (or, lacking it, "*") a weight of zero.
bool acceptsGzip(std::string_view acceptEncoding) {
  std::optional<bool> gzip, any;
  forEachItem(acceptEncoding, [&](std::string_view item) {
    auto semicolon = item.find(';');
    auto coding = lowered(trimmed(item.substr(0, semicolon)));
    bool wanted = true;
    if (semicolon != std::string_view::npos) {
      auto params = lowered(item.substr(semicolon + 1));
      params.erase(std::remove_if(params.begin(), params.end(),
                                  [](char c) { return c == ' ' || c == '\t'; }),
                   params.end());
      if (params.starts_with("q=")) {
        auto q = params.substr(2);
        // A weight is zero when it is "0" followed only by zeros after the point.
        wanted = !(q.starts_with('0') && q.find_first_not_of("0.", 1) == std::string::npos);
      }
    }
    if (coding == "gzip" || coding == "x-gzip") gzip = wanted;
    if (coding == "*") any = wanted;
  });
  return gzip.value_or(any.value_or(false));
}

// If-None-Match with weak comparison: a list of entity tags, or "*".
bool tagListMatches(std::string_view list, std::string_view tag) {
  bool match = false;
  forEachItem(list, [&](std::string_view item) {
    if (item == "*") match = true;
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == tag) match = true;
  });
  return match;
}

std::optional<unsigned> defaultPort(std::string_view scheme) {
  auto s = lowered(scheme);
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  return std::nullopt;
}

HttpResponse baseResponse(http::status status, unsigned version, bool keepAlive) {
  HttpResponse res{status, version};
  res.set(http::field::server, "vorlane-agent");
  setSecurityHeaders(res);
  res.keep_alive(keepAlive);
  return res;
}

// A refusal: one short line naming the agent. HEAD gets the headers alone.
HttpResponse refusal(http::status status, std::string_view line, unsigned version, bool keepAlive,
                     bool head) {
  auto res = baseResponse(status, version, keepAlive);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET, HEAD");
  if (!head) res.body() = std::string(line);
  res.content_length(line.size());
  return res;
}

// The connection persists unless the request says "close" (HTTP/1.1) or fails to ask for
// "keep-alive" (HTTP/1.0).
bool wantsKeepAlive(const http::request_header<>& request) {
  bool close = false, keep = false;
  auto [first, last] = request.equal_range(http::field::connection);
  for (auto it = first; it != last; ++it) {
    for (auto token : http::token_list(it->value())) {
      if (boost::beast::iequals(token, "close")) close = true;
      if (boost::beast::iequals(token, "keep-alive")) keep = true;
    }
  }
  if (close) return false;
  return request.version() >= 11 || keep;
}

bool onlyOne(const http::request_header<>& request, http::field field) {
  auto range = request.equal_range(field);
  return std::distance(range.first, range.second) == 1;
}

}  // namespace

bool originMatchesHost(std::string_view origin, std::string_view host) {
  auto o = boost::urls::parse_absolute_uri(origin);
  if (!o || !o->has_authority() || o->has_userinfo() || !o->encoded_path().empty() ||
      o->has_query() || o->has_fragment())
    return false;
  auto originDefault = defaultPort(o->scheme());
  if (!originDefault) return false;
  auto h = boost::urls::parse_authority(host);
  if (!h || h->has_userinfo() || h->encoded_host().empty()) return false;
  auto portOf = [&](bool has, std::string_view text) -> std::optional<unsigned> {
    if (!has || text.empty()) return *originDefault;
    unsigned number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size() || number == 0 || number > 65535)
      return std::nullopt;
    return number;
  };
  auto originPort = portOf(o->has_port(), o->port());
  auto hostPort = portOf(h->has_port(), h->port());
  return originPort && hostPort && *originPort == *hostPort &&
         lowered(o->encoded_host()) == lowered(h->encoded_host());
}

WebAnswer answerHttpRequest(const http::request_header<>& request,
                            std::span<const WebAsset> assets) {
  WebAnswer answer;
  const unsigned version = request.version() == 10 ? 10 : 11;
  const bool keepAlive = wantsKeepAlive(request);
  const bool head = request.method() == http::verb::head;
  auto refuse = [&](http::status status, std::string_view line, bool keep) {
    answer.response = refusal(status, line, version, keep, head);
    return answer;
  };

  // HTTP/1.1 names its host exactly once; the Origin check below relies on it.
  const bool hostOk = request.version() == 10 ? request.count(http::field::host) <= 1
                                              : onlyOne(request, http::field::host);
  std::string_view target(request.target().data(), request.target().size());
  // Only origin-form targets ("/path?query"): absolute-form and "*" name nothing here.
  if (!hostOk || !target.starts_with('/'))
    return refuse(http::status::bad_request, "vorlane-agent: bad request\n", false);

  if (boost::beast::websocket::is_upgrade(request)) {
    auto origin = request.find(http::field::origin);
    if (origin != request.end() &&
        (!onlyOne(request, http::field::origin) ||
         !originMatchesHost(std::string_view(origin->value().data(), origin->value().size()),
                            std::string_view(request[http::field::host].data(),
                                             request[http::field::host].size()))))
      return refuse(http::status::forbidden, "vorlane-agent: origin not allowed\n", false);
    answer.upgrade = true;
    return answer;
  }

  if (request.method() != http::verb::get && !head)
    return refuse(http::status::method_not_allowed, "vorlane-agent: method not allowed\n",
                  keepAlive);

  auto path = target.substr(0, target.find('?'));
  auto asset =
      std::find_if(assets.begin(), assets.end(), [&](const WebAsset& a) { return a.path == path; });
  if (asset == assets.end())
    return refuse(http::status::not_found, "vorlane-agent: not found\n", keepAlive);

  auto acceptEncoding = request[http::field::accept_encoding];
  const bool gzip = !asset->gzip.empty() &&
                    acceptsGzip(std::string_view(acceptEncoding.data(), acceptEncoding.size()));
  const auto& bytes = gzip ? asset->gzip : asset->identity;
  const auto tag = gzip ? asset->gzipTag : asset->identityTag;

  auto ifNoneMatch = request[http::field::if_none_match];
  const bool unchanged =
      !ifNoneMatch.empty() &&
      tagListMatches(std::string_view(ifNoneMatch.data(), ifNoneMatch.size()), tag);

  auto& res = answer.response;
  res = baseResponse(unchanged ? http::status::not_modified : http::status::ok, version, keepAlive);
  res.set(http::field::etag, tag);
  // Names carry no version, so every use asks again; the tag makes that a 304.
  res.set(http::field::cache_control, "no-cache");
  res.set(http::field::vary, "Accept-Encoding");
  if (unchanged) return answer;
  res.set(http::field::content_type, asset->contentType);
  if (gzip) res.set(http::field::content_encoding, "gzip");
  if (!head) res.body().assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  res.content_length(bytes.size());
  return answer;
}

}  // namespace vorlane
