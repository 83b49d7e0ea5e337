#include "state/permissions.hpp"

#include <gtest/gtest.h>

#include "state_doubles.hpp"

namespace vorlane {
namespace {

TEST(Permissions, RequestsOpenTheSettingsOnlyWhenTheAnswerIsNo) {
  auto service = std::make_shared<test::FakePermissions>();
  Permissions permissions(service);
  service->ax = service->sr = true;
  permissions.requestAccessibility();
  permissions.requestScreenRecording();
  EXPECT_TRUE(service->opened.empty());

  service->ax = service->sr = false;
  permissions.requestAccessibility();
  permissions.requestScreenRecording();
  EXPECT_EQ((std::vector<std::string>{std::string(Permissions::accessibilityUrl),
                                      std::string(Permissions::screenRecordingUrl)}),
            service->opened);
  EXPECT_EQ(service->axRequests, 2);
  EXPECT_EQ(service->srRequests, 2);
}

TEST(Permissions, OpenIgnoresTextThatIsNotAUrl) {
  auto service = std::make_shared<test::FakePermissions>();
  Permissions permissions(service);
  for (const char* text : {"", "not a url", "://missing-scheme", "x y:z"}) permissions.open(text);
  EXPECT_TRUE(service->opened.empty());
  permissions.open("https://example.org/settings");
  EXPECT_EQ(service->opened.size(), 1u);
}

}  // namespace
}  // namespace vorlane
