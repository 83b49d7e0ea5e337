// Any text either parses or gives no value; a parsed link reads back from its own text.
#include <cstdlib>
#include <string_view>

#include "vorlane/pairing_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vorlane::PairingLink;
  const auto link =
      PairingLink::fromString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (link) {
    const auto again = PairingLink::fromString(link->urlString());
    if (!again || !(*again == *link)) std::abort();
    if (link->hosts.empty() || link->hosts.size() > 6) std::abort();
  }
  vorlane::HostList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
