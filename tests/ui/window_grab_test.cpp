// The window as a user sees it, at the device pixel ratio this run was given (QT_SCALE_FACTOR):
// grabbed with the pairing code open, then with the browser code, kept as PNGs in the build
// folder, and read back by an independent QR decoder (zbarimg), whose text must be the link each
// code carries. scripts/ui-screenshot takes the README's picture from here.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/pairing_section.hpp"
#include "ui/tray_window.hpp"
#include "ui_rig.hpp"

namespace vorlane {
namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(WindowGrabTest, BothCodesDecodeToTheirLinksAtThisPixelRatio) {
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  const int ratio = factor ? std::atoi(factor) : 1;

  test::UiRig rig;
  rig.addresses = {{"wlp2s0", "192.168.1.20", InterfaceKind::wireless},
                   {"tailscale0", "100.101.102.103"}};
  rig.permissionService->ax = rig.permissionService->sr = true;
  rig.version = VORLANE_VERSION;
  rig.withNotices();  // as the app makes it: with the notices' switch
  ui::TrayWindow window(rig.context(), /*withTray=*/false);
  rig.report(ServerStatus::listening(7878), "Test Phone");
  window.view()->pairing()->toggleButton()->click();

  // The window as shown now, decoded.
  auto grabAndDecode = [&](const std::string& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The whole content, also where this screen is too short to show it unscrolled.
    const QPixmap shot = window.view()->grab();
    EXPECT_EQ(shot.devicePixelRatio(), ratio);
    EXPECT_EQ(shot.width(), ui::MenuView::fixedWidth * ratio);
    const std::string path =
        std::string(VORLANE_ARTIFACTS) + "/" + name + "-x" + std::to_string(ratio) + ".png";
    EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
    return run("zbarimg --quiet --raw '" + path + "' 2>/dev/null");
  };

  const std::string& link = window.view()->pairing()->link();
  ASSERT_FALSE(link.empty());
  EXPECT_EQ(grabAndDecode("menu-window"), link);
  EXPECT_NE(link.find("token=" + rig.state->token()), std::string::npos);

  window.view()->pairing()->webBrowserButton()->click();
  EXPECT_EQ(grabAndDecode("menu-window-browser"),
            "https://192.168.1.20:7878/#token=" + rig.state->token());
}

}  // namespace
}  // namespace vorlane
