#pragma once

// This process's stdin, chunk by chunk, on a session's executor: a descriptor that can be
// polled (a terminal, a pipe, a socket) without blocking the loop, a regular file or /dev/null
// (which cannot be polled) by plain reads, which never block for long.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <string_view>
#include <vector>

namespace vorlane::cli {

class StdinReader {
 public:
  static constexpr std::size_t chunkSize = 64 << 10;

  explicit StdinReader(const boost::asio::any_io_executor& executor);

  // The next chunk, valid until the next call; empty at end of input or when reading fails.
  boost::asio::awaitable<std::string_view> next();

 private:
  boost::asio::posix::stream_descriptor input_;
  bool pollable_ = false;
  std::vector<char> buffer_;
};

}  // namespace vorlane::cli
