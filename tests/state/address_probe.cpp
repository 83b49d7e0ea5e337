// Prints NetworkAddress::current(), one "interface ip label" line each, for the namespace test.
#include <cstdio>

#include "state/network_address.hpp"

int main() {
  for (const auto& a : vorlane::NetworkAddress::current())
    std::printf("%s %s %s\n", a.interface.c_str(), a.ip.c_str(), vorlane::addressLabel(a).c_str());
}
