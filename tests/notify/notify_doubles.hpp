#pragma once

// The desktop notifications seam, recorded.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "notify/desktop_notifier.hpp"

namespace vorlane::test {

struct Notice {
  std::string summary;
  std::string body;
  bool operator==(const Notice&) const = default;
};

class RecordingNotifier final : public DesktopNotifier {
 public:
  explicit RecordingNotifier(std::shared_ptr<std::vector<Notice>> seen) : seen_(std::move(seen)) {}
  void notify(std::string summary, std::string body) override {
    seen_->push_back({std::move(summary), std::move(body)});
  }

 private:
  std::shared_ptr<std::vector<Notice>> seen_;
};

}  // namespace vorlane::test
