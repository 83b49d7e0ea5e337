#include "stdin_reader.hpp"

#include <unistd.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

namespace vorlane::cli {

namespace asio = boost::asio;

StdinReader::StdinReader(const asio::any_io_executor& executor)
    : input_(executor), buffer_(chunkSize) {
  // A copy, so that closing the reader leaves stdin itself open.
  int fd = dup(STDIN_FILENO);
  boost::system::error_code ec;
  pollable_ = fd >= 0 && !input_.assign(fd, ec);
  if (!pollable_ && fd >= 0) close(fd);
}

asio::awaitable<std::string_view> StdinReader::next() {
  std::size_t n = 0;
  if (pollable_) {
    boost::system::error_code ec;
    n = co_await input_.async_read_some(asio::buffer(buffer_),
                                        asio::redirect_error(asio::use_awaitable, ec));
    if (ec) n = 0;
  } else {
    ssize_t got;
    do got = ::read(STDIN_FILENO, buffer_.data(), buffer_.size());
    while (got < 0 && errno == EINTR);
    n = got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  co_return std::string_view(buffer_.data(), n);
}

}  // namespace vorlane::cli
