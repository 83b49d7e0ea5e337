#pragma once

// Commands as a feature of the server (extension "run"): each "run_start" starts a process of
// its own, apart from the interactive shell, whose stdin, stdout and stderr travel on the run
// channels. A connection's runs end with it: SIGHUP to each process group, then SIGKILL.
//
// Flow control as the terminal's: output the client does not take holds the processes back in
// their pipes, and input a process does not take holds the client's further messages back in
// the socket, so no flood grows the agent's memory past the bounds below.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/run_process.hpp"
#include "server/feature_service.hpp"

namespace vorlane {

struct RunServiceOptions {
  // Output sent and not yet taken by the transport, per connection, at which every run of the
  // connection is held, and below which they flow again.
  std::size_t outputHighWater = 1 << 20;
  std::size_t outputLowWater = 512 << 10;
  // Input a process has not taken at which the connection's receiving pauses.
  std::size_t inputBacklog = 1 << 20;
};

class RunService final : public FeatureService, public std::enable_shared_from_this<RunService> {
 public:
  using Options = RunServiceOptions;

  struct Host {
    RunProcessFactory makeProcess;
    // The environment a run starts from ("NAME=VALUE"), and the home folder.
    std::function<std::vector<std::string>()> environment;
    std::string home;
  };

  static ServiceFactory factory(Host host, Options options = {});

  RunService(Host host, Options options);

  std::string extension() const override;
  bool servesCompanions() const override { return true; }
  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override;

 private:
  class Session;
  class Run;

  const Host host_;
  const Options options_;
};

}  // namespace vorlane
