#include "ui/menu_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include "ui/pairing_section.hpp"
#include "ui/status_rows.hpp"
#include "ui/tray_window.hpp"
#include "ui_rig.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;
using ui::Icon;
using ui::StatusColor;

std::vector<QString> labelTexts(const QWidget& row) {
  std::vector<QString> texts;
  for (auto* l : row.findChildren<QLabel*>()) texts.push_back(l->text());
  return texts;
}

QToolButton* tokenCopyButton(const ui::MenuView& view) {
  // The address rows hold the other copy buttons.
  for (auto* b : test::buttonsNamed<QToolButton>(view, "Copy"))
    if (b->parentWidget() == &view) return b;
  return nullptr;
}

TEST(MenuViewTest, HeaderAndTrayFollowTheListenerAndThePhone) {
  struct Case {
    ServerStatus status;
    std::optional<std::string> client;
    QString text;
    StatusColor color;
  };
  const Case cases[] = {
      {ServerStatus::starting(), std::nullopt, QString::fromUtf8("Starting\u2026"),
       StatusColor::gray},
      {ServerStatus::starting(), "Test Phone", QString::fromUtf8("Starting\u2026"),
       StatusColor::gray},
      {ServerStatus::listening(7878), std::nullopt, "Waiting for phone on port 7878",
       StatusColor::orange},
      {ServerStatus::listening(7878), "Test Phone", "Connected: Test Phone", StatusColor::green},
      {ServerStatus::failed("Address already in use"), "Test Phone",
       "Server error: Address already in use", StatusColor::red},
  };
  test::UiRig rig;
  ui::TrayWindow window(rig.context(), /*withTray=*/true);
  auto* header = window.view()->header();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    rig.report(c.status, c.client);
    EXPECT_EQ(header->statusText(), c.text);
    EXPECT_EQ(header->dotColor(), c.color);
    EXPECT_EQ(header->accessibleName(), "Vorlane Agent, " + c.text);
    EXPECT_EQ(window.trayIcon()->toolTip(), c.text);
    EXPECT_EQ(test::rendered(window.trayIcon()->icon()),
              test::rendered(ui::icon(c.client ? Icon::trayConnected : Icon::trayIdle)));
  }
}

TEST(MenuViewTest, HiddenTokenIsSixteenBulletsAndCopyCopiesTheRealToken) {
  test::UiRig rig;
  ui::MenuView view(rig.context());
  view.show();
  const QString token = QString::fromStdString(rig.state->token());
  ASSERT_EQ(token.size(), 32);
  EXPECT_EQ(view.tokenText()->text(), QString(16, QChar(0x2022)));

  tokenCopyButton(view)->click();
  EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), token);

  auto toggle = test::buttonsNamed(view, "Show token");
  ASSERT_EQ(toggle.size(), 1u);
  toggle[0]->click();
  EXPECT_EQ(toggle[0]->accessibleName(), "Hide token");
  EXPECT_TRUE(test::shows(*toggle[0], Icon::hideToken));
  // Shown whole, or cut in the middle where it does not fit.
  const QString shown = view.tokenText()->text();
  const QStringList ends = shown.split(QChar(0x2026));
  EXPECT_TRUE(shown == token || (ends.size() == 2 && token.startsWith(ends[0]) &&
                                 token.endsWith(ends[1]) && !ends[0].isEmpty()))
      << shown.toStdString();
  toggle[0]->click();
  EXPECT_EQ(toggle[0]->accessibleName(), "Show token");
  EXPECT_EQ(view.tokenText()->text(), QString(16, QChar(0x2022)));
}

