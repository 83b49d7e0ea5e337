#pragma once

// The link that opens the browser client: http://HOST:PORT/#token=TOKEN, or https:// for the
// agent's own certificate. The token rides in the
// fragment, which browsers never send, so it reaches neither the agent's nor a proxy's logs.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlane {

// A host holding ':' (an IPv6 address) is bracketed; the token is percent-encoded whole, so that
// "&", "=", "+" and "#" in it come back unchanged from the page's fragment reader.
enum class BrowserScheme { http, https };
std::string browserLink(std::string_view host, std::uint16_t port, std::string_view token,
                        BrowserScheme scheme = BrowserScheme::http);

}  // namespace vorlane
