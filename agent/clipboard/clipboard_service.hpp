#pragma once

// The "clipboard" extension: the computer's clipboard text goes to the active client once
// after it authenticates (when there is text) and whenever another program changes it; a
// client's "clipboard_set" makes its text the computer's clipboard. Only the active client
// hears of changes; a session's pending answers die with it, so a displaced client receives
// nothing more. Texts over the protocol's limit are refused both ways, never cut short.
//
// On the server queue; the backend's callbacks are posted there.

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>

#include "clipboard/clipboard_backend.hpp"
#include "server/feature_service.hpp"

namespace vorlane {

class ClipboardService final : public FeatureService,
                               public std::enable_shared_from_this<ClipboardService> {
 public:
  using MakeBackend = std::function<std::shared_ptr<ClipboardBackend>()>;
  // No service (and so no "clipboard" in "auth_ok") where `make` gives no backend.
  static ServiceFactory factory(MakeBackend make);
  static std::shared_ptr<ClipboardService> create(boost::asio::io_context& queue,
                                                  std::shared_ptr<ClipboardBackend> backend);

  std::string extension() const override;
  bool servesCompanions() const override { return true; }
  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override;

 private:
  class Session;
  enum class Reason { opened, changed, asked };

  ClipboardService(boost::asio::io_context& queue, std::shared_ptr<ClipboardBackend> backend);
  void watch();
  void changed();
  void read(const std::shared_ptr<Session>& session, Reason reason);
  void deliver(Session& session, Reason reason, ClipboardBackend::Read result);
  void set(const std::shared_ptr<Session>& session, ByteView json);
  void tell(Session& session, const std::string& text);

  boost::asio::io_context& queue_;
  const std::shared_ptr<ClipboardBackend> backend_;
  // The client that hears of changes: the active one, never a companion.
  std::weak_ptr<Session> listener_;
  // One read for a change at a time; changes during it are folded into one more read.
  bool changeRead_ = false;
  bool changedAgain_ = false;
};

}  // namespace vorlane
