// The clipboard feature on a real server with in-memory connections and a backend the test
// answers: who hears the computer's text, when, and what is refused.

#include "clipboard/clipboard_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "../server/memory_server.hpp"
#include "fake_clipboard_backend.hpp"
#include "vorlane/clipboard_messages.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane::test {
namespace {

constexpr std::size_t kLimit = protocol::limits::clipboardText;

std::string asString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What one connection was sent, as text.
struct Client {
  std::shared_ptr<MemoryTransport> transport = std::make_shared<MemoryTransport>();
  std::shared_ptr<ClientConnection> connection;
};

ServerFeatures clipboardOnly(std::shared_ptr<ClipboardBackend> backend) {
  ServerFeatures features;
  features.services = {ClipboardService::factory([backend] { return backend; })};
  return features;
}

// A real server whose only feature is the clipboard on the test's backend, and as many
// in-memory connections as a test makes.
class Harness {
 public:
  explicit Harness(bool withBackend = true)
      : memory(clipboardOnly(withBackend ? backend : nullptr)) {}
  ~Harness() {
    memory.onQueue([&] { clients.clear(); });
  }

  // A new connection that authenticates, asking for `features`.
  Client& connect(std::optional<std::vector<std::string>> features) {
    clients.emplace_back();
    Client& c = clients.back();
    memory.onQueue([&] { c.connection = memory.server->accept(c.transport); });
    deliver(
        c,
        ClientMessage{client::Auth{MemoryServer::token, "Phone", std::move(features)}}.encoded());
    return c;
  }
  void deliver(Client& c, Bytes text) {
    memory.onQueue([&] { ASSERT_TRUE(c.transport->deliver(MessageKind::text, std::move(text))); });
  }
  // Every text `c` was sent, in order.
  std::vector<std::string> texts(Client& c) {
    std::vector<std::string> out;
    memory.onQueue([&] {
      for (const auto& s : c.transport->sent)
        if (s.kind == MessageKind::text) out.push_back(asString(s.data));
    });
    return out;
  }
  // The texts after the first `skip`.
  std::vector<std::string> textsAfter(Client& c, std::size_t skip) {
    auto all = texts(c);
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
  }
  // Lets the posts of the backend's answers run.
  void settle() {
    memory.onQueue([] {});
  }

  std::shared_ptr<FakeClipboardBackend> backend = std::make_shared<FakeClipboardBackend>();
  MemoryServer memory;  // its own connection stays unauthenticated
  std::deque<Client> clients;
};

std::string clipboardText(std::string_view text) {
  return asString(clipboard::encodeText(text));
}

std::string errorText(std::string_view text) {
  return asString(ServerMessage{server::Error{std::string(text)}}.encoded());
}

using Status = ClipboardBackend::ReadStatus;
const std::vector<std::string> kAsk{"clipboard"};

TEST(ClipboardService, AClientThatDoesNotAskSeesNothingNew) {
  Harness h;
  Client& phone = h.connect(std::nullopt);
  h.backend->change();
  h.settle();
  // No read for it at all: the text of the computer never leaves the backend.
  EXPECT_EQ(h.backend->pendingReads(), 0u);
  // The extension's messages are as unknown to it as before the feature existed.
  h.deliver(phone, clipboard::encodeSet("x"));
  EXPECT_TRUE(h.backend->takeWrites().empty());
  const auto texts = h.texts(phone);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].find("features"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[2], errorText(R"(Bad message: unknownType("clipboard_set"))"));
}

TEST(ClipboardService, NotOfferedWithoutABackend) {
  Harness h(false);
  const auto& offered = h.memory.server->offeredFeatures();
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "clipboard"), offered.end());
  Client& page = h.connect(kAsk);
  EXPECT_NE(h.texts(page)[0].find(R"("features":[])"), std::string::npos) << h.texts(page)[0];
}

TEST(ClipboardService, TheActiveClientHearsTheTextOnceAfterAuthAndOnEachChange) {
  Harness h;
  Client& page = h.connect(kAsk);
  EXPECT_NE(h.texts(page)[0].find(R"("features":["clipboard"])"), std::string::npos);
  ASSERT_EQ(h.backend->pendingReads(), 1u);
  EXPECT_EQ(h.backend->lastLimit, kLimit);
  const std::string greek = "Καλημέρα κόσμε, 世界 \xF0\x9F\x8E\x89";
  h.backend->answerRead(Status::text, greek);
  h.settle();
  EXPECT_EQ(h.textsAfter(page, 2), std::vector<std::string>{clipboardText(greek)});

  // The same text again (a program that took the clipboard to hold what it held) is no news;
  // nor is a clipboard without text. Invalid UTF-8 becomes U+FFFD, never a broken message.
  const std::vector<std::pair<Status, std::string>> changes{
      {Status::text, greek},
      {Status::empty, {}},
      {Status::failed, {}},
      {Status::text, "caf\xC3"},
  };
  for (const auto& [status, text] : changes) {
    h.backend->change();
    h.settle();
    ASSERT_EQ(h.backend->pendingReads(), 1u);
    h.backend->answerRead(status, text);
    h.settle();
  }
  EXPECT_EQ(h.textsAfter(page, 3), std::vector<std::string>{clipboardText("caf\xEF\xBF\xBD")});
}

