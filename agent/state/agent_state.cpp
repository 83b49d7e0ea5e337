#include "state/agent_state.hpp"

#include <algorithm>

#include "state/local_texts.hpp"
#include "state/token.hpp"

namespace vorlane {

std::shared_ptr<AgentState> AgentState::create(AgentStateServices services) {
  std::shared_ptr<AgentState> state(new AgentState(std::move(services)));
  state->load();
  return state;
}

AgentState::AgentState(AgentStateServices services) : services_(std::move(services)) {}

AgentState::~AgentState() {
  // The server has gone before the state and told no one of the client it dropped.
  if (services_.history) services_.history->endAll(std::chrono::system_clock::now());
}

void AgentState::load() {
  serverStatus_ = ServerStatus::starting();
  connectedClient_.reset();
  addresses_.clear();
  accessibilityGranted_ = services_.permissions->accessibilityTrusted();
  screenRecordingGranted_ = services_.permissions->screenCaptureAllowed();
  launchAtLogin_ = services_.loginItem->enabled();

  // Served from memory all the same; the user must learn that pairing will not last.
  auto loaded = loadOrMakeToken(*services_.credentials, *services_.settings);
  token_ = std::move(loaded.token);
  tokenNotKept_ = loaded.kept.failure;
  if (tokenNotKept_ && services_.log) services_.log(unsavedTokenMessage(*tokenNotKept_));

  useCertificate(loadOrMakeCertificate(*services_.credentials));

  // The after-set action of keepAwake does not run at start.
  keepAwake_ = services_.settings->boolean(keepAwakeKey).value_or(false);
  services_.keepAwake->setEnabled(keepAwake_);
}

void AgentState::start(std::weak_ptr<AgentServer> server) {
  server_ = std::move(server);
  if (auto served = server_.lock()) {
    served->syncFromState();
    served->start();
  }

  refresh();

  // The timer holds the state weakly; a tick after the state has gone does nothing.
  refreshTimer_ = services_.mainQueue->every(services_.refreshInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock())
      self->services_.mainQueue->post([weak] {
        if (auto later = weak.lock()) later->refresh();
      });
  });
}

int AgentState::addObserver(Observer observer) {
  int id = nextObserverId_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void AgentState::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void AgentState::notify(Property property) {
  // A copy, so an observer may add or remove observers while it runs.
  auto observers = observers_;
  for (auto& [id, observer] : observers) observer(property);
}

void AgentState::refresh() {
  addresses_ = services_.currentAddresses();
  notify(Property::addresses);

  bool ax = services_.permissions->accessibilityTrusted();
  bool sr = services_.permissions->screenCaptureAllowed();
  if (ax != accessibilityGranted_ || sr != screenRecordingGranted_) {
    accessibilityGranted_ = ax;
    notify(Property::accessibilityGranted);
    screenRecordingGranted_ = sr;
    notify(Property::screenRecordingGranted);
    if (auto server = server_.lock()) server->broadcastStatus();
  }

  launchAtLogin_ = services_.loginItem->enabled();
  notify(Property::launchAtLogin);
}

void AgentState::setKeepAwake(bool on) {
  keepAwake_ = on;
  notify(Property::keepAwake);
  services_.settings->setBoolean(keepAwakeKey, on);
  services_.keepAwake->setEnabled(on);
  if (auto server = server_.lock()) server->broadcastStatus();
}

void AgentState::regenerateToken() {
  token_ = makeToken();
  tokenNotKept_ = services_.credentials->write(tokenKey, token_).failure;
  notify(Property::token);
  if (tokenNotKept_ && services_.log) services_.log(unsavedTokenMessage(*tokenNotKept_));
  if (auto server = server_.lock()) server->disconnectAll();
}

void AgentState::useCertificate(LoadedCertificate loaded) {
  certificate_ = std::move(loaded.certificate);
  certificateNotKept_ = loaded.kept.failure;
  if (certificateNotKept_ && services_.log)
    services_.log(unsavedCertificateMessage(*certificateNotKept_));
  if (services_.useCertificate) services_.useCertificate(certificate_);
}

void AgentState::regenerateCertificate() {
  LoadedCertificate made{makeCertificate(), {}};
  made.kept = services_.credentials->write(certificateKey, toStored(made.certificate));
  useCertificate(std::move(made));
  notify(Property::certificate);
}

void AgentState::setLaunchAtLogin(bool on) {
  if (auto error = services_.loginItem->setEnabled(on))
    services_.systemLog->write(std::string(texts::launchAtLoginFailed) + *error);
  launchAtLogin_ = services_.loginItem->enabled();
  notify(Property::launchAtLogin);
}

void AgentState::setServerStatus(ServerStatus status) {
  serverStatus_ = std::move(status);
  notify(Property::serverStatus);
}

void AgentState::setConnectedClient(std::optional<std::string> name, std::string address) {
  connectedClient_ = std::move(name);
  connectedClientAddress_ = std::move(address);
  notify(Property::connectedClient);
}

void AgentState::serverStatusChanged(ServerStatus status) {
  services_.mainQueue->post([weak = weak_from_this(), status = std::move(status)]() mutable {
    if (auto self = weak.lock()) self->setServerStatus(std::move(status));
  });
}

void AgentState::clientChanged(std::optional<std::string> name, std::string address) {
  services_.mainQueue->post(
      [weak = weak_from_this(), name = std::move(name), address = std::move(address)]() mutable {
        if (auto self = weak.lock()) self->setConnectedClient(std::move(name), std::move(address));
      });
}

void AgentState::connectionBegan(std::uint64_t id, ConnectionRecord record) {
  services_.mainQueue->post([weak = weak_from_this(), id, record = std::move(record)]() mutable {
    auto self = weak.lock();
    if (self && self->services_.history) self->services_.history->began(id, std::move(record));
  });
}

void AgentState::connectionEnded(std::uint64_t id, std::chrono::system_clock::time_point at) {
  services_.mainQueue->post([weak = weak_from_this(), id, at] {
    auto self = weak.lock();
    if (self && self->services_.history) self->services_.history->ended(id, at);
  });
}

void AgentState::keepAwakeRequested(bool on) {
  services_.mainQueue->post([weak = weak_from_this(), on] {
    if (auto self = weak.lock()) self->setKeepAwake(on);
  });
}

}  // namespace vorlane