TEST(MenuViewTest, RegenerateMakesANewTokenAtOnceAndClosesTheCode) {
  test::UiRig rig;
  ui::MenuView view(rig.context());
  view.pairing()->toggleButton()->click();
  ASSERT_TRUE(view.pairing()->shown());
  const std::string before = rig.state->token();
  const std::string fingerprintBefore = rig.state->certificate().fingerprint;
  auto regenerate = test::buttonsNamed(view, "Regenerate token");
  ASSERT_EQ(regenerate.size(), 1u);
  EXPECT_EQ(regenerate[0]->toolTip(),
            "Make a new token and encryption certificate (disconnects the phone)");
  regenerate[0]->click();
  EXPECT_NE(rig.state->token(), before);
  EXPECT_EQ(rig.credentials->values["token"], rig.state->token());
  EXPECT_NE(rig.state->certificate().fingerprint, fingerprintBefore);
  EXPECT_NE(view.pairing()->link().find("fp=" + rig.state->certificate().fingerprint),
            std::string::npos);
  EXPECT_EQ(rig.serverEvents.back(), "disconnectAll");
  EXPECT_FALSE(view.pairing()->shown());
  tokenCopyButton(view)->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), rig.state->token());
}

// Only one text is ever "copied"; each copy schedules a check that compares texts, not clicks.
TEST(MenuViewTest, CheckmarkClearsTwelveHundredMillisecondsAfterTheCopyOfItsText) {
  struct Step {
    std::chrono::milliseconds at;
    const char* click;  // "address", "token" or null: just look
    bool addressChecked, tokenChecked;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"same text twice, 1.0 s apart",
       {{0ms, "address", true, false},
        {1000ms, "address", true, false},
        {1199ms, nullptr, true, false},
        {1200ms, nullptr, false, false},
        {2300ms, nullptr, false, false}}},
      {"address, then the token within 1.2 s",
       {{0ms, "address", true, false},
        {500ms, "token", false, true},
        {1200ms, nullptr, false, true},
        {1699ms, nullptr, false, true},
        {1700ms, nullptr, false, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UiRig rig;
    ui::MenuView view(rig.context());
    ASSERT_EQ(view.addressRows().size(), 1u);
    auto* address = view.addressRows()[0]->findChild<QToolButton*>();
    auto* token = tokenCopyButton(view);
    for (const auto& step : c.steps) {
      rig.clock.advanceTo(step.at);
      if (step.click) (std::string(step.click) == "token" ? token : address)->click();
      SCOPED_TRACE(step.at.count());
      EXPECT_EQ(test::shows(*address, Icon::copied), step.addressChecked);
      EXPECT_EQ(test::shows(*token, Icon::copied), step.tokenChecked);
      EXPECT_EQ(test::shows(*address, Icon::copy), !step.addressChecked);
    }
  }
}

TEST(MenuViewTest, BrowserLinkCopyCopiesTheLinkAndShowsTheCheckmarkLikeTheOthers) {
  test::UiRig rig;
  rig.addresses = {{"wlp2s0", "192.168.1.20", InterfaceKind::wireless},
                   {"tailscale0", "100.101.102.103"}};
  ui::MenuView view(rig.context());
  view.show();
  auto* pairing = view.pairing();
  pairing->toggleButton()->click();
  pairing->webBrowserButton()->click();
  // The encrypted link first, then the plain one.
  auto copies = test::buttonsNamed<QToolButton>(*pairing, "Copy");
  ASSERT_EQ(copies.size(), 2u);
  copies[1]->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "http://192.168.1.20:7878/#token=" + rig.state->token());
  auto* copy = copies[0];
  EXPECT_TRUE(copy->isVisible());
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "https://192.168.1.20:7878/#token=" + rig.state->token());
  EXPECT_TRUE(test::shows(*copy, Icon::copied));
  rig.clock.advanceTo(1199ms);
  EXPECT_TRUE(test::shows(*copy, Icon::copied));
  // Copying the token takes the one checkmark.
  tokenCopyButton(view)->click();
  EXPECT_TRUE(test::shows(*copy, Icon::copy));
  EXPECT_TRUE(test::shows(*tokenCopyButton(view), Icon::copied));

  // A new token closes the code; the reopened one copies the new link.
  const std::string before = QApplication::clipboard()->text().toStdString();
  test::buttonsNamed(view, "Regenerate token")[0]->click();
  EXPECT_FALSE(copy->isVisible());
  pairing->toggleButton()->click();
  ASSERT_TRUE(copy->isVisible());
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "https://192.168.1.20:7878/#token=" + rig.state->token());
  EXPECT_NE(QApplication::clipboard()->text().toStdString(), before);
}

