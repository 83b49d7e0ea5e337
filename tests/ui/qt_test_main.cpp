// Runs the Qt tests on the offscreen platform, inside a private session bus, so that nothing
// they start outlives them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (!std::getenv("VORLANE_UI_TEST_BUS") && ::access("/usr/bin/dbus-run-session", X_OK) == 0) {
    ::setenv("VORLANE_UI_TEST_BUS", "1", 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv("/usr/bin/dbus-run-session", args.data());
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