TEST(ClipboardService, ACompanionGetsAndSetsButTheChangesStayTheActiveClients) {
  Harness h;
  Client& page = h.connect(kAsk);
  h.backend->answerRead(Status::text, "before");
  h.settle();
  Client& script = h.connect(std::vector<std::string>{"clipboard", "companion"});
  h.settle();
  // Admitted beside the page, which keeps its place: no read on the companion's behalf.
  EXPECT_EQ(h.backend->pendingReads(), 0u);
  h.deliver(script, clipboard::encodeGet());
  ASSERT_EQ(h.backend->pendingReads(), 1u);
  h.backend->answerRead(Status::text, "before");
  h.settle();
  h.deliver(script, clipboard::encodeSet("from the script"));
  auto writes = h.backend->takeWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].text, "from the script");
  writes[0].done(true);
  h.settle();
  EXPECT_EQ(
      h.textsAfter(script, 2),
      (std::vector<std::string>{clipboardText("before"), asString(clipboard::encodeSetOk())}));
  EXPECT_EQ(h.textsAfter(page, 2),
            (std::vector<std::string>{clipboardText("before"), clipboardText("from the script")}));
}

TEST(ClipboardService, ChangesDuringARead_AreFoldedIntoOneMoreRead) {
  Harness h;
  Client& page = h.connect(kAsk);
  h.backend->answerRead(Status::empty);
  for (int i = 0; i < 5; ++i) h.backend->change();
  h.settle();
  ASSERT_EQ(h.backend->pendingReads(), 1u);
  h.backend->answerRead(Status::text, "first");
  h.settle();
  ASSERT_EQ(h.backend->pendingReads(), 1u);
  h.backend->answerRead(Status::text, "last");
  h.settle();
  EXPECT_EQ(h.backend->pendingReads(), 0u);
  EXPECT_EQ(h.textsAfter(page, 2),
            (std::vector<std::string>{clipboardText("first"), clipboardText("last")}));
}

TEST(ClipboardService, SetTakesUpToTheLimitAndRefusesMoreWithoutCuttingIt) {
  Harness h;
  Client& page = h.connect(kAsk);
  h.backend->answerRead(Status::empty);
  const std::string exact(kLimit, 'a');
  h.deliver(page, clipboard::encodeSet(exact));
  h.deliver(page, clipboard::encodeSet(exact + "b"));
  const std::string_view noText = R"({"type":"clipboard_set"})";
  h.deliver(page, Bytes(noText.begin(), noText.end()));
  auto writes = h.backend->takeWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].text, exact);
  writes[0].done(true);
  h.settle();
  // The page set it: no echo of its own text when the backend later reports it.
  h.backend->change();
  h.settle();
  h.backend->answerRead(Status::text, exact);
  h.settle();
  EXPECT_EQ(h.textsAfter(page, 2),
            (std::vector<std::string>{errorText(protocol::texts::clipboardTooLarge),
                                      errorText(R"(Bad message: missingField("text"))"),
                                      asString(clipboard::encodeSetOk())}));
}

TEST(ClipboardService, ReadsOverTheLimitAndFailedSetsAreReportedAsErrors) {
  Harness h;
  Client& page = h.connect(kAsk);
  h.backend->answerRead(Status::tooLarge);
  h.settle();
  h.deliver(page, clipboard::encodeSet("mine"));
  h.backend->takeWrites().at(0).done(false);
  h.settle();
  h.deliver(page, clipboard::encodeGet());
  h.backend->answerRead(Status::failed);
  h.settle();
  h.deliver(page, clipboard::encodeGet());
  h.backend->answerRead(Status::empty);
  h.settle();
  EXPECT_EQ(
      h.textsAfter(page, 2),
      (std::vector<std::string>{errorText(protocol::texts::clipboardTooLarge),
                                errorText(protocol::texts::clipboardFailed),
                                errorText(protocol::texts::clipboardFailed), clipboardText("")}));
}

TEST(ClipboardService, ATakeoverLeavesTheDisplacedClientNothingMore) {
  Harness h;
  Client& first = h.connect(kAsk);
  h.backend->answerRead(Status::text, "for the first");
  h.settle();
  // A change is being read for the first client when the second one takes over.
  h.backend->change();
  h.settle();
  Client& second = h.connect(kAsk);
  ASSERT_EQ(h.backend->pendingReads(), 2u);
  h.backend->answerRead(Status::text, "secret of the change");
  h.backend->answerRead(Status::text, "secret of the change");
  h.settle();
  h.backend->change();
  h.settle();
  h.backend->answerRead(Status::text, "later");
  h.settle();
  const auto firstTexts = h.texts(first);
  ASSERT_EQ(firstTexts.size(), 4u);
  EXPECT_EQ(firstTexts[2], clipboardText("for the first"));
  EXPECT_EQ(firstTexts[3], errorText(protocol::texts::anotherDeviceConnected));
  EXPECT_EQ(
      h.textsAfter(second, 2),
      (std::vector<std::string>{clipboardText("secret of the change"), clipboardText("later")}));
}

}  // namespace
}  // namespace vorlane::test
