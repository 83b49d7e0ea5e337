#include "pairing_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "exit_codes.hpp"
#include "temp_dir.hpp"

namespace vorlane::cli {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PairingName, NamesFromLinksStayInsideTheFolder) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"studio", "studio"},
      {"Alice's Computer", "Alice-s-Computer"},
      {"../../etc/passwd", "etc-passwd"},
      {"..", ""},
      {"/", ""},
      {".hidden", "hidden"},
      {"a/b\\c", "a-b-c"},
      {"caf\xC3\xA9 bar", "caf-bar"},
      {"192.168.1.5", "192.168.1.5"},
      {std::string(100, 'x'), std::string(64, 'x')},
  };
  for (const auto& [text, expected] : cases) {
    std::string name = pairingNameFrom(text);
    EXPECT_EQ(name, expected) << text;
    if (!name.empty()) {
      EXPECT_TRUE(isValidPairingName(name)) << text;
    }
  }
  for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                          std::string(".x"), std::string(65, 'a'), std::string("a b")})
    EXPECT_FALSE(isValidPairingName(bad)) << bad;
}

class PairingStoreFiles : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(PairingStoreFiles, SavesPrivatelyReadsBackAndForgets) {
  PairingStore store(dir_.path() / "vorlane" / "pairings");
  PairingLink link(std::vector<std::string>{"10.0.0.2", "box.lan"}, 7878, "token+with&marks",
                   "Box");
  store.save("box", link);
  EXPECT_EQ(modeOf(store.folder()), 0700u);
  EXPECT_EQ(modeOf(store.folder().parent_path()), 0700u);
  EXPECT_EQ(modeOf(store.folder() / "box"), 0600u);
  EXPECT_EQ(store.load("box"), link);

  store.save("box", PairingLink("10.0.0.3", 7000, "another-token"));  // replaced
  EXPECT_EQ(store.load("box")->port, 7000);
  store.save("a", link);
  EXPECT_EQ(store.names(), (std::vector<std::string>{"a", "box"}));

  EXPECT_FALSE(store.load("../box")) << "an unsafe name never reaches the file system";
  EXPECT_TRUE(store.forget("box"));
  EXPECT_FALSE(store.forget("box"));
  EXPECT_FALSE(store.load("box"));
}

TEST_F(PairingStoreFiles, RefusesAPairingOthersCanRead) {
  PairingStore store(dir_.path() / "pairings");
  store.save("box", PairingLink("h", 7878, "abcdefgh"));
  chmod((store.folder() / "box").c_str(), 0644);
  try {
    store.load("box");
    FAIL() << "a readable token file was used";
  } catch (const ClientError& error) {
    EXPECT_EQ(error.code(), ExitCode::localFailure);
    EXPECT_NE(std::string(error.what()).find("chmod 600"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace vorlane::cli
