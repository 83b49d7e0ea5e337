#include "state/permissions.hpp"

#include <boost/url/parse.hpp>

namespace vorlane {

void Permissions::open(std::string_view text) {
  if (!boost::urls::parse_absolute_uri(text)) return;
  service_->openUrl(text);
}

void Permissions::requestAccessibility() {
  if (!service_->requestAccessibility()) open(accessibilityUrl);
}

void Permissions::requestScreenRecording() {
  if (!service_->requestScreenRecording()) open(screenRecordingUrl);
}

}  // namespace vorlane
