#include "platform/linux/terminal_linux.hpp"

#include "platform/linux/pty_host_linux.hpp"

namespace vorlane::platform {

std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue) {
  return std::make_shared<TerminalSession>(queue, ptyHostLinuxFactory());
}

}  // namespace vorlane::platform
