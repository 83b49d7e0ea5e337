#pragma once

// The screen as a feature of the server: "screen_start" and "screen_stop", and each
// connection's own streamer, whose frames go out with a small fixed limit in flight.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "screen/screen_streamer.hpp"
#include "server/feature_service.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane {

class ScreenService final : public FeatureService,
                            public std::enable_shared_from_this<ScreenService> {
 public:
  // Frames handed to the transport and not yet counted as taken, per connection. A frame
  // produced beyond it is dropped, not queued.
  static constexpr int maxFramesInFlight = protocol::limits::framesInFlight;

  // One streamer per connection, made on first use on the server queue.
  using MakeStreamer = std::function<std::shared_ptr<ScreenStreamer>(boost::asio::io_context&)>;
  // May this process capture the screen? Never prompts.
  using CaptureAllowed = std::function<bool()>;
  // The display that the active client chose to stream, as it is now; none while it streams
  // the main display or nothing. On the server queue.
  using StreamedDisplay = std::function<void(const std::optional<CaptureDisplay>&)>;

  // The extension under which "screen_start" may name a display.
  static constexpr std::string_view displayChoice = "displays";

  static ServiceFactory factory(MakeStreamer makeStreamer, CaptureAllowed captureAllowed,
                                StreamedDisplay streamedDisplay = {});

  ScreenService(boost::asio::io_context& queue, MakeStreamer makeStreamer,
                CaptureAllowed captureAllowed, StreamedDisplay streamedDisplay = {});

  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override;

  // The active client's frames in flight; 0 without one. For tests and diagnostics.
  int framesInFlight() const;

 private:
  class Client;

  boost::asio::io_context& queue_;
  const MakeStreamer makeStreamer_;
  const CaptureAllowed captureAllowed_;
  const StreamedDisplay streamedDisplay_;
  std::weak_ptr<Client> latest_;
};

}  // namespace vorlane
