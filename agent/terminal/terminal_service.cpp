#include "terminal/terminal_service.hpp"

#include <utility>

#include "server/message_router.hpp"
#include "vorlane/binary_frame.hpp"

namespace vorlane {

// The terminal on the active client's connection.
class TerminalService::Client final : public ServiceSession,
                                      public std::enable_shared_from_this<Client> {
 public:
  Client(ClientLink& link, std::shared_ptr<TerminalService> service)
      : link_(link), service_(std::move(service)), stallTimer_(link.queue()) {}

  void registerRoutes(MessageRouter& router) {
    TerminalSession& terminal = *service_->session_;
    router.on<client::PtyOpen>([&terminal](const auto& m) { terminal.attach(m.cols, m.rows); });
    router.on<client::PtyResize>([&terminal](const auto& m) { terminal.resize(m.cols, m.rows); });
    router.on<client::PtyClose>([&terminal](const auto&) { terminal.close(); });
    router.onChannel(static_cast<std::uint8_t>(Channel::ptyInput),
                     [this](ByteView payload) { input(payload); });
  }

  // Output on its channel; while earlier output is still on its way it joins the frame
  // waiting behind it, so a burst leaves in few frames. Past outputHighWater the shell is
  // held until the queue drains.
  void output(ByteView bytes) {
    if (closed_) return;
    link_.streamFrame(static_cast<std::uint8_t>(Channel::ptyOutput), bytes);
    holdOutput();
  }

  void exited(std::int32_t status) {
    if (!closed_) link_.sendMessage(server::PtyExited{status});
  }

  void closed() override {
    if (std::exchange(closed_, true)) return;
    releaseOutput();
    // The shell keeps running; its output is only buffered until a client attaches again.
    if (service_->active_.lock().get() == this) {
      service_->active_.reset();
      service_->session_->detach();
    }
  }

 private:
  void input(ByteView payload) {
    TerminalSession& terminal = *service_->session_;
    terminal.write(payload);
    if (!terminal.inputBacklogged()) return;
    // The next message is read once the shell has taken its input: until then the client's
    // further input waits in the socket and TCP holds the sender back.
    terminal.whenInputDrained(link_.pauseReceiving());
  }

  void holdOutput() {
    if (holdsOutput_ || link_.queuedBytes() < outputHighWater) return;
    // The client's input is read on regardless: a shell blocked on output may be waiting for
    // nothing else, and the queue drains as the client reads, whatever it sends.
    holdsOutput_ = true;
    service_->session_->holdOutput();
    std::weak_ptr<Client> weak = weak_from_this();
    link_.whenQueuedBelow(outputLowWater, [weak] {
      if (auto self = weak.lock()) self->releaseOutput();
    });
    // Half a backlog not taken in all this time: the client has stopped reading altogether.
    stallTimer_.expires_after(service_->options_.stalledOutputTimeout);
    stallTimer_.async_wait([weak](boost::system::error_code ec) {
      auto self = weak.lock();
      if (!ec && self && self->holdsOutput_) self->link_.close();
    });
  }

  void releaseOutput() {
    if (!std::exchange(holdsOutput_, false)) return;
    stallTimer_.cancel();
    service_->session_->releaseOutput();
  }

  ClientLink& link_;
  const std::shared_ptr<TerminalService> service_;
  boost::asio::steady_timer stallTimer_;
  bool holdsOutput_ = false;
  bool closed_ = false;
};

ServiceFactory TerminalService::factory(MakeSession makeSession, Options options) {
  return [makeSession = std::move(makeSession), options](const ServiceContext& context) {
    auto service = std::make_shared<TerminalService>(makeSession(context.queue), options);
    service->route();
    return service;
  };
}

TerminalService::TerminalService(std::shared_ptr<TerminalSession> session, Options options)
    : session_(std::move(session)), options_(options) {}

TerminalService::~TerminalService() {
  session_->onOutput = nullptr;
  session_->onExit = nullptr;
}

void TerminalService::route() {
  std::weak_ptr<TerminalService> weak = weak_from_this();
  // With no active client the output is dropped here; the session keeps it for the next attach.
  session_->onOutput = [weak](ByteView bytes) {
    auto self = weak.lock();
    if (auto client = self ? self->active_.lock() : nullptr) client->output(bytes);
  };
  session_->onExit = [weak](std::int32_t status) {
    auto self = weak.lock();
    if (auto client = self ? self->active_.lock() : nullptr) client->exited(status);
  };
}

std::shared_ptr<ServiceSession> TerminalService::open(ClientLink& link, MessageRouter& router) {
  auto client = std::make_shared<Client>(link, shared_from_this());
  client->registerRoutes(router);
  active_ = client;
  return client;
}

}  // namespace vorlane
