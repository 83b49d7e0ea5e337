#pragma once

// A child process of the agent as Linux gives it: the first steps of the child after fork, and
// the watch that reaps it through a pidfd on the server queue (never waitpid(-1), which would
// steal other children's ends) and hangs up its process group.

#include <sys/ioctl.h>
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlane::platform {

// How a child ended: an exit status, or the signal that killed it; neither when unknown.
struct ChildEnd {
  std::optional<int> status;
  std::optional<int> signal;
};

// The argv or envp of exec for `strings`, null-terminated; valid while `strings` is unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& strings);

// In the child, between fork and exec (async-signal-safe calls only): every signal disposition
// back to default, while the parent's mask (all blocked around fork) still holds.
void resetSignalDispositions();
// In the child: closes every descriptor from `first` up (`maxDescriptor` bounds the fallback
// loop).
void closeDescriptorsFrom(int first, long maxDescriptor);
// In the child, last before exec: unblocks every signal.
void unblockAllSignals();

// Blocks every signal of the calling thread for as long as it lives, so that a child forked
// meanwhile starts with none of the parent's handlers running.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Watches one child through its pidfd and reaps it. Kept alive by its own pending wait, so it
// goes on after its owner is gone until the child has been reaped.
class ChildWatch : public std::enable_shared_from_this<ChildWatch> {
 public:
  // Takes `pidfd`; `grace` is how long a hung-up child has before SIGKILL.
  ChildWatch(boost::asio::io_context& queue, pid_t pid, int pidfd, std::chrono::milliseconds grace);

  void watch(std::function<void(ChildEnd)> onEnd);
  // Hangs the child up the way closing a terminal does: SIGHUP to its process group, SIGKILL
  // after the grace.
  void hangUp();
  // The owner is going away: nobody hears the end any more, but the child is still ended and
  // reaped so that it leaves no zombie.
  void release();
  // `signal` to the child's process group (the child itself until it has one).
  void signalGroup(int signal);
  bool reaped() const { return reaped_; }

 private:
  void doWait();
  void onReadable(const boost::system::error_code& error);

  pid_t pid_;
  boost::asio::posix::stream_descriptor pidfd_;
  boost::asio::steady_timer killTimer_;
  std::chrono::milliseconds grace_;
  bool reaped_ = false;
  bool hungUp_ = false;
  std::function<void(ChildEnd)> onEnd_;
};

// A new pseudo-terminal of `size`: the master, and its slave on a descriptor above 2 (so that
// dup2 onto 0 to 2 never meets itself). Both close on exec. None when the system refuses.
struct PtyPair {
  int master = -1;
  int slave = -1;
};
std::optional<PtyPair> openPty(const winsize& size);

// Bounds the wait for the rest of a gone child's output: a background job that keeps the
// output open must not hold the end back, yet output held back on purpose is never cut off,
// so the grace only counts while output is being read.
class OutputDrainWait {
 public:
  // Output still buffered when a child is reaped arrives within microseconds.
  static constexpr std::chrono::milliseconds grace{500};

  explicit OutputDrainWait(boost::asio::io_context& queue);
  // `expired` once the grace has run out with `held()` false. Both may hold their owner only
  // weakly: neither is called once this wait is gone, even where the timer had already fired.
  void start(std::function<bool()> held, std::function<void()> expired);
  void cancel();
  // The same for an owner whose `held` member says whether output is held and whose `expired`
  // runs when the grace is over; the owner is held weakly.
  template <typename Owner>
  void startFor(const std::shared_ptr<Owner>& owner, bool Owner::*held, void (Owner::*expired)()) {
    std::weak_ptr<Owner> weak = owner;
    start(
        [weak, held] {
          auto self = weak.lock();
          return self && (*self).*held;
        },
        [weak, expired] {
          if (auto self = weak.lock()) ((*self).*expired)();
        });
  }

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

// A pidfd for `pid`, or -1 (kernels before 5.3). glibc 2.36's <sys/pidfd.h> is not usable
// from C++, hence the system call.
int openPidfd(pid_t pid);

}  // namespace vorlane::platform