TEST(MenuViewTest, AddressRowsShowIpAndLabelAndCopyTheIp) {
  test::UiRig rig;
  rig.addresses = {{"wlp2s0", "192.168.1.20", InterfaceKind::wireless},
                   {"enp3s0", "10.0.0.2", InterfaceKind::wired},
                   {"tailscale0", "100.101.102.103", InterfaceKind::other},
                   {"docker0", "172.17.0.1", InterfaceKind::containerHost}};
  ui::MenuView view(rig.context());
  const std::vector<std::vector<QString>> expected = {{"192.168.1.20", "Wi-Fi"},
                                                      {"10.0.0.2", "Ethernet"},
                                                      {"100.101.102.103", "Tailscale"},
                                                      {"172.17.0.1", "docker0"}};
  auto rows = view.addressRows();
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(labelTexts(*rows[i]), expected[i]);
  EXPECT_FALSE(view.noNetworkText()->isVisibleTo(&view));

  rows[1]->findChild<QToolButton*>()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "10.0.0.2");

  rig.setAddresses({});
  EXPECT_TRUE(view.addressRows().empty());
  EXPECT_TRUE(view.noNetworkText()->isVisibleTo(&view));
  EXPECT_FALSE(view.pairing()->toggleButton()->isEnabled());
}

