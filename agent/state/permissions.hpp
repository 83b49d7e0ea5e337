#pragma once

// The two privacy permissions the agent needs: Accessibility (synthetic input) and Screen
// Recording (capture). Queries never prompt and may be made from any thread; the requests and
// open() run on the main thread.

#include <memory>
#include <string_view>

namespace vorlane {

// The platform's answers and its way of opening a settings page.
class PermissionService {
 public:
  virtual ~PermissionService() = default;
  virtual bool accessibilityTrusted() = 0;
  virtual bool screenCaptureAllowed() = 0;
  // Asks, prompting where the platform can; the answer.
  virtual bool requestAccessibility() = 0;
  virtual bool requestScreenRecording() = 0;
  // Hands a URL that has already been checked to the desktop; the result is not reported.
  virtual void openUrl(std::string_view url) = 0;
};

class Permissions {
 public:
  static constexpr std::string_view accessibilityUrl =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  static constexpr std::string_view screenRecordingUrl =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

  explicit Permissions(std::shared_ptr<PermissionService> service) : service_(std::move(service)) {}

  bool accessibilityTrusted() const { return service_->accessibilityTrusted(); }
  bool screenCaptureAllowed() const { return service_->screenCaptureAllowed(); }

  // Text that is not an absolute URL opens nothing.
  void open(std::string_view text);
  void requestAccessibility();
  void requestScreenRecording();

 private:
  std::shared_ptr<PermissionService> service_;
};

}  // namespace vorlane
