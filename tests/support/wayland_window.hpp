#pragma once

// The test client's window on a compositor: started fullscreen in one colour, repainted on
// request, with every line of input it reported kept for the test to wait on.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorlane::test {

class WaylandWindow {
 public:
  // No value when the client does not show its window within a few seconds.
  static std::unique_ptr<WaylandWindow> open(const std::string& socket, std::uint32_t rgb);
  ~WaylandWindow();

  // Repaints the window in one colour, or with a busy picture shifted by `shift` pixels, and
  // returns once the compositor has the new frame.
  bool paint(std::uint32_t rgb);
  bool paintPattern(int shift);
  // The lines reported so far, once `done` holds for them or `timeout` has passed.
  std::vector<std::string> waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Lines that start with `prefix`, once `count` of them came (or the timeout passed).
  std::vector<std::string> lines(const std::string& prefix, std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void clear();
  // The pointer's position once the window reports `x, y` (by motion or enter), else the last
  // one it reported within `timeout`; (-1, -1) when it reported none.
  std::pair<double, double> pointerAt(double x, double y,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  WaylandWindow(pid_t pid, int in, int out);
  void read();
  bool request(const std::string& line);

  pid_t pid_;
  int in_;
  int out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::thread reader_;
};

// The words of a reported line.
std::vector<std::string> words(const std::string& line);

}  // namespace vorlane::test
