#include "notify/connect_notices.hpp"

#include "notify/notice_texts.hpp"

namespace vorlane {

std::string printableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7f) {
      out += ' ';
    } else if (byte == 0xc2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      out += ' ';  // U+0080..U+009F
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

ConnectNotices::ConnectNotices(std::shared_ptr<AgentState> state,
                               std::shared_ptr<SettingsStore> settings,
                               std::unique_ptr<DesktopNotifier> notifier)
    : state_(std::move(state)), settings_(std::move(settings)), notifier_(std::move(notifier)) {
  lastClient_ = state_->connectedClient();
  lastAddress_ = state_->connectedClientAddress();
  observer_ = state_->addObserver([this](AgentState::Property property) {
    if (property == AgentState::Property::connectedClient) clientChanged();
  });
}

ConnectNotices::~ConnectNotices() {
  state_->removeObserver(observer_);
}

bool ConnectNotices::enabled() const {
  return settings_->boolean(notifyOnConnectKey).value_or(true);
}

void ConnectNotices::setEnabled(bool on) {
  settings_->setBoolean(notifyOnConnectKey, on);
}

void ConnectNotices::clientChanged() {
  const auto& client = state_->connectedClient();
  const auto& address = state_->connectedClientAddress();
  // Observers hear every set, also of the same value; a takeover passes through "no client".
  if (client == lastClient_ && address == lastAddress_) return;
  lastClient_ = client;
  lastAddress_ = address;
  if (!client || !notifier_ || !enabled()) return;
  std::string body = address.empty() ? std::string(texts::noticeNoAddress)
                                     : std::string(texts::noticeFrom) + address +
                                           std::string(texts::noticeControl);
  notifier_->notify(printableName(*client) + std::string(texts::noticeConnected), std::move(body));
}

}  // namespace vorlane
