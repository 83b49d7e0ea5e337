#include "ui/pairing_section.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "ui/qr_code_image.hpp"
#include "ui_rig.hpp"
#include "vorlane/pairing_link.hpp"

namespace vorlane {
namespace {

using Addresses = std::vector<NetworkAddress>;

struct Section {
  test::UiRig rig;
  std::unique_ptr<ui::PairingSection> section;

  explicit Section(std::vector<NetworkAddress> addresses, std::string name = "Study") {
    rig.addresses = std::move(addresses);
    rig.makeState();
    // The window's copy buttons are the menu view's; here a plain button stands in.
    section = std::make_unique<ui::PairingSection>(
        rig.state, std::move(name),
        [](std::function<std::string()>, QWidget* parent) { return new QToolButton(parent); });
    section->show();
  }
  void open() {
    ASSERT_EQ(section->toggleButton()->text(), "Show QR");
    section->toggleButton()->click();
  }
  bool codeVisible() const { return section->code()->isVisibleTo(section.get()); }
  bool browserCodeVisible() const { return section->browserCode()->isVisibleTo(section.get()); }
  // The browser link as the user reads it, or "" while it is not on screen.
  std::string browserLinkShown() const {
    auto* text = section->browserLinkText();
    return text->isVisibleTo(section.get()) ? text->text().toStdString() : std::string();
  }
  // The notes as shown, in order, with the warnings that are visible.
  std::vector<QString> notes() const {
    if (!codeVisible()) return {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    std::vector<std::pair<int, QString>> placed;
    for (auto* l : section->code()->parentWidget()->findChildren<QLabel*>())
      if (l->isVisibleTo(section.get()))
        placed.emplace_back(l->mapTo(section.get(), QPoint(0, 0)).y(), l->text());
    std::sort(placed.begin(), placed.end());
    std::vector<QString> lines;
    for (auto& [y, text] : placed) lines.push_back(text);
    return lines;
  }
  PairingLink link() const {
    auto parsed = PairingLink::fromString(section->link());
    EXPECT_TRUE(parsed) << section->link();
    return parsed ? *parsed : PairingLink(std::vector<std::string>{}, 0, "");
  }
};

const QString tries = "The phone tries, in order:";
const QString homeOnly =
    "Home network only. Install Tailscale on this computer and the phone to connect from "
    "anywhere, then show this code again.";
const QString tokenWarning = "Contains your token: don't share a screenshot of it.";

TEST(PairingSectionTest, NotesListTheHostsInOrderAndWarnWithoutTailscale) {
  struct Case {
    const char* name;
    std::vector<NetworkAddress> addresses;
    std::vector<QString> notes;
    std::vector<std::string> hosts;
  };
  std::vector<NetworkAddress> eight;
  for (int i = 0; i < 7; ++i)
    eight.push_back({"eth" + std::to_string(i), "10.0.0." + std::to_string(i + 1)});
  eight.push_back({"tailscale0", "100.101.102.103"});
  const Case cases[] = {
      {"LAN and Tailscale",
       {{"wlp2s0", "192.168.1.20", InterfaceKind::wireless}, {"utun3", "100.101.102.103"}},
       {tries, QString::fromUtf8("1. 192.168.1.20 \u00b7 Wi-Fi"),
        QString::fromUtf8("2. 100.101.102.103 \u00b7 Tailscale"), tokenWarning},
       {"192.168.1.20", "100.101.102.103"}},
      {"LAN only",
       {{"enp3s0", "192.168.1.20", InterfaceKind::wired}},
       {tries, QString::fromUtf8("1. 192.168.1.20 \u00b7 Ethernet"), homeOnly, tokenWarning},
       {"192.168.1.20"}},
      {"eight addresses: the first six only, the Tailscale one left out",
       eight,
       {tries, QString::fromUtf8("1. 10.0.0.1 \u00b7 eth0"),
        QString::fromUtf8("2. 10.0.0.2 \u00b7 eth1"), QString::fromUtf8("3. 10.0.0.3 \u00b7 eth2"),
        QString::fromUtf8("4. 10.0.0.4 \u00b7 eth3"), QString::fromUtf8("5. 10.0.0.5 \u00b7 eth4"),
        QString::fromUtf8("6. 10.0.0.6 \u00b7 eth5"), homeOnly, tokenWarning},
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Section s(c.addresses);
    EXPECT_FALSE(s.codeVisible());
    s.open();
    EXPECT_TRUE(s.codeVisible());
    EXPECT_EQ(s.section->toggleButton()->text(), "Hide");
    EXPECT_EQ(s.notes(), c.notes);
    const auto link = s.link();
    EXPECT_EQ(link.hosts, c.hosts);
    EXPECT_EQ(link.port, 7878);
    EXPECT_EQ(link.token, s.rig.state->token());
    EXPECT_EQ(link.name, std::optional<std::string>("Study"));
    EXPECT_TRUE(s.section->code()->hasCode());
    EXPECT_EQ(s.section->code()->accessibleName(), "Pairing QR code");
  }
}

TEST(PairingSectionTest, RegeneratingTheTokenClosesTheCode) {
  Section s(Addresses{{"en0", "192.168.1.20"}});
  s.open();
  const auto oldToken = s.link().token;
  s.rig.state->regenerateToken();
  EXPECT_FALSE(s.section->shown());
  EXPECT_FALSE(s.codeVisible());
  EXPECT_EQ(s.section->toggleButton()->text(), "Show QR");
  s.open();
  EXPECT_NE(s.link().token, oldToken);
  EXPECT_EQ(s.link().token, s.rig.state->token());
  // A refresh sets the token property's neighbours, never closes the code by itself.
  s.rig.state->refresh();
  EXPECT_TRUE(s.codeVisible());
}

TEST(PairingSectionTest, BrowserPageOffersTheEncryptedLinkAndThePlainOne) {
  Section s(Addresses{{"enp3s0", "10.0.0.2", InterfaceKind::wired}});
  s.open();
  s.section->webBrowserButton()->click();
  const std::string token = s.rig.state->token();
  EXPECT_EQ(s.section->secureBrowserLink(), "https://10.0.0.2:7878/#token=" + token);
  EXPECT_EQ(s.section->secureBrowserLinkText()->text().toStdString(),
            s.section->secureBrowserLink());
  EXPECT_EQ(s.browserLinkShown(), "http://10.0.0.2:7878/#token=" + token);
  // The app's link pins the certificate the https one is served with.
  EXPECT_EQ(s.link().fingerprint, s.rig.state->certificate().fingerprint);
  s.rig.state->regenerateCertificate();
  EXPECT_EQ(s.link().fingerprint, s.rig.state->certificate().fingerprint);
  s.section->phoneAppButton()->click();
  EXPECT_EQ(s.section->secureBrowserLinkText()->text(), "");
}

TEST(PairingSectionTest, BrowserCodeCarriesTheFirstAddressPortAndToken) {
  Section s(Addresses{{"wlp2s0", "192.168.1.20", InterfaceKind::wireless},
                      {"tailscale0", "100.101.102.103"}});
  const std::string expected = "http://192.168.1.20:7878/#token=" + s.rig.state->token();
  EXPECT_EQ(s.section->browserLink(), expected);
  // Closed, the link is nowhere on screen.
  EXPECT_EQ(s.browserLinkShown(), "");
  s.open();
  EXPECT_EQ(s.section->phoneAppButton()->text(), "Phone app");
  EXPECT_EQ(s.section->webBrowserButton()->text(), "Web browser");
  EXPECT_TRUE(s.section->phoneAppButton()->isChecked());
  EXPECT_EQ(s.browserLinkShown(), "");
  EXPECT_FALSE(s.browserCodeVisible());

  s.section->webBrowserButton()->click();
  EXPECT_TRUE(s.section->browserChosen());
  EXPECT_TRUE(s.browserCodeVisible());
  EXPECT_FALSE(s.codeVisible());
  EXPECT_TRUE(s.section->browserCode()->hasCode());
  EXPECT_EQ(s.section->browserCode()->accessibleName(), "Browser QR code");
  EXPECT_EQ(s.browserLinkShown(), expected);

  // A new first address moves the link; a new token closes it, and the reopened one has it.
  s.rig.setAddresses({{"enp3s0", "10.0.0.2", InterfaceKind::wired}});
  EXPECT_EQ(s.browserLinkShown(), "http://10.0.0.2:7878/#token=" + s.rig.state->token());
  const std::string before = s.section->browserLink();
  s.rig.state->regenerateToken();
  EXPECT_FALSE(s.browserCodeVisible());
  EXPECT_EQ(s.browserLinkShown(), "");
  EXPECT_NE(s.section->browserLink(), before);
  s.open();
  EXPECT_EQ(s.browserLinkShown(), "http://10.0.0.2:7878/#token=" + s.rig.state->token());

  s.section->phoneAppButton()->click();
  EXPECT_TRUE(s.codeVisible());
  EXPECT_FALSE(s.browserCodeVisible());
  EXPECT_EQ(s.browserLinkShown(), "");
}

TEST(PairingSectionTest, WithoutAddressesTheButtonIsDisabledAndTheCodeWaits) {
  Section s(Addresses{{"en0", "192.168.1.20"}});
  s.open();
  s.rig.setAddresses({});
  EXPECT_FALSE(s.codeVisible());
  EXPECT_FALSE(s.section->toggleButton()->isEnabled());
  EXPECT_EQ(s.section->toggleButton()->text(), "Hide");
  EXPECT_TRUE(s.section->shown());
  // The code comes back by itself with an address, carrying the new one.
  s.rig.setAddresses({{"wlan0", "192.168.1.30"}});
  EXPECT_TRUE(s.codeVisible());
  EXPECT_EQ(s.link().hosts, std::vector<std::string>{"192.168.1.30"});

  s.section->webBrowserButton()->click();
  s.rig.setAddresses({});
  EXPECT_FALSE(s.browserCodeVisible());
  EXPECT_EQ(s.browserLinkShown(), "");
  EXPECT_TRUE(s.section->browserLink().empty());

  Section none(Addresses{});
  EXPECT_FALSE(none.section->toggleButton()->isEnabled());
  EXPECT_FALSE(none.codeVisible());
  EXPECT_FALSE(none.browserCodeVisible());
  EXPECT_TRUE(none.section->link().empty());
  EXPECT_TRUE(none.section->browserLink().empty());
}

TEST(PairingSectionTest, NoComputerNameMeansNoNameInTheLink) {
  Section s(Addresses{{"en0", "192.168.1.20"}}, "");
  s.open();
  EXPECT_EQ(s.link().name, std::nullopt);
  EXPECT_TRUE(s.section->code()->hasCode());
}

TEST(QrCodeImageTest, TextTooLongForAnyCodeShowsTheFailureText) {
  EXPECT_TRUE(ui::makeQrCodeImage("vorlane://connect?host=1.2.3.4"));
  EXPECT_FALSE(ui::makeQrCodeImage(std::string(4000, 'a')));
  EXPECT_FALSE(ui::makeQrCodeImage(""));
  ui::QrCodeView view;
  view.setText(std::string(4000, 'a'));
  EXPECT_FALSE(view.hasCode());
  QImage shot = view.grab().toImage();
  // Nothing black: no code was drawn, only the text in a dimmed colour.
  bool anyBlack = false;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) anyBlack = anyBlack || shot.pixel(x, y) == qRgb(0, 0, 0);
  EXPECT_FALSE(anyBlack);
}

}  // namespace
}  // namespace vorlane
