// The tray window's recent connections: the newest five as the server reports them, and a
// client's name shown as plain text.

#include "ui/history_list.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>

#include "ui/tray_window.hpp"
#include "ui_rig.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;

struct MemoryHistoryFile final : HistoryFile {
  std::optional<std::string> text;
  std::optional<std::string> read(std::string&) override { return text; }
  std::string write(std::string_view t) override {
    text = std::string(t);
    return {};
  }
};

std::vector<QString> labelTexts(const QWidget& widget) {
  std::vector<QString> texts;
  for (auto* l : widget.findChildren<QLabel*>())
    if (l->isVisibleTo(&widget)) texts.push_back(l->text());
  return texts;
}

TEST(HistoryListTest, ShowsTheNewestFiveAsTheServerReportsThem) {
  test::UiRig rig;
  rig.history = std::make_shared<ConnectionHistory>(std::make_shared<MemoryHistoryFile>());
  ui::TrayWindow window(rig.context(), /*withTray=*/false);
  // By name: without Q_OBJECT, findChild<HistoryList*> would take any widget.
  auto* list = window.view()->findChild<QWidget*>(ui::HistoryList::widgetName);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(labelTexts(*list),
            (std::vector<QString>{"Recent connections", "No phone has connected yet"}));

  // As the server reports connections: the record, then the client change it comes with.
  const auto start = std::chrono::system_clock::now() - 1h;
  const std::vector<std::string> names = {"Phone 1", "Phone 2", "Phone 3",         "Phone 4",
                                          "Phone 5", "Tablet",  "Bad\x1b]0;name\a"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto at = start + i * 5min;
    rig.state->connectionBegan(i + 1, {.clientName = names[i],
                                       .address = "192.168.1.3" + std::to_string(i),
                                       .startedAt = at,
                                       .encrypted = i == 5});
    rig.state->clientChanged(names[i], "192.168.1.3" + std::to_string(i));
    if (i + 1 < names.size()) {
      rig.state->connectionEnded(i + 1, at + 90s);
      rig.state->clientChanged(std::nullopt, {});
    }
    rig.queue->drain();
  }

  QCoreApplication::processEvents();  // rows added to a shown window are shown when queued
  const auto texts = labelTexts(*list);
  ASSERT_EQ(texts.size(), 1u + 2 * ui::HistoryList::shown);
  EXPECT_EQ(texts[1], "Bad ]0;name ") << "controls are shown as spaces";
  EXPECT_TRUE(texts[2].contains(" \u00b7 connected \u00b7 192.168.1.36 \u00b7 plain"))
      << texts[2].toStdString();
  EXPECT_EQ(texts[3], "Tablet");
  EXPECT_TRUE(texts[4].endsWith(" \u00b7 1 min \u00b7 192.168.1.35 \u00b7 encrypted"))
      << texts[4].toStdString();
  EXPECT_EQ(texts[9], "Phone 3");  // the oldest two are not shown

  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  window.view()->grab().save(QString(VORLANE_ARTIFACTS) + "/menu-window-history.png", "PNG");
}

}  // namespace
}  // namespace vorlane
