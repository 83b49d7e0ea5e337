#include "vorlane/browser_link.hpp"

#include <string>

#include "vorlane/protocol_constants.hpp"

namespace vorlane {

std::string browserLink(std::string_view host, std::uint16_t port, std::string_view token,
                        BrowserScheme scheme) {
  std::string link = scheme == BrowserScheme::https ? "https://" : "http://";
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (ipv6) link += '[';
  link += host;
  if (ipv6) link += ']';
  link += ':' + std::to_string(port) + "/#token=";
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : token) {
    if (protocol::browser_link::tokenUnescaped.find(static_cast<char>(c)) !=
        std::string_view::npos) {
      link += static_cast<char>(c);
    } else {
      link += '%';
      link += hex[c >> 4];
      link += hex[c & 15];
    }
  }
  return link;
}

}  // namespace vorlane
