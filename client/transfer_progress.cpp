#include "transfer_progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "local_terminal.hpp"
#include "printable.hpp"

namespace vorlane::cli {

namespace {

using Clock = std::chrono::steady_clock;

std::size_t terminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

TransferProgress::TransferProgress(std::string name, std::uint64_t total, bool shown)
    : name_(printable(name)), total_(total), shown_(shown), started_(Clock::now()) {}

TransferProgress::TransferProgress(std::string name, std::uint64_t total)
    : TransferProgress(std::move(name), total, isatty(STDERR_FILENO) == 1) {}

TransferProgress::~TransferProgress() {
  finish();
}

std::string TransferProgress::size(std::uint64_t bytes) {
  static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string TransferProgress::line(const std::string& name, std::uint64_t done, std::uint64_t total,
                                   double bytesPerSecond, std::size_t width) {
  const int percent =
      total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total));
  std::string tail = " " + std::to_string(percent) + "% " + size(done) + " / " + size(total);
  if (bytesPerSecond > 0) tail += "  " + size(static_cast<std::uint64_t>(bytesPerSecond)) + "/s";
  // The name gets what is left of a third of the line; the bar fills the rest.
  std::size_t room = width > tail.size() + 4 ? width - tail.size() - 1 : 0;
  std::string shownName = name.substr(0, std::min(name.size(), room / 3));
  std::size_t barWidth = room > shownName.size() + 3 ? room - shownName.size() - 3 : 0;
  std::size_t filled = total == 0 ? barWidth : static_cast<std::size_t>(barWidth * percent / 100);
  std::string bar = shownName + " [" + std::string(filled, '#') +
                    std::string(barWidth - filled, '-') + "]" + tail;
  return bar.substr(0, width > 0 ? width - 1 : 0);
}

void TransferProgress::update(std::uint64_t done) {
  done_ = done;
  draw(done_ >= total_);
}

void TransferProgress::draw(bool force) {
  if (!shown_) return;
  auto now = Clock::now();
  if (!force && drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  drawn_ = true;
  double seconds = std::chrono::duration<double>(now - started_).count();
  double rate = seconds > 0.2 ? static_cast<double>(done_) / seconds : 0;
  std::string text = "\r" + line(name_, done_, total_, rate, terminalWidth()) + "\033[K";
  writeFully(STDERR_FILENO, text.data(), text.size());
}

void TransferProgress::finish() {
  if (!drawn_) return;
  drawn_ = false;
  static constexpr char clear[] = "\r\033[K";
  writeFully(STDERR_FILENO, clear, sizeof clear - 1);
}

}  // namespace vorlane::cli
