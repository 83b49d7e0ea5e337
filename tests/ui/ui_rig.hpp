#pragma once

// A real AgentState over doubles at its seams, and a hand-driven clock for the window's
// delayed work, for widget tests under the offscreen platform.

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../notify/notify_doubles.hpp"
#include "../state/state_doubles.hpp"
#include "notify/connect_notices.hpp"
#include "ui/copied_text.hpp"
#include "ui/icons.hpp"
#include "ui/menu_view.hpp"

// Readable failures for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace vorlane::test {

// Tasks scheduled for later run only when the test moves the clock past them.
class ManualClock {
 public:
  ui::ScheduleLater schedule() {
    return [this](std::chrono::milliseconds delay, std::function<void()> task) {
      pending_.push_back({now_ + delay, order_++, std::move(task)});
    };
  }
  void advanceTo(std::chrono::milliseconds when) {
    for (;;) {
      auto due = std::min_element(pending_.begin(), pending_.end(), [](auto& a, auto& b) {
        return std::tie(a.at, a.order) < std::tie(b.at, b.order);
      });
      if (due == pending_.end() || due->at > when) break;
      auto task = std::move(due->task);
      now_ = due->at;
      pending_.erase(due);
      task();
    }
    now_ = when;
  }

 private:
  struct Pending {
    std::chrono::milliseconds at;
    int order;
    std::function<void()> task;
  };
  std::chrono::milliseconds now_{0};
  int order_ = 0;
  std::vector<Pending> pending_;
};

struct UiRig {
  std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
  std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
  std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
  std::unique_ptr<KeepAwake> keepAwake =
      std::make_unique<KeepAwake>(std::make_unique<FakePowerAssertions>());
  std::shared_ptr<FakePermissions> permissionService = std::make_shared<FakePermissions>();
  std::shared_ptr<Permissions> permissions = std::make_shared<Permissions>(permissionService);
  std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
  std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
  std::vector<NetworkAddress> addresses{{"en0", "192.168.1.20"}};
  int addressCalls = 0;
  std::vector<std::string> serverEvents;
  ManualClock clock;
  ui::PermissionHelp permissionHelp;
  std::string version = "1.0.0";
  std::string computerName = "Study";
  int quits = 0;
  std::shared_ptr<ConnectNotices> connectNotices;  // made by withNotices()
  std::shared_ptr<std::vector<Notice>> notices = std::make_shared<std::vector<Notice>>();
  std::shared_ptr<AgentState> state;
  std::shared_ptr<AgentServer> server;         // the app's part: the state holds it weakly
  std::shared_ptr<ConnectionHistory> history;  // set before the state is made to show one

  std::shared_ptr<AgentState> makeState() {
    AgentStateServices s;
    s.mainQueue = queue;
    s.settings = settings;
    s.credentials = credentials;
    s.keepAwake = keepAwake.get();
    s.permissions = permissions;
    s.loginItem = loginItem;
    s.systemLog = log;
    s.currentAddresses = [this] {
      ++addressCalls;
      return addresses;
    };
    s.port = 7878;
    s.history = history;
    state = AgentState::create(std::move(s));
    server = std::make_shared<FakeServer>(state->port(), state, &serverEvents);
    state->start(server);
    return state;
  }

  ui::MenuContext context() {
    if (!state) makeState();
    return {state,        permissions,      permissionHelp,      version,
            computerName, clock.schedule(), [this] { ++quits; }, connectNotices};
  }

  // Notices of connecting clients, recorded, with their switch in the window.
  void withNotices() {
    if (!state) makeState();
    connectNotices = std::make_shared<ConnectNotices>(state, settings,
                                                      std::make_unique<RecordingNotifier>(notices));
  }

  // The listener and the phone as the server would report them.
  void report(ServerStatus status, std::optional<std::string> client = std::nullopt) {
    state->serverStatusChanged(std::move(status));
    state->clientChanged(std::move(client));
    queue->drain();
  }
  void setAddresses(std::vector<NetworkAddress> list) {
    addresses = std::move(list);
    state->refresh();
  }
};

inline QImage rendered(const QIcon& icon) {
  return icon.pixmap(QSize(16, 16)).toImage();
}
inline bool shows(const QAbstractButton& button, ui::Icon which) {
  return rendered(button.icon()) == rendered(ui::icon(which));
}

// The button whose accessible name is `name`, searched in creation order.
template <typename Button = QAbstractButton>
std::vector<Button*> buttonsNamed(const QWidget& root, const QString& name) {
  std::vector<Button*> found;
  for (auto* b : root.findChildren<Button*>())
    if (b->accessibleName() == name) found.push_back(b);
  return found;
}

}  // namespace vorlane::test
