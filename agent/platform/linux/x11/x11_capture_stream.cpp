#include "platform/linux/x11/x11_capture_stream.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/linux/x11/x11_capture_cursor.hpp"
#include "platform/linux/x11/x11_capture_scaler.hpp"
#include "screen/jpeg_encoder.hpp"

namespace vorlane::platform {
namespace {

using Clock = std::chrono::steady_clock;

CaptureError refused(const std::string& description) {
  return CaptureError("X11", 1, description);
}

const char* const kLostServer = "The connection to the X server was lost";

// Monitors set by a client (xrandr --setmonitor) come and go without a RandR event, so the
// layout is also looked at this often.
constexpr auto kLayoutCheckPeriod = std::chrono::seconds(1);

bool overlaps(int x, int y, int width, int height, const X11CaptureArea& area) {
  return x < area.x + area.width && area.x < x + width && y < area.y + area.height &&
         area.y < y + height;
}

}  // namespace

class X11CaptureStream::Loop : public std::enable_shared_from_this<Loop> {
 public:
  Loop(std::unique_ptr<X11Connection> connection, const X11Monitor& monitor,
       const CaptureDisplay& configuredFor, const StreamConfiguration& configuration,
       boost::asio::io_context& queue, CaptureHandlers handlers)
      : connection_(std::move(connection)),
        display_(connection_->display()),
        root_(DefaultRootWindow(display_)),
        monitorId_(monitor.id),
        area_(monitor.area),
        configuredFor_(configuredFor),
        configuration_(configuration),
        handlers_(std::move(handlers)),
        timer_(queue) {}

  ~Loop() {
    if (image_ == nullptr) return;
    if (!connection_->lost()) {
      if (attached_) XShmDetach(display_, &segment_);
      if (damage_ != None) XDamageDestroy(display_, damage_);
      if (damagedRegion_ != None) XFixesDestroyRegion(display_, damagedRegion_);
      if (areaRegion_ != None) XFixesDestroyRegion(display_, areaRegion_);
      XSync(display_, False);
    }
    XDestroyImage(image_);  // the segment stays; it is released below
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
  }

