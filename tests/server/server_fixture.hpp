#pragma once

// A real server on a free loopback port with a recording delegate.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "fake_delegate.hpp"
#include "headless_features.hpp"
#include "platform/linux/pty/pty_host_linux.hpp"
#include "server/agent_server.hpp"

namespace vorlane::test {

using namespace std::chrono_literals;

// Short enough to keep the suite quick, long enough to tell the timers apart under load.
inline ServerTimings fastTimings() {
  ServerTimings t;
  t.authTimeout = 600ms;
  t.wrongTokenClose = 300ms;
  t.listenerRestart = 300ms;
  return t;
}

// A terminal whose shells run on real pseudo-terminals.
inline ServiceFactory realShell(TerminalService::Options options = {}) {
  return terminalWith(platform::ptyHostLinuxFactory(), options);
}

inline ServerFeatures plainFeatures(std::string computerName = "Test Box",
                                    ServiceFactory terminal = terminalWith()) {
  return headlessFeatures(std::move(computerName), std::move(terminal));
}

struct RunningServer {
  explicit RunningServer(ServerTimings timings = fastTimings(),
                         ServerFeatures features = plainFeatures(),
                         std::string token = "correct-horse-battery", std::uint16_t port = 0,
                         ServerLimits limits = {})
      : delegate(std::make_shared<FakeDelegate>(std::move(token))),
        server(AgentServer::create(port, delegate, std::move(features), timings, limits)) {
    server->syncFromState();
    server->start();
  }

  // Waits for "listening" and returns the bound port.
  std::uint16_t waitListening() {
    bool ok = delegate->waitFor([](const FakeDelegate& d) {
      auto s = d.statuses();
      return !s.empty() && s.back().kind == ServerStatus::Kind::listening;
    });
    EXPECT_TRUE(ok) << "server never listened";
    return server->boundPort();
  }

  std::string token() const { return delegate->token(); }

  std::shared_ptr<FakeDelegate> delegate;
  std::shared_ptr<AgentServer> server;
};

}  // namespace vorlane::test
