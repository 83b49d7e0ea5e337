// NetworkAddress::current() against the real kernel: a network namespace of its own holding the
// interfaces of the seven-interface example. Needs root (unshare -n) and iproute2.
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

TEST(NetworkAddressNamespace, CurrentListsTheUsableAddressesInOrder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  int status = 0;
  run("command -v unshare && command -v ip", status);
  if (status != 0) GTEST_SKIP() << "unshare or ip (iproute2) is not installed";
  run("unshare -n true 2>/dev/null", status);
  if (status != 0) GTEST_SKIP() << "network namespaces are not available here";

  // Dummy interfaces where the kernel has them, else veth pairs (whose peers stay down); the
  // overlay interface is a tun device, as real tunnels are.
  const std::string script = R"(
set -e
mk() { ip link add "$1" type dummy 2>/dev/null || ip link add "$1" type veth peer name "p$1"; }
ip link set lo up
mk en0; ip link set en0 up; ip addr add 192.168.1.20/24 dev en0
ip -6 addr add fe80::1/64 dev en0 2>/dev/null || true
ip tuntap add dev utun3 mode tun; ip link set utun3 up; ip addr add 100.101.102.103/32 dev utun3
ip link add bridge100 type bridge; ip link set bridge100 up; ip addr add 192.168.64.1/24 dev bridge100
mk en1; ip addr add 10.0.0.2/8 dev en1
mk en5; ip link set en5 up; ip addr add 169.254.7.9/16 dev en5
exec )" + std::string(VORLANE_ADDRESS_PROBE) +
                             "\n";
  std::string escaped;
  for (char c : script) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
  auto out = run("unshare -n sh -c '" + escaped + "' 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "en0 192.168.1.20\nbridge100 192.168.64.1\nutun3 100.101.102.103\n");
}

}  // namespace
}  // namespace vorlane