  void open() {
    int shmMajor = 0, shmMinor = 0;
    Bool sharedPixmaps = False;
    if (!XShmQueryVersion(display_, &shmMajor, &shmMinor, &sharedPixmaps)) {
      throw refused("The X server offers no shared-memory images");
    }
    int damageError = 0, fixesError = 0;
    if (!XDamageQueryExtension(display_, &damageEvents_, &damageError)) {
      throw refused("The X server offers no damage reports");
    }
    int fixesMajor = 2, fixesMinor = 0;
    if (!XFixesQueryExtension(display_, &fixesEvents_, &fixesError) ||
        !XFixesQueryVersion(display_, &fixesMajor, &fixesMinor) || fixesMajor < 2) {
      throw refused("The X server offers no cursor images");
    }
    int damageMajor = 1, damageMinor = 1;
    XDamageQueryVersion(display_, &damageMajor, &damageMinor);
    int randrError = 0;
    if (XRRQueryExtension(display_, &randrEvents_, &randrError)) {
      XRRSelectInput(display_, root_,
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
      randrEvents_ = -1;
    }

    createImage();
    if ((configuration_.width != area_.width || configuration_.height != area_.height) &&
        !encoderScales(area_.width, area_.height, configuration_.width, configuration_.height)) {
      // Sizes other than two thirds (which the encoder scales, 67 dB): box, measured at 1920 to
      // 1280, where libyuv runs it as bilinear (1.3 ms a frame, luma PSNR 34 dB against an exact
      // area average); linear or point sampling save 0.4-0.5 ms and lose 9-13 dB on text. From
      // 2:1 on, box averages every pixel where bilinear skips.
      scaler_ = std::make_unique<FrameScaler>(
          area_.width, area_.height, static_cast<int>(configuration_.width),
          static_cast<int>(configuration_.height), ScaleFilter::box);
    }

    damage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
    damagedRegion_ = XFixesCreateRegion(display_, nullptr, 0);
    XRectangle rectangle{static_cast<short>(area_.x), static_cast<short>(area_.y),
                         static_cast<unsigned short>(area_.width),
                         static_cast<unsigned short>(area_.height)};
    areaRegion_ = XFixesCreateRegion(display_, &rectangle, 1);
    if (configuration_.showsCursor) {
      XFixesSelectCursorInput(display_, root_, XFixesDisplayCursorNotifyMask);
      fetchCursor();
    }
    XSync(display_, False);
    if (connection_->lost()) throw refused(kLostServer);
    // The screen may have changed between the listing this stream was configured by and now.
    layoutChanged_ = true;
  }

  // The first frame is always complete.
  void begin() { schedule(Clock::now()); }

  void stop() {
    stopped_ = true;
    timer_.cancel();
  }

 private:
  void createImage() {
    const int screen = DefaultScreen(display_);
    image_ =
        XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                        ZPixmap, nullptr, &segment_, area_.width, area_.height);
    if (image_ == nullptr) throw refused("The X server cannot make a shared-memory image");
    // The frame is handed on as BGRX bytes, as every little-endian 24-bit TrueColor server has it.
    if (image_->bits_per_pixel != 32 || image_->byte_order != LSBFirst ||
        image_->red_mask != 0xff0000 || image_->green_mask != 0xff00 || image_->blue_mask != 0xff) {
      throw refused("The display's pixel format is not supported");
    }
    segment_.shmaddr = nullptr;
    segment_.shmid = shmget(
        IPC_PRIVATE,
        static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height),
        IPC_CREAT | 0600);
    if (segment_.shmid < 0) throw refused("No shared memory for the screen image");
    void* address = shmat(segment_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(segment_.shmid, IPC_RMID, nullptr);
      throw refused("No shared memory for the screen image");
    }
    segment_.shmaddr = image_->data = static_cast<char*>(address);
    segment_.readOnly = False;
    attached_ = XShmAttach(display_, &segment_);
    XSync(display_, False);
    // From here the segment goes away with the last process attached, even after a crash.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached_ || connection_->lost())
      throw refused("The X server cannot share the screen image");
    // A server that cannot reach the segment (a remote one) fails the grab itself.
    if (!XShmGetImage(display_, root_, image_, area_.x, area_.y, AllPlanes)) {
      throw refused("The X server cannot share the screen image");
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
    readEvents();
    if (layoutChanged_ || began - layoutCheckedAt_ >= kLayoutCheckPeriod) {
      layoutChanged_ = false;
      layoutCheckedAt_ = began;
      if (followLayout()) return;
    }
    if (damaged_) {
      damaged_ = false;
      takeDamage();
    }
    if (configuration_.showsCursor) followCursor();
    if (connection_->lost()) return serverLost();

    CaptureSample sample;
    sample.capturedAt = began;
    std::optional<std::vector<RowSpan>> changed;
    if (!wholeDirty_ && !dirtyRows_.empty()) {
      changed = rowsToGrab();
      if (changed->empty()) dirtyRows_.clear();  // nothing left inside the area: no new frame
    }
    if (wholeDirty_ || !dirtyRows_.empty()) {
      // Damage was taken before the grab, so a change made meanwhile is reported again.
      if (grab(changed)) {
        wholeDirty_ = false;
        dirtyRows_.clear();
        sample.status = FrameStatus::complete;
        sample.image = frame(changed);
      } else if (!connection_->lost() && followLayout()) {
        return;  // the screen shrank before its notice came
      } else {
        wholeDirty_ = true;  // a band may be half grabbed
      }
      if (connection_->lost()) return serverLost();
    }
    // Frames are handed over one at a time and synchronously, so no more than one is ever in
    // use and the configured queue depth asks for nothing more.
    handlers_.onSample(sample);
    if (stopped_) return;
    schedule(began + configuration_.minimumFrameInterval);
  }

