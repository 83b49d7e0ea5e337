#pragma once

// An in-memory MessageTransport: the test delivers incoming messages and releases send
// completions itself. Used on the server queue only.

#include <functional>
#include <utility>
#include <vector>

#include "server/message_transport.hpp"

namespace vorlane::test {

class MemoryTransport : public MessageTransport {
 public:
  struct Sent {
    MessageKind kind;
    Bytes data;
    std::function<void()> completion;
  };

  void start(std::function<void()> failed) override {
    started = true;
    failed_ = std::move(failed);
  }
  void receive(ReceiveHandler handler) override { reader_ = std::move(handler); }
  void send(Bytes message, MessageKind kind, std::function<void()> sent) override {
    this->sent.push_back({kind, std::move(message), std::move(sent)});
  }
  void cancel() override { cancelled = true; }
  void limitMessages(std::size_t maxBytes) override { messageLimit = maxBytes; }
  bool encrypted() const override { return encryptedFlag; }

  // Hands the outstanding receive one message; false when none was asked for.
  bool deliver(MessageKind kind, Bytes data) {
    auto reader = std::exchange(reader_, nullptr);
    if (!reader) return false;
    reader({}, IncomingMessage{kind, std::move(data)});
    return true;
  }
  // The transport reports that the data of send number `index` has been taken.
  void complete(std::size_t index) {
    if (auto c = std::exchange(sent.at(index).completion, nullptr)) c();
  }

  std::vector<Sent> sent;
  bool started = false;
  bool cancelled = false;
  bool encryptedFlag = false;  // what encrypted() says
  std::size_t messageLimit = maxMessageSizeBeforeAuth;

 private:
  ReceiveHandler reader_;
  std::function<void()> failed_;
};

}  // namespace vorlane::test
