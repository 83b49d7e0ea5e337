#include "platform/linux/gnome/gnome_capture_stream.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/linux/gnome/changed_rows.hpp"
#include "platform/linux/gnome/mutter_session.hpp"
#include "platform/linux/x11/x11_capture_scaler.hpp"

namespace vorlane::platform {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kLostCompositor = "The connection to the compositor was lost";

CaptureError refused(const std::string& description) {
  return CaptureError("GNOME", 1, description);
}

void initPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

class GnomeCaptureStream::Loop : public std::enable_shared_from_this<Loop> {
 public:
  Loop(const CaptureDisplay& display, const StreamConfiguration& configuration,
       boost::asio::io_context& queue, CaptureHandlers handlers)
      : display_(display),
        configuration_(configuration),
        handlers_(std::move(handlers)),
        timer_(queue) {}

  ~Loop() {
    if (stream_) pw_stream_destroy(stream_);
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) {
      pw_loop_leave(loop_);
      pw_loop_destroy(loop_);
    }
  }

  void open() {
    std::string why;
    session_ = MutterSession::open(MutterSession::Kind::screen,
                                   configuration_.showsCursor ? MutterSession::Cursor::embedded
                                                              : MutterSession::Cursor::hidden,
                                   why);
    if (!session_) throw refused("The compositor cannot record the display (" + why + ")");
    initPipeWire();
    loop_ = pw_loop_new(nullptr);
    // The loop stays entered by this thread: PipeWire's data thread runs its calls into a loop
    // nobody has entered at once, on its own thread, where they would race with the stream.
    if (loop_) pw_loop_enter(loop_);
    if (loop_) context_ = pw_context_new(loop_, nullptr, 0);
    if (context_) core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) throw refused("PipeWire cannot be reached");
    stream_ = pw_stream_new(core_, "vorlane-screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                              "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!stream_) throw refused("PipeWire refused the stream");
    pw_stream_add_listener(stream_, &listener_, &kEvents, this);

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle size = SPA_RECTANGLE(static_cast<std::uint32_t>(session_->stream().width),
                                       static_cast<std::uint32_t>(session_->stream().height));
    spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    spa_fraction rate = SPA_FRACTION(30, 1);
    spa_fraction minRate = SPA_FRACTION(0, 1);
    spa_fraction maxRate = SPA_FRACTION(1000, 1);
    // The formats whose bytes are B, G, R, X in memory, as frames are.
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)))};
    if (pw_stream_connect(
            stream_, PW_DIRECTION_INPUT, session_->stream().node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1) < 0)
      throw refused("PipeWire refused the stream");

    // Mutter records the first frame as soon as the stream runs; it is waited for.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!whole_ && !failed_ && Clock::now() < deadline) {
      iterate(std::chrono::milliseconds(50));
      if (!session_->alive()) throw refused(kLostCompositor);
    }
    if (!whole_) throw refused("The compositor sent no frame of the display");
  }

  void begin() { schedule(Clock::now()); }

  void stop() {
    stopped_ = true;
    timer_.cancel();
  }

 private:
  static const pw_stream_events kEvents;

  void iterate(std::chrono::milliseconds wait) {
    pw_loop_iterate(loop_, static_cast<int>(wait.count()));
    // Everything already queued is read before the tick goes on.
    while (pw_loop_iterate(loop_, 0) > 0) {
    }
  }

  void schedule(Clock::time_point when) {
    timer_.expires_at(when);
    timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
      if (error) return;
      if (auto self = weak.lock()) self->tick();
    });
  }

  void tick() {
    if (stopped_) return;
    const Clock::time_point began = Clock::now();
    iterate(std::chrono::milliseconds(0));
    if (failed_ || !session_->alive()) return end();
    if (resized_) {
      stopped_ = true;
      CaptureDisplay now = display_;
      now.width = width_;
      now.height = height_;
      now.pixelWidth = 0;
      handlers_.onDisplayChange(now);
      return;
    }

    CaptureSample sample;
    sample.capturedAt = began;
    if (whole_ || !changed_.empty()) {
      sample.status = FrameStatus::complete;
      sample.image = frame();
      whole_ = false;
      changed_.clear();
    }
    // Frames are handed over synchronously, so the copy may change again once this returns.
    handlers_.onSample(sample);
    if (stopped_) return;
    schedule(began + configuration_.minimumFrameInterval);
  }

  FrameImage frame() {
    FrameImage source = rows_.frame();
    std::optional<std::vector<RowSpan>> changed;
    if (!whole_) changed = mergeSpans(changed_);
    const int outWidth = static_cast<int>(configuration_.width);
    const int outHeight = static_cast<int>(configuration_.height);
    if (outWidth == source.width && outHeight == source.height) {
      source.changedRows = std::move(changed);
      return source;
    }
    if (!scaler_ || scaledFrom_ != std::pair{source.width, source.height}) {
      scaler_ = std::make_unique<FrameScaler>(static_cast<int>(source.width),
                                              static_cast<int>(source.height), outWidth, outHeight,
                                              ScaleFilter::box);
      scaledFrom_ = {source.width, source.height};
      changed.reset();
    }
    FrameImage scaled = scaler_->frame();
    scaled.changedRows = scaler_->scale(source.pixels, source.stride, changed);
    return scaled;
  }

  void formatChanged(const spa_pod* param) {
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    const auto width = static_cast<std::int64_t>(info.size.width);
    const auto height = static_cast<std::int64_t>(info.size.height);
    if (width_ != 0 && (width != width_ || height != height_)) resized_ = true;
    width_ = width;
    height_ = height;

    std::uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    // Shared memory only: a DMA buffer would need the GPU to read back.
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
    pw_stream_update_params(stream_, params, 1);
  }

  void process() {
    // Only the newest frame matters; older ones go straight back.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(stream_)) {
      if (newest) pw_stream_queue_buffer(stream_, newest);
      newest = b;
    }
    if (!newest) return;
    const spa_buffer* buffer = newest->buffer;
    if (buffer->n_datas > 0 && width_ > 0 && height_ > 0) {
      const spa_data& data = buffer->datas[0];
      // An empty chunk carries only cursor metadata; a corrupted one is skipped.
      const bool usable = data.data && data.chunk && data.chunk->size > 0 &&
                          !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
      const std::int64_t stride =
          data.chunk && data.chunk->stride > 0 ? data.chunk->stride : width_ * 4;
      if (usable && data.chunk->offset + stride * height_ <= data.maxsize) {
        const auto* pixels = static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
        auto changed = rows_.update(pixels, stride, width_, height_);
        if (!changed)
          whole_ = true;
        else
          changed_.insert(changed_.end(), changed->begin(), changed->end());
      }
    }
    pw_stream_queue_buffer(stream_, newest);
  }

  void stateChanged(pw_stream_state state) {
    // The node goes once mutter ends the stream or goes away itself.
    if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && streaming_))
      failed_ = true;
    if (state == PW_STREAM_STATE_STREAMING) streaming_ = true;
  }

  void end() {
    stopped_ = true;
    handlers_.onStop(kLostCompositor);
  }

  CaptureDisplay display_;
  StreamConfiguration configuration_;
  CaptureHandlers handlers_;
  boost::asio::steady_timer timer_;

  std::unique_ptr<MutterSession> session_;
  pw_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook listener_{};

  std::int64_t width_ = 0;  // the stream's pixels
  std::int64_t height_ = 0;
  ChangedRows rows_;
  bool whole_ = false;            // a frame taken in whose every row is new
  std::vector<RowSpan> changed_;  // rows changed since the last sample
  std::unique_ptr<FrameScaler> scaler_;
  std::pair<std::int64_t, std::int64_t> scaledFrom_{0, 0};
  bool streaming_ = false;
  bool failed_ = false;
  bool resized_ = false;
  bool stopped_ = false;
};

const pw_stream_events GnomeCaptureStream::Loop::kEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
    static_cast<Loop*>(data)->stateChanged(state);
  };
  events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
    if (id == SPA_PARAM_Format && param != nullptr) static_cast<Loop*>(data)->formatChanged(param);
  };
  events.process = [](void* data) { static_cast<Loop*>(data)->process(); };
  return events;
}();

std::unique_ptr<GnomeCaptureStream> GnomeCaptureStream::start(
    const CaptureDisplay& display, const StreamConfiguration& configuration,
    boost::asio::io_context& queue, CaptureHandlers handlers) {
  if (configuration.pixelFormat != PixelFormat::bgra || configuration.width <= 0 ||
      configuration.height <= 0) {
    throw refused("The stream configuration is not supported");
  }
  auto loop = std::make_shared<Loop>(display, configuration, queue, std::move(handlers));
  loop->open();
  loop->begin();
  return std::unique_ptr<GnomeCaptureStream>(new GnomeCaptureStream(std::move(loop)));
}

GnomeCaptureStream::~GnomeCaptureStream() {
  stop();
}

void GnomeCaptureStream::stop() {
  loop_->stop();
}

}  // namespace vorlane::platform
