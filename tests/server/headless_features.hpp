#pragma once

// Every feature of the agent without a machine behind it: a terminal whose shell never starts
// (unless given another), an injector that posts nowhere, a screen the process may not
// capture. For the test server, the tests and the benchmarks of the real server.

#include <memory>
#include <string>

#include "input/input_service.hpp"
#include "screen/screen_service.hpp"
#include "server/server_features.hpp"
#include "status/status_service.hpp"
#include "terminal/terminal_service.hpp"

namespace vorlane::test {

// A terminal whose sessions make shells with `makeHost`; without one no shell ever starts.
inline ServiceFactory terminalWith(PtyHostFactory makeHost = {},
                                   TerminalService::Options options = {}) {
  return TerminalService::factory(
      [makeHost = std::move(makeHost)](boost::asio::io_context& q) {
        return std::make_shared<TerminalSession>(q, makeHost);
      },
      options);
}

inline ServerFeatures headlessFeatures(std::string computerName,
                                       ServiceFactory terminal = terminalWith()) {
  ServerFeatures f;
  f.services = {
      std::move(terminal),
      InputService::factory([] { return std::make_shared<InputInjector>(); }),
      ScreenService::factory(
          [](boost::asio::io_context& q) { return std::make_shared<ScreenStreamer>(q); },
          [] { return false; }),
      StatusService::factory(),
  };
  f.computerName = [name = std::move(computerName)] { return name; };
  return f;
}

}  // namespace vorlane::test
