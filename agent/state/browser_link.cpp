#include "state/browser_link.hpp"

#include <string>

namespace vorlane {

std::string browserLink(std::string_view host, std::uint16_t port, std::string_view token) {
  std::string link = "http://";
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (ipv6) link += '[';
  link += host;
  if (ipv6) link += ']';
  link += ':' + std::to_string(port) + "/#token=";
  // Percent-encoded whole, so that "&", "=", "+" and "#" in a token come back unchanged.
  static constexpr std::string_view unreserved = "-._~";
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : token) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || unreserved.find(static_cast<char>(c)) != std::string_view::npos) {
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
