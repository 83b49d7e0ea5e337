// A server with a given token on a free loopback port, for tests in other languages.
// Usage: vorlane_test_server TOKEN [COMPUTER_NAME]
// Prints "port N" once listening, then one line per change ("client NAME", "client -"), and
// runs until its standard input ends.

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "headless_features.hpp"
#include "server/agent_server.hpp"

namespace {

class PrintingDelegate : public vorlane::ServerDelegate {
 public:
  explicit PrintingDelegate(std::string token) : token_(std::move(token)) {}
  void attach(const std::shared_ptr<vorlane::AgentServer>& server) { server_ = server; }

  std::string token() const override { return token_; }
  bool keepAwake() const override { return false; }
  bool accessibilityGranted() const override { return false; }
  bool screenRecordingGranted() const override { return false; }
  void serverStatusChanged(vorlane::ServerStatus status) override {
    if (status.kind == vorlane::ServerStatus::Kind::listening) {
      if (auto s = server_.lock()) print("port " + std::to_string(s->boundPort()));
    } else {
      print("failed " + status.message);
    }
  }
  void clientChanged(std::optional<std::string> name, std::string) override {
    print("client " + name.value_or("-"));
  }
  void keepAwakeRequested(bool on) override { print(on ? "keep_awake on" : "keep_awake off"); }

 private:
  void print(const std::string& line) {
    std::lock_guard g(mutex_);
    std::cout << line << std::endl;
  }
  std::string token_;
  std::weak_ptr<vorlane::AgentServer> server_;
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TOKEN [COMPUTER_NAME]\n", argv[0]);
    return 2;
  }
  std::string name = argc > 2 ? argv[2] : "";
  auto delegate = std::make_shared<PrintingDelegate>(argv[1]);
  auto features = vorlane::test::headlessFeatures(name);
  auto server = vorlane::AgentServer::create(0, delegate, std::move(features));
  delegate->attach(server);
  server->syncFromState();
  server->start();
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.reset();
  return 0;
}
