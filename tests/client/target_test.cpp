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
  EXPECT_EQ(resolveTarget(link, {}, store()), (Endpoint{{"10.0.0.9", "h2"}, 7000, "abcdefgh", {}}));
  EXPECT_EQ(resolveTarget(" VORLANE://connect?host=a&token=abcdefgh\n", {}, store()),
            (Endpoint{{"a"}, 7878, "abcdefgh", {}}));

  // A saved name wins over a host spelled the same.
  store().save("box", *PairingLink::fromString(link));
  EXPECT_EQ(resolveTarget("box", {}, store()).hosts, (std::vector<std::string>{"10.0.0.9", "h2"}));

  EXPECT_EQ(resolveTarget("other:1234", {std::nullopt, "from-env-token"}, store()),
            (Endpoint{{"other"}, 1234, "from-env-token", {}}));
  fs::path tokenFile = dir_.path() / "token";
  std::ofstream(tokenFile) << "  file-token \n";
  EXPECT_EQ(resolveTarget("other", {tokenFile.string(), "from-env-token"}, store()).token,
            "file-token");
}

TEST_F(TargetResolution, FailuresCarryTheirExitCodesAndSayWhatToDo) {
  store().save("srv", *PairingLink::fromString("vorlane://connect?host=a&token=abcdefgh"));
  struct Case {
    std::string target;
    TokenSources sources;
    ExitCode code;
    std::string hint;  // part of the message
  };
  const std::vector<Case> cases{
      {"vorlane://connect?host=a&token=short", {}, ExitCode::badTarget, "not a valid"},
      {"vorlane://elsewhere?host=a&token=abcdefgh", {}, ExitCode::badTarget, "not a valid"},
      {"host:99999", {std::nullopt, "tok"}, ExitCode::badTarget, "HOST[:PORT]"},
      // Without a token a bare word can only have been meant as a saved name.
      {"srvv", {}, ExitCode::badTarget, "`vorlane list`"},
      {"srvv", {}, ExitCode::badTarget, "did you mean \"srv\"?"},
      {"elsewhere", {}, ExitCode::badTarget, "--token-file"},
      {"host:1234", {}, ExitCode::usage, "no token"},
      {"host",
       {(dir_.path() / "missing").string(), std::nullopt},
       ExitCode::localFailure,
       "missing"},
  };
  for (const auto& c : cases) {
    try {
      resolveTarget(c.target, c.sources, store());
      ADD_FAILURE() << c.target << " resolved";
    } catch (const ClientError& error) {
      EXPECT_EQ(error.code(), c.code) << c.target;
      EXPECT_NE(std::string(error.what()).find(c.hint), std::string::npos)
          << c.target << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace vorlane::cli
