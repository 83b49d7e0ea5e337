// Placeholder: the session accepts every call and starts no shell yet.
#include "terminal/terminal_session.hpp"

namespace vorlane {

TerminalSession::TerminalSession(boost::asio::io_context& queue) : queue_(queue) {}
void TerminalSession::attach(std::int64_t, std::int64_t) {}
void TerminalSession::resize(std::int64_t, std::int64_t) {}
void TerminalSession::write(ByteView) {}
void TerminalSession::close() {}
void TerminalSession::detach() {}

}  // namespace vorlane
