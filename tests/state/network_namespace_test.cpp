// NetworkAddress::current() against the real kernel: a network namespace of its own (with its
// own sysfs) holding the interfaces of a desktop with container networks. Needs root (unshare)
// and iproute2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace vorlane {
namespace {

std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  std::array<char, 256> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  status = pclose(pipe);
  return out;
}

// Runs `script` as root in a network and mount namespace of its own, with a sysfs of that
// namespace mounted on /sys; skips the test where that cannot be done.
std::string inNamespace(const std::string& script, int& status) {
  std::string escaped;
  for (char c : script) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return run("unshare -n -m sh -c 'set -e; mount -t sysfs sysfs /sys; " + escaped + "' 2>&1",
             status);
}

TEST(NetworkAddressNamespace, ADesktopWithContainerNetworks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  int status = 0;
  run("command -v unshare && command -v ip", status);
  if (status != 0) GTEST_SKIP() << "unshare or ip (iproute2) is not installed";
  inNamespace("ip link add vorlanetest type bridge", status);
  if (status != 0) GTEST_SKIP() << "network namespaces with bridges are not available here";

  // A namespace cannot hold a physical device, so the two network cards are veths whose sysfs
  // folders are overlaid with what a card shows there: a `device` link, and `phy80211` for the
  // Wi-Fi card. Bridges, their `lower_*` members, veths and the tun device are the kernel's own.
  const std::string script = R"(
card() {
  ip link add "$1" type veth peer name "p$1"
  mkdir -p "$overlay/$1"; ln -s /sys/devices/virtual "$overlay/$1/device"
  [ "$2" = wifi ] && mkdir "$overlay/$1/phy80211"
  mount --bind "$overlay/$1" "/sys/class/net/$1"
}
# A folder of its own for the overlays: covering /tmp with a tmpfs would hide the probe
# wherever the build lives below it.
overlay=$(mktemp -d); trap 'rm -rf "$overlay"' EXIT
ip link set lo up
card enp3s0; ip link set enp3s0 up; ip addr add 192.168.1.20/24 dev enp3s0
card wlp2s0 wifi; ip link set wlp2s0 up; ip addr add 192.168.1.21/24 dev wlp2s0
card eno1; ip link add br0 type bridge; ip link set eno1 master br0
ip link set br0 up; ip addr add 192.168.2.5/24 dev br0
ip link add docker0 type bridge; ip link set docker0 up; ip addr add 172.17.0.1/16 dev docker0
ip link add veth1a2b type veth peer name eth0c; ip link add br-4f2a type bridge
ip link set veth1a2b master br-4f2a; ip link set br-4f2a up; ip addr add 172.18.0.1/16 dev br-4f2a
ip link add virbr0 type bridge; ip link set virbr0 up; ip addr add 192.168.122.1/24 dev virbr0
ip tuntap add dev tailscale0 mode tun; ip link set tailscale0 up
ip addr add 100.101.102.103/32 dev tailscale0
)" + std::string(VORLANE_ADDRESS_PROBE) +
                             "\n";
  auto out = inNamespace(script, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "br0 192.168.2.5 br0\n"
            "enp3s0 192.168.1.20 Ethernet\n"
            "wlp2s0 192.168.1.21 Wi-Fi\n"
            "tailscale0 100.101.102.103 Tailscale\n"
            "br-4f2a 172.18.0.1 br-4f2a\n"
            "docker0 172.17.0.1 docker0\n"
            "virbr0 192.168.122.1 virbr0\n");
}

// The filtering rules on real interfaces: loopback, IPv6, down and link-local addresses are left
// out.
TEST(NetworkAddressNamespace, OnlyUsableAddressesAreListed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  int status = 0;
  inNamespace("true", status);
  if (status != 0) GTEST_SKIP() << "network namespaces are not available here";
  const std::string script = R"(
ip link set lo up
ip link add en0 type veth peer name pen0; ip link set en0 up; ip addr add 192.168.1.20/24 dev en0
ip -6 addr add fe80::1/64 dev en0 2>/dev/null || true
ip link add en1 type veth peer name pen1; ip addr add 10.0.0.2/8 dev en1
ip link add en5 type veth peer name pen5; ip link set en5 up; ip addr add 169.254.7.9/16 dev en5
)" + std::string(VORLANE_ADDRESS_PROBE) +
                             "\n";
  auto out = inNamespace(script, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "en0 192.168.1.20 en0\n");
}

}  // namespace
}  // namespace vorlane
