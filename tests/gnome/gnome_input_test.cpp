// Input through the injector into a real GNOME compositor: headless mutter, with a fullscreen
// window that reports every pointer and key event it receives, and zenity's GTK entry for text.
#include "platform/linux/gnome/gnome_event_service.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <set>
#include <sstream>
#include <thread>

#include "input/input_injector.hpp"
#include "mutter_desktop.hpp"
#include "platform/linux/gnome/gnome_display_system.hpp"
#include "wayland_input_cases.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;

using test::words;

class GnomeInput : public test::MutterDesktop {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop(0x202020));
    if (IsSkipped()) return;
    service_ = platform::GnomeEventService::create();
    ASSERT_TRUE(service_->working());
    injector_ = std::make_unique<InputInjector>(service_);
    // The window has the keyboard once the session's first key made one.
    window_->lines("focus", 1, 5s);
    window_->clear();
  }
  void TearDown() override {
    injector_.reset();
    service_.reset();
    MutterDesktop::TearDown();
  }

  std::shared_ptr<platform::GnomeEventService> service_;
  std::unique_ptr<InputInjector> injector_;
};

TEST_F(GnomeInput, MovesPlaceThePointer) {
  EXPECT_EQ(service_->mainDisplayBounds(), (InputRect{0, 0, 1920, 1080}));
  test::expectMovesPlaceThePointer(*injector_, *window_);
}

TEST_F(GnomeInput, ClicksDragsAndScrollsArrive) {
  test::expectClicksAndDrags(*injector_, *window_);

  // Pixels in, pixels out; content up is negative on Wayland's vertical axis.
  window_->clear();
  injector_->scroll(0, 30);
  injector_->scroll(-70, 0);
  auto axes = window_->lines("axis", 2);
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_EQ(words(axes[0])[1], "0");
  EXPECT_DOUBLE_EQ(std::stod(words(axes[0])[2]), -30);
  EXPECT_EQ(words(axes[1])[1], "1");
  EXPECT_DOUBLE_EQ(std::stod(words(axes[1])[2]), 70);
}

TEST_F(GnomeInput, KeysAndCommandArriveAsTheKeymapsKeys) {
  window_->clear();
  injector_->pressCharacter("c", Modifiers::command);
  // Up to the release of Control (keycode 29), which follows the key's.
  auto keys = window_->waitFor([](const auto& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("key 29 0"); }) == 1;
  });
  std::vector<std::string> press;
  for (const auto& line : keys)
    if (line.starts_with("key 46 1")) press = words(line);
  ASSERT_GE(press.size(), 6u);
  EXPECT_EQ(press[3], "c");
  EXPECT_EQ(press[5], "ctrl");
  // A character the keymap has goes in as its key, € too; nothing stays held.
  window_->clear();
  injector_->type("a\xe2\x82\xac");
  std::string typed;
  for (const auto& line : window_->lines("key ", 4)) {
    auto w = words(line);
    if (w.size() >= 5 && w[2] == "1") typed += w[4];
    EXPECT_LE(w.size(), 5u) << line;
  }
  EXPECT_EQ(typed, "a\xe2\x82\xac");
}

// zenity's entry, a GTK window on the compositor, printing its text once Return is pressed.
class Zenity {
 public:
  explicit Zenity(const std::string& socket) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
      setenv("GDK_BACKEND", "wayland", 1);
      execlp("zenity", "zenity", "--entry", "--title=vorlane", nullptr);
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Zenity() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // What it printed before it ended, within `limit`.
  std::string output(std::chrono::milliseconds limit) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pollfd fd{out_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[256];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST_F(GnomeInput, TextArrivesInFullWhateverItsCharacters) {
  if (access("/usr/bin/zenity", X_OK) != 0) GTEST_SKIP() << "zenity is not installed";
  Zenity entry(mutter_->socket());
  // The entry has the keyboard once its window is up: the test window then loses it.
  ASSERT_FALSE(window_->lines("blur", 1, 20s).empty()) << "zenity's window did not take the focus";
  const std::string text = "Hi there, \xc3\xa9\xe2\x82\xac A!\xf0\x9f\x98\x80";  // é € 😀
  injector_->type(text);
  injector_->pressKey(SpecialKey::returnKey, Modifiers{});
  EXPECT_EQ(entry.output(10s), text + "\n");
}

TEST_F(GnomeInput, TheFlagsHoldWhileTheSessionWorksAndMutterLeavingEndsThem) {
  auto display = platform::makeGnomeDisplaySystem();
  ASSERT_TRUE(display);
  auto inputAllowed = display->inputAllowed();
  auto captureAllowed = display->captureAllowed();
  EXPECT_TRUE(inputAllowed());
  EXPECT_TRUE(captureAllowed());
  window_.reset();
  mutter_->killMutter();
  // Mutter's name leaves the bus a moment after the process.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (inputAllowed() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(inputAllowed());
  EXPECT_FALSE(captureAllowed());
  // The injector is harmless after that.
  injector_->moveTo(0.5, 0.5);
  injector_->click(MouseButton::left, 1);
  injector_->type("still here");
  injector_->scroll(0, 10);
  EXPECT_FALSE(service_->working());
}

}  // namespace
}  // namespace vorlane