TEST(MenuViewTest, PermissionRowsOfferGrantOnlyWhereItCanHelp) {
  struct Case {
    const char* name;
    bool granted;
    bool canGrant;
    std::string reason;
    QString detail;
    bool grantShown;
  };
  const Case cases[] = {
      {"granted", true, true, "XTest missing", "Mouse & keyboard", false},
      {"missing, nothing to open (X11)", false, false, "XTest missing", "XTest missing", false},
      {"missing, no reason known", false, false, "", "Mouse & keyboard", false},
      {"missing, can be granted", false, true, "", "Mouse & keyboard", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UiRig rig;
    rig.permissionService->ax = rig.permissionService->sr = c.granted;
    rig.permissionHelp = {c.canGrant, [&] { return c.reason; }, [] { return "No display"; }};
    ui::MenuView view(rig.context());
    view.show();
    auto* row = view.accessibilityRow();
    EXPECT_EQ(row->granted(), c.granted);
    EXPECT_EQ(row->detail(), c.detail);
    EXPECT_EQ(row->grantButton() != nullptr, c.grantShown);
    EXPECT_EQ(row->accessibleName(),
              QString("Accessibility, ") + c.detail + (c.granted ? ", granted" : ", not granted"));
    EXPECT_EQ(view.screenRecordingRow()->detail(), c.granted ? "See the screen" : "No display");
    if (c.grantShown) {
      row->grantButton()->click();
      EXPECT_EQ(rig.permissionService->axRequests, 1);
      EXPECT_EQ(rig.permissionService->opened.size(), 1u);
    }
  }
}

TEST(MenuViewTest, PermissionRowsFollowTheRefresh) {
  test::UiRig rig;
  ui::MenuView view(rig.context());
  EXPECT_FALSE(view.screenRecordingRow()->granted());
  rig.permissionService->sr = true;
  rig.state->refresh();
  EXPECT_TRUE(view.screenRecordingRow()->granted());
  EXPECT_EQ(view.screenRecordingRow()->detail(), "See the screen");
}

TEST(MenuViewTest, SwitchesWriteTheStateAndShowWhatItBecame) {
  test::UiRig rig;
  rig.loginItem->error = "no autostart folder";
  ui::MenuView view(rig.context());
  view.keepAwakeSwitch()->click();
  EXPECT_TRUE(rig.state->keepAwake());
  EXPECT_EQ(rig.settings->booleans["keepAwake"], true);
  EXPECT_EQ(rig.serverEvents.back(), "broadcast");

  view.launchAtLoginSwitch()->click();
  EXPECT_FALSE(view.launchAtLoginSwitch()->isChecked());
  EXPECT_EQ(rig.log->lines.size(), 1u);
  rig.loginItem->error.reset();
  view.launchAtLoginSwitch()->click();
  EXPECT_TRUE(view.launchAtLoginSwitch()->isChecked());
  EXPECT_TRUE(rig.loginItem->on);
}

TEST(MenuViewTest, TheNoticeSwitchIsStoredAndSilencesTheNextConnection) {
  test::UiRig rig;
  rig.withNotices();
  ui::MenuView view(rig.context());
  ASSERT_NE(view.notifySwitch(), nullptr);
  EXPECT_TRUE(view.notifySwitch()->isChecked());
  rig.report(ServerStatus::listening(7878), "Phone A");
  EXPECT_EQ(rig.notices->size(), 1u);

  view.notifySwitch()->click();
  EXPECT_FALSE(view.notifySwitch()->isChecked());
  EXPECT_EQ(rig.settings->booleans["notifyOnConnect"], false);
  rig.report(ServerStatus::listening(7878));
  rig.report(ServerStatus::listening(7878), "Phone B");
  EXPECT_EQ(rig.notices->size(), 1u);

  // A window made later shows what was stored.
  ui::MenuView again(rig.context());
  EXPECT_FALSE(again.notifySwitch()->isChecked());
  // Without notices to switch there is no switch.
  test::UiRig bare;
  ui::MenuView plain(bare.context());
  EXPECT_EQ(plain.notifySwitch(), nullptr);
}

TEST(MenuViewTest, FooterShowsVersionAndQuits) {
  for (const std::string version : {"1.0.0", ""}) {
    test::UiRig rig;
    rig.version = version;
    ui::MenuView view(rig.context());
    EXPECT_EQ(view.versionText()->text(), QString::fromStdString("v" + version));
    EXPECT_EQ(view.quitButton()->text(), "Quit Vorlane");
    EXPECT_EQ(view.quitButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    view.quitButton()->click();
    EXPECT_EQ(rig.quits, 1);
  }
}

TEST(MenuViewTest, ShowingTheWindowRefreshesAtOnce) {
  test::UiRig rig;
  ui::MenuView view(rig.context());
  const int before = rig.addressCalls;
  view.show();
  EXPECT_EQ(rig.addressCalls, before + 1);
  view.hide();
  view.show();
  EXPECT_EQ(rig.addressCalls, before + 2);
}

TEST(TrayWindowTest, FallbackWindowIsTitledAndClosingOnlyHidesIt) {
  test::UiRig rig;
  ui::TrayWindow window(rig.context(), /*withTray=*/false);
  EXPECT_EQ(window.trayIcon(), nullptr);
  EXPECT_TRUE(window.window()->isVisible());
  EXPECT_EQ(window.window()->windowTitle(), "Vorlane Agent");
  window.window()->close();
  EXPECT_FALSE(window.window()->isVisible());
  window.showWindow();
  EXPECT_TRUE(window.window()->isVisible());
}

TEST(TrayWindowTest, ActivationTogglesThePopup) {
  test::UiRig rig;
  ui::TrayWindow window(rig.context(), /*withTray=*/true);
  EXPECT_FALSE(window.window()->isVisible());
  EXPECT_TRUE(window.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
  window.toggle();
  EXPECT_TRUE(window.window()->isVisible());
  window.toggle();
  EXPECT_FALSE(window.window()->isVisible());
  window.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
  QTest::keyClick(window.window(), Qt::Key_Escape);
  EXPECT_FALSE(window.window()->isVisible());
}

TEST(TrayWindowTest, ThePopupClosesWhenTheUserTurnsAwayNotWhenAnotherWindowOfOursIsActivated) {
  test::UiRig rig;
  ui::TrayWindow window(rig.context(), /*withTray=*/true);
  // As the status area's icon window is when an XEMBED tray passes it focus.
  QWidget icon;
  icon.show();
  window.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
  icon.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&icon));
  EXPECT_TRUE(window.window()->isVisible());

  window.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
  QApplication::setActiveWindow(nullptr);  // another program's window took the focus
  EXPECT_FALSE(window.window()->isVisible());
}

}  // namespace
}  // namespace vorlane
