#pragma once

// The copy buttons' shared feedback: the text copied last, cleared 1.2 s after its copy unless
// another copy replaced it. Only one text is ever "copied", so a second copy moves the checkmark.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlane::ui {

// Runs `task` once on the main thread after `delay`; the seam tests drive by hand.
using ScheduleLater = std::function<void(std::chrono::milliseconds delay, std::function<void()>)>;

class CopiedText {
 public:
  static constexpr std::chrono::milliseconds clearAfter{1200};

  CopiedText(ScheduleLater schedule, std::function<void()> changed)
      : schedule_(std::move(schedule)), changed_(std::move(changed)) {}

  const std::optional<std::string>& text() const { return text_; }
  bool is(const std::string& text) const { return text_ == text; }

  // Marks `text` copied and schedules the check that clears it if it is still the one copied.
  void copied(const std::string& text);

 private:
  ScheduleLater schedule_;
  std::function<void()> changed_;
  std::optional<std::string> text_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vorlane::ui
