#pragma once

// What the backend tests share: blocking calls of a backend's requests, a counter of its change
// reports, a command's output, and text from several scripts of an exact size.

#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <utility>

#include "clipboard/clipboard_backend.hpp"

namespace vorlane::test {

inline constexpr std::size_t kMiB = 1024 * 1024;
// Generous for a loaded two-core machine; the waits end as soon as the event arrives.
inline constexpr auto kPatience = std::chrono::seconds(20);

// `command` run by the shell: its stdout, and whether it exited 0.
inline std::pair<std::string, bool> runCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {{}, false};
  std::string out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

inline bool writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

inline bool commandInstalled(const std::string& name) {
  return runCommand("command -v " + name + " >/dev/null 2>&1").second;
}

// Counts the backend's change reports.
class Changes {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      cv_.notify_all();
    };
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

inline ClipboardBackend::Read readBack(ClipboardBackend& clipboard, std::size_t limit = kMiB) {
  std::promise<ClipboardBackend::Read> result;
  clipboard.read(limit, [&](ClipboardBackend::Read r) { result.set_value(std::move(r)); });
  auto future = result.get_future();
  if (future.wait_for(kPatience) != std::future_status::ready)
    return {ClipboardBackend::ReadStatus::failed, "timeout"};
  return future.get();
}

inline bool writeText(ClipboardBackend& clipboard, std::string text) {
  std::promise<bool> result;
  clipboard.write(std::move(text), [&](bool owned) { result.set_value(owned); });
  auto future = result.get_future();
  return future.wait_for(kPatience) == std::future_status::ready && future.get();
}

// Text of every script the tests use, `size` bytes long and never cut inside a character.
inline std::string mixedText(std::size_t size) {
  const std::string pieces[] = {"a", "é", "Ж", "世", "\xF0\x9F\x8E\x89", "\n"};
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) {
    const auto& piece = pieces[i % std::size(pieces)];
    if (out.size() + piece.size() > size) {
      out.append(size - out.size(), 'z');
      break;
    }
    out += piece;
  }
  return out;
}

}  // namespace vorlane::test
