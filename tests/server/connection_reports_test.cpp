// What the server tells its delegate of the active client's connection, for the history: its
// start with the transport's word on encryption, and its end, each before the client change.

#include <gtest/gtest.h>

#include "memory_server.hpp"

namespace vorlane::test {
namespace {

TEST(ConnectionReports, BeganWithTheTransportsEncryptionThenEndedEachBeforeTheClientChange) {
  for (const bool encrypted : {false, true}) {
    MemoryServer memory{ServerFeatures{}};
    memory.transport->encryptedFlag = encrypted;
    memory.authenticate();
    memory.onQueue([&] { memory.connection->close(); });
    const std::string kind = encrypted ? "encrypted" : "plain";
    EXPECT_EQ(memory.delegate->history(),
              (std::vector<std::string>{"began 1 Phone " + kind, "client Phone", "ended 1",
                                        "no client"}));
  }
}

}  // namespace
}  // namespace vorlane::test
