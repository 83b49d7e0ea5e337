#include "ui/copied_text.hpp"

namespace vorlane::ui {

void CopiedText::copied(const std::string& text) {
  text_ = text;
  changed_();
  // The check compares texts, not clicks: copying the same text again does not extend it.
  schedule_(clearAfter, [this, text, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || text_ != text) return;
    text_.reset();
    changed_();
  });
}

}  // namespace vorlane::ui
