#pragma once

// A clipboard backend whose requests wait until the test answers them, from the test's thread
// as a backend's own thread would.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "clipboard/clipboard_backend.hpp"

namespace vorlane::test {

class FakeClipboardBackend final : public ClipboardBackend {
 public:
  struct Write {
    std::string text;
    std::function<void(bool)> done;
  };

  void watch(std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
  }
  void read(std::size_t limit, std::function<void(Read)> done) override {
    std::lock_guard lock(mutex_);
    lastLimit = limit;
    reads_.push_back(std::move(done));
  }
  void write(std::string text, std::function<void(bool)> done) override {
    std::lock_guard lock(mutex_);
    writes_.push_back({std::move(text), std::move(done)});
  }

  // Another program took the clipboard.
  void change() {
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      changed = changed_;
    }
    changed();
  }
  std::size_t pendingReads() {
    std::lock_guard lock(mutex_);
    return reads_.size();
  }
  // Answers the oldest read.
  void answerRead(ReadStatus status, std::string text = {}) {
    std::function<void(Read)> done;
    {
      std::lock_guard lock(mutex_);
      done = std::move(reads_.front());
      reads_.pop_front();
    }
    done({status, std::move(text)});
  }
  std::deque<Write> takeWrites() {
    std::lock_guard lock(mutex_);
    return std::exchange(writes_, {});
  }

  std::size_t lastLimit = 0;

 private:
  std::mutex mutex_;
  std::function<void()> changed_;
  std::deque<std::function<void(Read)>> reads_;
  std::deque<Write> writes_;
};

}  // namespace vorlane::test
