#pragma once

// The terminal as a feature of the server: "pty_open", "pty_resize" and "pty_close", input on
// channel ptyInput, and the shared session's output and exit sent to the active client. The
// flow control of both directions is here: input the shell does not take holds the client's
// further messages back, and output the client does not take holds the shell back.

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "server/feature_service.hpp"
#include "terminal/terminal_session.hpp"

namespace vorlane {

struct TerminalServiceOptions {
  // How long the shell's output may stay held for a client that takes none of its backlog
  // before that client counts as gone: it is closed, and the shell runs on into its buffer for
  // the next attach instead of waiting for a phone that went to sleep with its socket open.
  std::chrono::milliseconds stalledOutputTimeout{30000};
};

class TerminalService final : public FeatureService,
                              public std::enable_shared_from_this<TerminalService> {
 public:
  // Unsent bytes at which the active client's terminal output is held back in the shell's
  // pseudo-terminal, and below which it flows again. 1 MiB is four joined frames, so a fast
  // link never waits for the shell, yet what a ^C must wait behind is about a second of a
  // phone's link, not the 16 MiB the transport would hold before giving up. The gap lets a
  // released shell fill frames again before the socket runs dry.
  static constexpr std::size_t outputHighWater = 1 << 20;
  static constexpr std::size_t outputLowWater = 512 << 10;

  using Options = TerminalServiceOptions;

  using MakeSession = std::function<std::shared_ptr<TerminalSession>(boost::asio::io_context&)>;

  // A service around the one session `makeSession` makes for the server queue.
  static ServiceFactory factory(MakeSession makeSession, Options options = {});

  // Use factory(), which also routes the session's output and exit.
  TerminalService(std::shared_ptr<TerminalSession> session, Options options);
  ~TerminalService() override;

  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override;

 private:
  class Client;

  // Installs the session's handlers once the service is shared.
  void route();

  const std::shared_ptr<TerminalSession> session_;
  const Options options_;
  std::weak_ptr<Client> active_;  // the active client's session, if it has one
};

}  // namespace vorlane
