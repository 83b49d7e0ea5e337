#include "target.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "exit_codes.hpp"
#include "pairing_store.hpp"
#include "temp_dir.hpp"

namespace vorlane::cli {
namespace {

namespace fs = std::filesystem;

TEST(Target, HostAndPort) {
  struct Case {
    std::string text;
    std::optional<HostPort> expected;
  };
  const std::vector<Case> cases{
      {"home.lan", HostPort{"home.lan", 7878}},
      {"10.0.0.5:9000", HostPort{"10.0.0.5", 9000}},
      {"[::1]:8080", HostPort{"::1", 8080}},
      {"[fe80::1]", HostPort{"fe80::1", 7878}},
      {"fe80::1", HostPort{"fe80::1", 7878}},  // a bare IPv6 address has no port
      {"host:65535", HostPort{"host", 65535}},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:80x", std::nullopt},
      {"host:", std::nullopt},
      {":80", std::nullopt},
      {"[]:80", std::nullopt},
      {"[::1]80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHostPort(c.text, 7878), c.expected) << c.text;
}

class TargetResolution : public ::testing::Test {
 protected:
  PairingStore store() const { return PairingStore(dir_.path() / "vorlane" / "pairings"); }
  test::TempDir dir_;
};

TEST_F(TargetResolution, LinkSavedNameOrHostWithAToken) {
  const std::string link = "vorlane://connect?host=10.0.0.9&host=h2&port=7000&token=abcdefgh";
  EXPECT_EQ(resolveTarget(link, {}, store()), (Endpoint{{"10.0.0.9", "h2"}, 7000, "abcdefgh"}));
  EXPECT_EQ(resolveTarget(" VORLANE://connect?host=a&token=abcdefgh\n", {}, store()),
            (Endpoint{{"a"}, 7878, "abcdefgh"}));

  // A saved name wins over a host spelled the same.
  store().save("box", *PairingLink::fromString(link));
  EXPECT_EQ(resolveTarget("box", {}, store()).hosts, (std::vector<std::string>{"10.0.0.9", "h2"}));

  EXPECT_EQ(resolveTarget("other:1234", {std::nullopt, "from-env-token"}, store()),
            (Endpoint{{"other"}, 1234, "from-env-token"}));
  fs::path tokenFile = dir_.path() / "token";
  std::ofstream(tokenFile) << "  file-token \n";
  EXPECT_EQ(resolveTarget("other", {tokenFile.string(), "from-env-token"}, store()).token,
            "file-token");
}

TEST_F(TargetResolution, FailuresCarryTheirExitCodes) {
  auto codeOf = [&](const std::string& target, TokenSources sources) {
    try {
      resolveTarget(target, sources, store());
    } catch (const ClientError& error) {
      return error.code();
    }
    return ExitCode::ok;
  };
  EXPECT_EQ(codeOf("vorlane://connect?host=a&token=short", {}), ExitCode::badTarget);
  EXPECT_EQ(codeOf("vorlane://elsewhere?host=a&token=abcdefgh", {}), ExitCode::badTarget);
  EXPECT_EQ(codeOf("host:99999", {std::nullopt, "tok"}), ExitCode::badTarget);
  EXPECT_EQ(codeOf("host", {}), ExitCode::usage);  // no token anywhere
  EXPECT_EQ(codeOf("host", {(dir_.path() / "missing").string(), std::nullopt}),
            ExitCode::localFailure);
}

}  // namespace
}  // namespace vorlane::cli
