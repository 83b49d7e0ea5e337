#include "platform/linux/terminal_linux.hpp"

namespace vorlane::platform {

std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue) {
  return std::make_shared<TerminalSession>(queue);
}

}  // namespace vorlane::platform
