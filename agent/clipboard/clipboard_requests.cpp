#include "clipboard/clipboard_requests.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace vorlane {

void ClipboardRequests::Request::fail() {
  if (isRead)
    readDone({ClipboardBackend::ReadStatus::failed, {}});
  else
    writeDone(false);
}

ClipboardRequests::ClipboardRequests() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ClipboardRequests::~ClipboardRequests() {
  if (wake_ >= 0) ::close(wake_);
}

void ClipboardRequests::signal() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void ClipboardRequests::drain() const {
  std::uint64_t count;
  [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
}

void ClipboardRequests::watch(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(changed);
}

void ClipboardRequests::read(std::size_t limit, std::function<void(ClipboardBackend::Read)> done) {
  Request request;
  request.limit = limit;
  request.readDone = std::move(done);
  push(std::move(request));
}

void ClipboardRequests::write(std::string text, std::function<void(bool owned)> done) {
  Request request;
  request.isRead = false;
  request.text = std::move(text);
  request.writeDone = std::move(done);
  push(std::move(request));
}

void ClipboardRequests::push(Request request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  signal();
}

void ClipboardRequests::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal();
}

bool ClipboardRequests::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool ClipboardRequests::empty() {
  std::lock_guard lock(mutex_);
  return requests_.empty();
}

std::optional<ClipboardRequests::Request> ClipboardRequests::next() {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  auto request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

void ClipboardRequests::changed() {
  std::function<void()> tell;
  {
    std::lock_guard lock(mutex_);
    tell = changed_;
  }
  if (tell) tell();
}

void ClipboardRequests::failAll() {
  std::deque<Request> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(requests_);
  }
  for (auto& request : pending) request.fail();
}

}  // namespace vorlane