  void readEvents() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == damageEvents_ + XDamageNotify) {
        damaged_ = true;
      } else if (event.type == fixesEvents_ + XFixesCursorNotify) {
        cursorShapeChanged_ = true;
      } else if (randrEvents_ >= 0 && (event.type == randrEvents_ + RRScreenChangeNotify ||
                                       event.type == randrEvents_ + RRNotify)) {
        XRRUpdateConfiguration(&event);
        layoutChanged_ = true;
      }
    }
  }

  // Whether the followed monitor (else the main one, else the first) has a new area; if so the
  // stream ends and says so. False while nothing changed.
  bool followLayout() {
    const std::vector<X11Monitor> monitors = listMonitors(display_);
    if (connection_->lost()) return false;
    const X11Monitor* followed = nullptr;
    for (const X11Monitor& monitor : monitors) {
      if (monitor.id == monitorId_) followed = &monitor;
    }
    for (const X11Monitor& monitor : monitors) {
      if (followed == nullptr && monitor.primary) followed = &monitor;
    }
    if (followed == nullptr) followed = &monitors.front();
    if (followed->id == monitorId_ && followed->area == area_ &&
        followed->area.width == configuredFor_.width &&
        followed->area.height == configuredFor_.height) {
      return false;
    }
    stopped_ = true;
    handlers_.onDisplayChange(captureDisplay(*followed));
    return true;
  }

  // The damaged rows of the area, in the area's own rows.
  void takeDamage() {
    XDamageSubtract(display_, damage_, None, damagedRegion_);
    XFixesIntersectRegion(display_, damagedRegion_, damagedRegion_, areaRegion_);
    int count = 0;
    XRectangle* rectangles = XFixesFetchRegion(display_, damagedRegion_, &count);
    for (int i = 0; i < count; ++i) {
      dirtyRows_.push_back({rectangles[i].y - area_.y,
                            rectangles[i].y + rectangles[i].height - std::int64_t{area_.y}});
    }
    if (rectangles != nullptr) XFree(rectangles);
  }

  bool cursorTouchesArea() const {
    return overlaps(pointerX_ - cursor_.xhot, pointerY_ - cursor_.yhot, cursor_.width,
                    cursor_.height, area_);
  }

  RowSpan cursorRows() const {
    const std::int64_t top = pointerY_ - cursor_.yhot - area_.y;
    return {std::max<std::int64_t>(top, 0),
            std::min<std::int64_t>(top + cursor_.height, area_.height)};
  }

  // Pointer motion makes no damage; with the cursor in the frame it is a change all the same:
  // the rows it leaves and the rows it enters.
  void followCursor() {
    const bool before = cursorTouchesArea();
    const RowSpan rowsBefore = cursorRows();
    if (cursorShapeChanged_) {
      cursorShapeChanged_ = false;
      fetchCursor();
      if (before) dirtyRows_.push_back(rowsBefore);
      if (cursorTouchesArea()) dirtyRows_.push_back(cursorRows());
    }
    Window rootReturn = None, child = None;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, root_, &rootReturn, &child, &x, &y, &windowX, &windowY, &mask)) {
      return;  // on another screen
    }
    if (x == pointerX_ && y == pointerY_) return;
    const bool wasShown = cursorTouchesArea();
    const RowSpan rowsShown = cursorRows();
    pointerX_ = x;
    pointerY_ = y;
    if (wasShown) dirtyRows_.push_back(rowsShown);
    if (cursorTouchesArea()) dirtyRows_.push_back(cursorRows());
  }

  // The dirty rows, clipped and merged, with the cursor's rows wherever a band would grab part
  // of it: the cursor is blended into the image, so it is drawn again only over a fresh grab.
  std::vector<RowSpan> rowsToGrab() const {
    std::vector<RowSpan> rows = dirtyRows_;
    for (RowSpan& span : rows) {
      span.top = std::max<std::int64_t>(span.top, 0);
      span.bottom = std::min<std::int64_t>(span.bottom, area_.height);
    }
    // Bands closer than this are grabbed as one: a request costs more than a few rows.
    constexpr std::int64_t kGap = 16;
    rows = mergeSpans(std::move(rows), kGap);
    if (cursorDrawn()) {
      const RowSpan cursor = cursorRows();
      for (const RowSpan& span : rows) {
        if (span.top < cursor.bottom && cursor.top < span.bottom) {
          rows.push_back(cursor);
          return mergeSpans(std::move(rows), kGap);
        }
      }
    }
    return rows;
  }

  bool cursorDrawn() const {
    return configuration_.showsCursor && !cursor_.argb.empty() && cursorTouchesArea();
  }

  // The rows `changed` (all when none) of the area into the shared image, each band through a
  // header of its own at the band's offset in the same segment.
  bool grab(const std::optional<std::vector<RowSpan>>& changed) {
    if (!changed) return XShmGetImage(display_, root_, image_, area_.x, area_.y, AllPlanes);
    for (const RowSpan& span : *changed) {
      XImage band = *image_;
      band.height = static_cast<int>(span.bottom - span.top);
      band.data = image_->data + span.top * image_->bytes_per_line;
      if (!XShmGetImage(display_, root_, &band, area_.x, area_.y + static_cast<int>(span.top),
                        AllPlanes)) {
        return false;
      }
    }
    return true;
  }

  void fetchCursor() {
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (image == nullptr) return;
    cursor_.width = image->width;
    cursor_.height = image->height;
    cursor_.xhot = image->xhot;
    cursor_.yhot = image->yhot;
    cursor_.argb.resize(static_cast<std::size_t>(image->width) * image->height);
    // The pixels are longs holding 32 bits each, sign-extended on 64-bit systems.
    for (std::size_t i = 0; i < cursor_.argb.size(); ++i) {
      cursor_.argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
    }
    pointerX_ = image->x;
    pointerY_ = image->y;
    XFree(image);
  }

  // The frame after a grab of the rows `changed` (all when none), saying which of its rows
  // changed.
  FrameImage frame(std::optional<std::vector<RowSpan>> changed) {
    auto* pixels = reinterpret_cast<std::uint8_t*>(image_->data);
    const std::int64_t stride = image_->bytes_per_line;
    if (cursorDrawn()) {
      const RowSpan rows = cursorRows();
      bool fresh = !changed;
      for (const RowSpan& span : changed ? *changed : std::vector<RowSpan>{}) {
        fresh = fresh || (span.top <= rows.top && rows.bottom <= span.bottom);
      }
      if (fresh) {
        drawCursor(pixels, area_.width, area_.height, stride, cursor_,
                   pointerX_ - cursor_.xhot - area_.x, pointerY_ - cursor_.yhot - area_.y);
      }
    }
    if (!scaler_) {
      // Unscaled, or at two thirds, which the encoder scales in one pass with its conversion.
      const bool encoderScaled =
          configuration_.width != area_.width || configuration_.height != area_.height;
      return FrameImage{pixels,
                        area_.width,
                        area_.height,
                        stride,
                        std::move(changed),
                        encoderScaled ? configuration_.width : 0,
                        encoderScaled ? configuration_.height : 0};
    }
    FrameImage scaled = scaler_->frame();
    scaled.changedRows = scaler_->scale(pixels, stride, changed);
    return scaled;
  }

  void serverLost() {
    stopped_ = true;
    handlers_.onStop(kLostServer);
  }

  std::unique_ptr<X11Connection> connection_;
  Display* display_;
  Window root_;
  std::uint64_t monitorId_;
  X11CaptureArea area_;
  CaptureDisplay configuredFor_;  // the display's size that `configuration_` was made for
  StreamConfiguration configuration_;
  CaptureHandlers handlers_;
  boost::asio::steady_timer timer_;

  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  std::unique_ptr<FrameScaler> scaler_;  // none when frames keep the grab's size
  int damageEvents_ = 0;
  int fixesEvents_ = 0;
  int randrEvents_ = -1;
  Damage damage_ = None;
  XserverRegion damagedRegion_ = None;
  XserverRegion areaRegion_ = None;

  CursorImage cursor_;
  int pointerX_ = 0;
  int pointerY_ = 0;

  bool wholeDirty_ = true;          // the first frame, and after a failed grab
  std::vector<RowSpan> dirtyRows_;  // rows of the area changed since the last grab
  bool damaged_ = false;
  bool cursorShapeChanged_ = false;
  bool layoutChanged_ = false;
  Clock::time_point layoutCheckedAt_{};
  bool stopped_ = false;
};

std::unique_ptr<X11CaptureStream> X11CaptureStream::start(std::unique_ptr<X11Connection> connection,
                                                          const X11Monitor& monitor,
                                                          const CaptureDisplay& configuredFor,
                                                          const StreamConfiguration& configuration,
                                                          boost::asio::io_context& queue,
                                                          CaptureHandlers handlers) {
  if (configuration.pixelFormat != PixelFormat::bgra || configuration.width <= 0 ||
      configuration.height <= 0 || monitor.area.width <= 0 || monitor.area.height <= 0) {
    throw refused("The stream configuration is not supported");
  }
  auto loop = std::make_shared<Loop>(std::move(connection), monitor, configuredFor, configuration,
                                     queue, std::move(handlers));
  loop->open();
  loop->begin();
  return std::unique_ptr<X11CaptureStream>(new X11CaptureStream(std::move(loop)));
}

X11CaptureStream::~X11CaptureStream() {
  stop();
}

void X11CaptureStream::stop() {
  loop_->stop();
}

}  // namespace vorlane::platform
