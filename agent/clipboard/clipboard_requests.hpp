#pragma once

// The base of a clipboard backend that serves its requests on a thread of its own: they are
// made on any thread, queued under a lock and served one at a time in order. An eventfd wakes
// the backend's poll when one arrives or when the backend is to stop.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "clipboard/clipboard_backend.hpp"

namespace vorlane {

class ClipboardRequests : public ClipboardBackend {
 public:
  struct Request {
    bool isRead = true;
    std::size_t limit = 0;  // reads
    std::string text;       // writes
    std::function<void(ClipboardBackend::Read)> readDone;
    std::function<void(bool)> writeDone;

    // Answers it as the backend does when the desktop is gone.
    void fail();
  };

  ClipboardRequests();
  ~ClipboardRequests() override;
  ClipboardRequests(const ClipboardRequests&) = delete;
  ClipboardRequests& operator=(const ClipboardRequests&) = delete;

  // False when the system gave no eventfd; the backend is then not to start.
  bool valid() const { return wake_ >= 0; }
  // Readable while a request or the stop waits; drain() after each wake.
  int fd() const { return wake_; }
  void drain() const;

  void watch(std::function<void()> changed) override;
  void read(std::size_t limit, std::function<void(Read)> done) override;
  void write(std::string text, std::function<void(bool owned)> done) override;
  // From the destroying thread, before it joins the backend's thread.
  void stop();

  // On the backend's thread.
  bool stopping();
  bool empty();
  std::optional<Request> next();
  // Hands the next request to `read` or `write`; false when none waits.
  template <typename ReadRequest, typename WriteRequest>
  bool serveNext(ReadRequest&& read, WriteRequest&& write) {
    auto request = next();
    if (!request) return false;
    if (request->isRead)
      read(std::move(*request));
    else
      write(std::move(*request));
    return true;
  }
  // Tells the watcher, outside the lock.
  void changed();
  // Fails every waiting request.
  void failAll();

 private:
  void push(Request request);
  void signal() const;

  int wake_ = -1;
  std::mutex mutex_;
  std::deque<Request> requests_;
  std::function<void()> changed_;
  bool stopping_ = false;
};

}  // namespace vorlane
