#include "clipboard/clipboard_service.hpp"

#include "vorlane/features.hpp"

#include <boost/asio/post.hpp>
#include <utility>

#include "clipboard/clipboard_text.hpp"
#include "server/message_router.hpp"
#include "vorlane/clipboard_messages.hpp"
#include "vorlane/messages.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane {
namespace {

constexpr std::size_t kLimit = protocol::limits::clipboardText;

ServerMessage error(std::string_view text) {
  return ServerMessage{server::Error{std::string(text)}};
}

}  // namespace

class ClipboardService::Session final : public ServiceSession {
 public:
  Session(ClientLink& link, bool hearsChanges) : link(link), hearsChanges(hearsChanges) {}
  void closed() override { open = false; }

  ClientLink& link;
  const bool hearsChanges;
  bool open = true;
  // The computer's text as this client last heard it, so that it hears each text once.
  std::string known;
};

ServiceFactory ClipboardService::factory(MakeBackend make) {
  return
      [make = std::move(make)](const ServiceContext& context) -> std::shared_ptr<FeatureService> {
        auto backend = make ? make() : nullptr;
        if (!backend) return nullptr;
        return create(context.queue, std::move(backend));
      };
}

std::shared_ptr<ClipboardService> ClipboardService::create(
    boost::asio::io_context& queue, std::shared_ptr<ClipboardBackend> backend) {
  std::shared_ptr<ClipboardService> service(new ClipboardService(queue, std::move(backend)));
  service->watch();
  return service;
}

ClipboardService::ClipboardService(boost::asio::io_context& queue,
                                   std::shared_ptr<ClipboardBackend> backend)
    : queue_(queue), backend_(std::move(backend)) {}

std::string ClipboardService::extension() const {
  return std::string(clipboard::feature);
}

void ClipboardService::watch() {
  backend_->watch([weak = weak_from_this(), &queue = queue_] {
    boost::asio::post(queue, [weak] {
      if (auto self = weak.lock()) self->changed();
    });
  });
}

std::shared_ptr<ServiceSession> ClipboardService::open(ClientLink& link, MessageRouter& router) {
  // A companion (a one-shot command beside the active client) may get and set the clipboard,
  // but its changes go to the active client alone.
  auto session = std::make_shared<Session>(link, !link.granted(companionFeature));
  std::weak_ptr<Session> weakSession = session;
  router.onText(std::string(clipboard::type::set),
                [weak = weak_from_this(), weakSession](ByteView json) {
                  auto self = weak.lock();
                  if (auto s = weakSession.lock(); self && s && s->open) self->set(s, json);
                });
  router.onText(std::string(clipboard::type::get),
                [weak = weak_from_this(), weakSession](ByteView) {
                  auto self = weak.lock();
                  if (auto s = weakSession.lock(); self && s && s->open)
                    self->read(s, Reason::asked);
                });
  if (session->hearsChanges) {
    listener_ = session;
    read(session, Reason::opened);
  }
  return session;
}

void ClipboardService::changed() {
  auto listener = listener_.lock();
  if (!listener || !listener->open) return;
  if (changeRead_) {
    changedAgain_ = true;
    return;
  }
  changeRead_ = true;
  read(listener, Reason::changed);
}

void ClipboardService::read(const std::shared_ptr<Session>& session, Reason reason) {
  std::weak_ptr<Session> weakSession = session;
  backend_->read(kLimit, [weak = weak_from_this(), weakSession, reason,
                          &queue = queue_](ClipboardBackend::Read result) {
    boost::asio::post(queue, [weak, weakSession, reason, result = std::move(result)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      if (reason == Reason::changed) self->changeRead_ = false;
      // A client that went away or was displaced meanwhile gets nothing of what was read for it.
      if (auto s = weakSession.lock(); s && s->open) self->deliver(*s, reason, std::move(result));
      if (reason == Reason::changed && std::exchange(self->changedAgain_, false)) self->changed();
    });
  });
}

void ClipboardService::deliver(Session& session, Reason reason, ClipboardBackend::Read result) {
  using Status = ClipboardBackend::ReadStatus;
  const bool asked = reason == Reason::asked;
  if (reason == Reason::changed && listener_.lock().get() != &session) return;
  switch (result.status) {
    case Status::text: {
      auto text = validUtf8(result.text);
      if (text.size() > kLimit) {
        session.link.sendMessage(error(protocol::texts::clipboardTooLarge));
        return;
      }
      if (!asked && (text == session.known || text.empty())) return;
      session.known = text;
      session.link.sendText(clipboard::encodeText(text));
      return;
    }
    case Status::empty:
      session.known.clear();
      if (asked) session.link.sendText(clipboard::encodeText({}));
      return;
    case Status::tooLarge:
      session.link.sendMessage(error(protocol::texts::clipboardTooLarge));
      return;
    case Status::failed:
      // A change that could not be read is no news; a question gets its answer.
      if (asked) session.link.sendMessage(error(protocol::texts::clipboardFailed));
      return;
  }
}

void ClipboardService::set(const std::shared_ptr<Session>& session, ByteView json) {
  std::string text;
  try {
    text = clipboard::textOf(json, true);
  } catch (const DecodeError& e) {
    session->link.sendMessage(error(std::string(protocol::texts::badMessagePrefix) + e.what()));
    return;
  }
  if (text.size() > kLimit) {
    session->link.sendMessage(error(protocol::texts::clipboardTooLarge));
    return;
  }
  std::weak_ptr<Session> weakSession = session;
  auto written = std::make_shared<const std::string>(text);
  backend_->write(std::move(text),
                  [weak = weak_from_this(), weakSession, written, &queue = queue_](bool owned) {
                    boost::asio::post(queue, [weak, weakSession, written, owned] {
                      auto self = weak.lock();
                      if (!self) return;
                      if (auto s = weakSession.lock(); s && s->open) {
                        if (owned) {
                          s->known = *written;
                          s->link.sendText(clipboard::encodeSetOk());
                        } else {
                          s->link.sendMessage(error(protocol::texts::clipboardFailed));
                        }
                      }
                      // The backend's own writes are no change to it, so the listener hears of
                      // another client's text here.
                      auto listener = self->listener_.lock();
                      if (owned && listener && listener->open && listener != weakSession.lock())
                        self->tell(*listener, *written);
                    });
                  });
}

void ClipboardService::tell(Session& session, const std::string& text) {
  if (text == session.known) return;
  session.known = text;
  session.link.sendText(clipboard::encodeText(text));
}

}  // namespace vorlane
