#pragma once

// The desktop's notifications: a short message the user sees whatever window is open or hidden.

#include <string>

namespace vorlane {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Returns at once; shown where the desktop runs a notification service, else dropped.
  virtual void notify(std::string summary, std::string body) = 0;
};

}  // namespace vorlane
