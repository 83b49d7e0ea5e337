// The history keeps the newest hundred connections, completes them when they end, survives
// its own file being damaged, and reads back what it wrote.

#include "history/connection_history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/history_codec.hpp"

namespace vorlane::test {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

// The file seam in memory; every write is kept, to look at what reached the "disk".
struct MemoryFile final : HistoryFile {
  std::optional<std::string> text;
  std::vector<std::string> writes;
  std::optional<std::string> read(std::string&) override { return text; }
  std::string write(std::string_view t) override {
    text = std::string(t);
    writes.push_back(*text);
    return {};
  }
};

ConnectionRecord visit(std::string name, Time at, bool encrypted = false) {
  return {.clientName = std::move(name),
          .address = "192.0.2.7",
          .startedAt = at,
          .encrypted = encrypted};
}

TEST(ConnectionHistory, RecordsOnAuthenticationCompletesOnEndAndReadsBack) {
  auto file = std::make_shared<MemoryFile>();
  const Time t0{std::chrono::seconds(1'800'000'000)};
  {
    ConnectionHistory history(file);
    history.began(1, visit("Pixel", t0));
    // Listed, and on disk, while still connected: a crash now loses nothing.
    ASSERT_EQ(file->writes.size(), 1u);
    EXPECT_EQ(decodeHistory(file->writes.back())->at(0).duration, std::nullopt);
    history.ended(1, t0 + 90s);
    history.ended(1, t0 + 999s);   // ended once only
    history.ended(77, t0 + 999s);  // not a connection of ours
    history.began(2, visit("Tablet", t0 + 100s, true));
    history.began(3, visit("Laptop", t0 + 200s));
    history.ended(3, t0 + 205s);
    history.endAll(t0 + 400s);  // the agent stops with Tablet still connected

    const auto newest = history.newest(2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].clientName, "Laptop");
    EXPECT_EQ(newest[1].clientName, "Tablet");
  }
  ConnectionHistory reread(file);
  const auto records = reread.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].duration, 90s);
  EXPECT_EQ(records[1].duration, 300s);
  EXPECT_TRUE(records[1].encrypted);
  EXPECT_EQ(records[2].duration, 5s);
  EXPECT_EQ(records[2].startedAt, t0 + 200s);
  EXPECT_EQ(records[2].address, "192.0.2.7");
}

TEST(ConnectionHistory, KeepsTheNewestHundred) {
  auto file = std::make_shared<MemoryFile>();
  const Time t0{std::chrono::seconds(1'800'000'000)};
  ConnectionHistory history(file);
  for (std::uint64_t i = 1; i <= ConnectionHistory::capacity + 5; ++i)
    history.began(i, visit("phone " + std::to_string(i), t0 + std::chrono::seconds(i)));
  const auto records = ConnectionHistory(file).records();
  ASSERT_EQ(records.size(), ConnectionHistory::capacity);
  EXPECT_EQ(records.front().clientName, "phone 6");
  EXPECT_EQ(records.back().clientName, "phone 105");
}

TEST(ConnectionHistory, ConnectionsLeftOpenByAKilledAgentAreMarkedAtTheNextStart) {
  auto file = std::make_shared<MemoryFile>();
  const Time t0{std::chrono::seconds(1'800'000'000)};
  ConnectionHistory(file).began(1, visit("Pixel", t0));  // then the agent is killed

  ConnectionHistory restarted(file);
  restarted.markInterrupted();
  restarted.endAll(t0 + 50s);  // not a connection of this run: left as it is
  const auto record = ConnectionHistory(file).records().at(0);
  EXPECT_TRUE(record.interrupted);
  EXPECT_EQ(record.duration, std::nullopt);
}

TEST(ConnectionHistory, DamagedFileStartsANewHistory) {
  const std::string valid = encodeHistory({visit("Pixel", Time{})});
  const std::vector<std::string> damaged = {
      "",
      valid.substr(0, valid.size() / 2),  // cut short
      "[]",
      R"({"version":2,"connections":[]})",
      R"({"version":1,"connections":[{"client":"x","address":"","started":1}]})",
      R"({"version":1,"connections":[{"client":"x","address":"","started":1,"encrypted":false,"seconds":-4}]})",
      "{\"version\":1,\"connections\":[{\"client\":\"\xff\",\"address\":\"\",\"started\":1,"
      "\"encrypted\":false}]}",
  };
  for (const auto& text : damaged) {
    auto file = std::make_shared<MemoryFile>();
    file->text = text;
    std::vector<std::string> lines;
    ConnectionHistory history(file, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(history.records().empty()) << text;
    EXPECT_EQ(lines.size(), 1u) << text;
    history.began(1, visit("Pixel", Time{}));
    EXPECT_EQ(decodeHistory(*file->text)->size(), 1u) << text;
  }
}

TEST(ConnectionHistory, LongNamesAreCutAtACharacterBoundary) {
  auto file = std::make_shared<MemoryFile>();
  ConnectionHistory history(file);
  std::string name = "a";
  for (int i = 0; i < 100; ++i) name += "\u00e9";  // two bytes each, so the cut falls inside one
  history.began(1, visit(name, Time{}));
  const auto kept = ConnectionHistory(file).records().at(0).clientName;
  EXPECT_EQ(kept.size(), ConnectionHistory::maxNameBytes - 1);
  EXPECT_EQ(kept, name.substr(0, kept.size()));
}

}  // namespace
}  // namespace vorlane::test
