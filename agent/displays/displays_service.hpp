#pragma once

// The "displays" extension: the active client that asked for it is sent the computer's displays
// after "auth_ok" and again whenever the layout changes. The list is read on a queue of its own
// ("vorlane.displays"), every `period` while such a client is connected, and nothing is read
// while none is.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "screen/capture_service.hpp"
#include "server/feature_service.hpp"

namespace vorlane {

class SerialQueue;

class DisplaysService final : public FeatureService,
                              public std::enable_shared_from_this<DisplaysService> {
 public:
  // What lists the displays; made once, used on the displays queue only. May return null where
  // the system has no displays: the feature is then not offered.
  using MakeLister = std::function<std::unique_ptr<CaptureService>()>;

  // A layout change made by a client without a notice (xrandr --setmonitor) is seen this late.
  static constexpr std::chrono::milliseconds defaultPeriod{1000};

  static ServiceFactory factory(MakeLister makeLister,
                                std::chrono::milliseconds period = defaultPeriod);

  DisplaysService(boost::asio::io_context& queue, std::unique_ptr<CaptureService> lister,
                  std::chrono::milliseconds period);
  // Joins the displays queue.
  ~DisplaysService() override;

  std::string extension() const override;
  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override;

 private:
  class Client;
  class Watch;

  // On the server queue.
  void startWatching();
  void stopWatching();
  void layoutRead(std::int64_t generation, const DisplayList& list);

  boost::asio::io_context& queue_;
  const std::chrono::milliseconds period_;
  std::unique_ptr<CaptureService> lister_;  // handed to the watch on first use
  std::weak_ptr<Client> client_;
  std::int64_t generation_ = 0;  // of the current watch; reports of older ones are dropped
  // The queue is joined before the watch, whose timer lives on it, goes.
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<SerialQueue> watchQueue_;
};

}  // namespace vorlane
