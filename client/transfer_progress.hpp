#pragma once

// The progress bar of `send` and `fetch`: one line on stderr, redrawn a few times a second,
// shown only where stderr is a terminal; elsewhere nothing at all.

#include <chrono>
#include <cstdint>
#include <string>

namespace vorlane::cli {

class TransferProgress {
 public:
  // `shown` false draws nothing (the default asks isatty(2)).
  TransferProgress(std::string name, std::uint64_t total, bool shown);
  TransferProgress(std::string name, std::uint64_t total);
  ~TransferProgress();

  void update(std::uint64_t done);
  // Clears the line.
  void finish();

  // "12.3 MiB"
  static std::string size(std::uint64_t bytes);
  // The line itself, `width` columns at most.
  static std::string line(const std::string& name, std::uint64_t done, std::uint64_t total,
                          double bytesPerSecond, std::size_t width);

 private:
  void draw(bool force);

  std::string name_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace vorlane::cli
