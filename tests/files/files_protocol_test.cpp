#include "files/files_protocol.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "protocol_files.hpp"

namespace vorlane::files {
namespace {

TEST(FilesProtocol, ADataFrameCarriesItsIdBigEndian) {
  const std::string text = "hello";
  Bytes frame = encodeData(0x01020304, asBytes(text));
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{1, 2, 3, 4}));
  auto decoded = decodeData(frame);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id, 0x01020304u);
  EXPECT_EQ(asText(decoded->bytes), text);
  EXPECT_FALSE(decodeData(Bytes{1, 2, 3}));
  ASSERT_TRUE(decodeData(Bytes{0, 0, 0, 9}));
  EXPECT_TRUE(decodeData(Bytes{0, 0, 0, 9})->bytes.empty());
}

TEST(FilesProtocol, MessagesAreCompactWithSortedMembers) {
  Bytes text = encodeMessage(progressType, {{"id", 7}, {"bytes", 42}});
  EXPECT_EQ(asText(text), R"({"bytes":42,"id":7,"type":"files_progress"})");
}

const boost::json::object& filesEntry() {
  for (const auto& e : protocol_files::schema().at("extensions").at("registry").as_array())
    if (e.at("name") == "files") return e.as_object();
  throw std::runtime_error("no \"files\" in the schema's registry");
}

// The agent's, the client's and the page's copies name what the schema names.
TEST(FilesProtocol, EveryCopyAgreesWithTheSchema) {
  const auto& entry = filesEntry();
  std::set<std::string> schemaTypes;
  for (const char* direction : {"client", "server"})
    for (const auto& m : entry.at(direction).as_array())
      schemaTypes.insert(protocol_files::str(m.at("type")));
  const std::set<std::string> ours{
      std::string(listType),        std::string(uploadType),     std::string(downloadType),
      std::string(cancelType),      std::string(listingType),    std::string(uploadReadyType),
      std::string(progressType),    std::string(uploadDoneType), std::string(downloadStartType),
      std::string(downloadEndType), std::string(cancelledType),  std::string(errorType)};
  EXPECT_EQ(schemaTypes, ours);
  std::map<std::string, std::int64_t> channels;
  for (const auto& c : entry.at("channels").as_array())
    channels[protocol_files::str(c.at("name"))] = c.at("value").as_int64();
  EXPECT_EQ(channels, (std::map<std::string, std::int64_t>{{"filesUpload", uploadChannel},
                                                           {"filesDownload", downloadChannel}}));

  std::ifstream in(std::string(VORLANE_WEB_DIR) + "/files_protocol.js");
  std::stringstream page;
  page << in.rdbuf();
  const std::string js = page.str();
  std::set<std::string> pageTypes;
  std::regex quoted("'(files_[a-z_]+)'");
  for (auto it = std::sregex_iterator(js.begin(), js.end(), quoted); it != std::sregex_iterator();
       ++it)
    pageTypes.insert((*it)[1]);
  EXPECT_EQ(pageTypes, ours);
  EXPECT_NE(js.find("upload: " + std::to_string(uploadChannel) + ","), std::string::npos);
  EXPECT_NE(js.find("download: " + std::to_string(downloadChannel) + ","), std::string::npos);
  EXPECT_NE(js.find("chunkSize = " + std::to_string(chunkSize >> 10) + " * 1024"),
            std::string::npos);
  EXPECT_NE(js.find("uploadWindow = " + std::to_string(uploadWindow >> 20) + " * 1024 * 1024"),
            std::string::npos);
}

}  // namespace
}  // namespace vorlane::files
