#include "files/files_service.hpp"

#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include "files/download_file.hpp"
#include "files/file_names.hpp"
#include "files/files_protocol.hpp"
#include "files/folder_listing.hpp"
#include "queue/serial_queue.hpp"
#include "server/message_router.hpp"

namespace vorlane {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// The system's own words for a failure, without a category's prefix.
std::string reasonOf(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e))
    return system->code().message();
  return e.what();
}

// A request that cannot be served as it stands; its text goes to the client.
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<std::string> stringMember(const json::object& message, std::string_view key) {
  const auto* value = message.if_contains(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw BadRequest("\"" + std::string(key) + "\" is not a string");
  return std::string(value->get_string());
}

std::optional<std::int64_t> integerMember(const json::object& message, std::string_view key) {
  const auto* value = message.if_contains(key);
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_int64()) return value->get_int64();
  if (value->is_uint64() && value->get_uint64() <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(value->get_uint64());
  throw BadRequest("\"" + std::string(key) + "\" is not an integer");
}

template <typename T>
T required(std::optional<T> value, std::string_view key) {
  if (!value) throw BadRequest("\"" + std::string(key) + "\" is missing");
  return *std::move(value);
}

// Disk-side state of one upload, touched only on the disk thread.
struct UploadJob {
  std::unique_ptr<files::UploadFile> file;
};

// Likewise for a download.
struct DownloadJob {
  std::unique_ptr<files::DownloadFile> file;
};

}  // namespace

class FilesService::Session final : public ServiceSession,
                                    public std::enable_shared_from_this<Session> {
 public:
  Session(ClientLink& link, std::shared_ptr<FilesService> service)
      : link_(link), service_(service), options_(service->options_) {}

  void registerRoutes(MessageRouter& router) {
    auto route = [this, &router](std::string_view type,
                                 void (Session::*handler)(std::uint32_t, const json::object&)) {
      router.onText(std::string(type), [this, handler](ByteView text) { request(text, handler); });
    };
    route(files::listType, &Session::list);
    route(files::uploadType, &Session::upload);
    route(files::downloadType, &Session::download);
    route(files::cancelType, &Session::cancel);
    router.onChannel(files::uploadChannel, [this](ByteView payload) { uploadData(payload); });
  }

  void closed() override {
    if (std::exchange(closed_, true)) return;
    // Unfinished uploads are discarded behind their pending writes.
    for (auto& [id, upload] : uploads_) discard(upload.job, {});
    uploads_.clear();
    downloads_.clear();
    if (resume_) std::exchange(resume_, nullptr)();
  }

 private:
  using Handler = void (Session::*)(std::uint32_t, const json::object&);

  struct Upload {
    std::shared_ptr<UploadJob> job;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t received = 0;
    std::uint64_t written = 0;
    std::uint64_t reported = 0;
    bool ready = false;
  };

  struct Download {
    std::shared_ptr<DownloadJob> job;
    std::string path;
    std::uint64_t sent = 0;
    bool started = false;
    bool reading = false;
  };

  // Progress of an upload is reported at least this often.
  static constexpr std::uint64_t progressStep = 512 << 10;

  void request(ByteView text, Handler handler) {
    std::optional<std::int64_t> id;
    try {
      auto value = json::parse(json::string_view(asText(text).data(), text.size()));
      const auto& message = value.as_object();
      id = integerMember(message, "id");
      auto raw = required(id, "id");
      if (raw <= 0 || raw > std::numeric_limits<std::uint32_t>::max())
        throw BadRequest("\"id\" is out of range");
      (this->*handler)(static_cast<std::uint32_t>(raw), message);
    } catch (const std::exception& e) {
      // BadRequest, or a text that is not an object (the connection has parsed it already).
      json::object members{{"message", std::string("Bad request: ") + e.what()}};
      if (id) members["id"] = *id;
      link_.sendText(files::encodeMessage(files::errorType, std::move(members)));
    }
  }

  // Runs `work` on the disk thread and hands its result to `done` on the server queue, unless
  // the connection has closed by then.
  template <typename Work, typename Done>
  void onDisk(Work work, Done done) {
    auto service = service_.lock();
    if (!service) return;
    boost::asio::post(
        service->disk(), [work = std::move(work), done = std::move(done), weak = weak_from_this(),
                          &server = link_.queue()]() mutable {
          auto result = work();
          boost::asio::post(server, [done = std::move(done), result = std::move(result),
                                     weak = std::move(weak)]() mutable {
            auto self = weak.lock();
            if (self && !self->closed_) done(*self, std::move(result));
          });
        });
  }

  void send(std::string_view type, json::object members) {
    link_.sendText(files::encodeMessage(type, std::move(members)));
  }

  void sendError(std::uint32_t id, const std::string& message) {
    send(files::errorType, {{"id", id}, {"message", message}});
  }

  fs::path home() const { return options_.home ? options_.home() : files::homeFolder(); }

  bool admit(std::uint32_t id) {
    if (uploads_.count(id) || downloads_.count(id)) {
      sendError(id, "Transfer " + std::to_string(id) + " is already under way");
      return false;
    }
    if (uploads_.size() + downloads_.size() >= options_.maxTransfers) {
      sendError(id, "Too many transfers at once");
      return false;
    }
    return true;
  }

  // ---- listing

  void list(std::uint32_t id, const json::object& message) {
    fs::path path = files::resolvePath(stringMember(message, "path").value_or(""), home());
    using Result = std::variant<files::FolderListing, std::string>;
    onDisk(
        [path, most = options_.maxEntries]() -> Result {
          try {
            return files::listFolder(path, most);
          } catch (const std::exception& e) {
            return reasonOf(e);
          }
        },
        [id, path](Session& self, Result result) {
          if (auto* error = std::get_if<std::string>(&result)) {
            self.sendError(id, "Cannot list " + path.string() + ": " + *error);
            return;
          }
          const auto& listing = std::get<files::FolderListing>(result);
          json::array entries;
          for (const auto& e : listing.entries) {
            json::object entry{{"kind", files::kindName(e.kind)},
                               {"mtime", e.modified},
                               {"name", e.name},
                               {"size", e.size}};
            if (e.link) entry["link"] = true;
            entries.push_back(std::move(entry));
          }
          json::object members{
              {"entries", std::move(entries)}, {"id", id}, {"path", path.string()}};
          if (listing.truncated) members["truncated"] = true;
          self.send(files::listingType, std::move(members));
        });
  }

  // ---- uploads

  void upload(std::uint32_t id, const json::object& message) {
    auto name = required(stringMember(message, "name"), "name");
    auto size = required(integerMember(message, "size"), "size");
    if (size < 0) throw BadRequest("\"size\" is negative");
    auto folderText = stringMember(message, "folder");
    if (!admit(id)) return;
    if (auto why = files::refusedName(name)) {
      sendError(id, *why);
      return;
    }
    const fs::path home = this->home();
    // The user's download folder is made when it is missing; a folder named by the client must
    // be there already.
    const bool defaultFolder = !folderText;
    fs::path folder =
        defaultFolder ? files::downloadFolder(home) : files::resolvePath(*folderText, home);
    auto job = std::make_shared<UploadJob>();
    uploads_[id] = Upload{job, name, static_cast<std::uint64_t>(size)};
    onDisk(
        [job, folder, name, size, defaultFolder, temporary = options_.temporary]() -> std::string {
          try {
            if (defaultFolder) mkdir(folder.c_str(), 0755);
            job->file = files::UploadFile::create(folder, name, static_cast<std::uint64_t>(size),
                                                  temporary);
            return {};
          } catch (const std::exception& e) {
            return reasonOf(e);
          }
        },
        [id, folder, job](Session& self, std::string error) {
          auto found = self.uploads_.find(id);
          if (found == self.uploads_.end() || found->second.job != job) return;  // cancelled
          if (!error.empty()) {
            self.failUpload(id, "Cannot upload into " + folder.string() + ": " + error);
            return;
          }
          found->second.ready = true;
          self.send(files::uploadReadyType, {{"folder", folder.string()}, {"id", id}});
          if (found->second.size == 0) self.commit(id);
        });
  }

  void uploadData(ByteView payload) {
    auto frame = files::decodeData(payload);
    if (!frame) return;
    auto found = uploads_.find(frame->id);
    // Data of a transfer that was cancelled or failed may still be on its way.
    if (found == uploads_.end() || !found->second.ready) return;
    Upload& upload = found->second;
    const std::uint32_t id = frame->id;
    if (frame->bytes.size() > upload.size - upload.received) {
      failUpload(id, "More data than the announced " + std::to_string(upload.size) + " bytes");
      return;
    }
    if (frame->bytes.empty()) return;
    const std::size_t n = frame->bytes.size();
    upload.received += n;
    backlog_ += n;
    onDisk(
        [job = upload.job, bytes = Bytes(frame->bytes.begin(), frame->bytes.end())]() {
          // After a failed write the job's file is gone, and later writes have nothing to do.
          if (!job->file) return std::error_code();
          auto error = job->file->write(bytes);
          if (error) job->file.reset();
          return error;
        },
        [id, n, job = upload.job](Session& self, std::error_code error) {
          self.backlog_ -= n;
          if (self.resume_ && self.backlog_ <= self.options_.uploadBacklog / 2)
            std::exchange(self.resume_, nullptr)();
          auto found = self.uploads_.find(id);
          if (found == self.uploads_.end() || found->second.job != job) return;
          Upload& upload = found->second;
          if (error) {
            self.failUpload(id, "Cannot write " + upload.name + ": " + error.message());
            return;
          }
          upload.written += n;
          if (upload.written == upload.size) {
            self.commit(id);
          } else if (upload.written - upload.reported >= progressStep) {
            upload.reported = upload.written;
            self.send(files::progressType, {{"bytes", upload.written}, {"id", id}});
          }
        });
    // The disk is behind: the client's next messages wait in the socket until it catches up.
    if (backlog_ > options_.uploadBacklog && !resume_) resume_ = link_.pauseReceiving();
  }

  void commit(std::uint32_t id) {
    Upload& upload = uploads_.at(id);
    using Result = std::variant<fs::path, std::string>;
    onDisk(
        [job = upload.job]() -> Result {
          try {
            if (!job->file) throw std::runtime_error("the upload was abandoned");
            auto path = job->file->commit();
            job->file.reset();
            return path;
          } catch (const std::exception& e) {
            job->file.reset();
            return reasonOf(e);
          }
        },
        [id, job = upload.job](Session& self, Result result) {
          auto found = self.uploads_.find(id);
          if (found == self.uploads_.end() || found->second.job != job) return;
          const Upload upload = std::move(found->second);
          self.uploads_.erase(found);
          if (auto* error = std::get_if<std::string>(&result)) {
            self.sendError(id, "Cannot save " + upload.name + ": " + *error);
            return;
          }
          self.send(
              files::uploadDoneType,
              {{"id", id}, {"path", std::get<fs::path>(result).string()}, {"size", upload.size}});
        });
  }

  void failUpload(std::uint32_t id, const std::string& message) {
    auto found = uploads_.find(id);
    if (found == uploads_.end()) return;
    discard(found->second.job, {});
    uploads_.erase(found);
    sendError(id, message);
  }

  // Drops an upload's file on the disk thread, after the writes already queued there; `then`
  // runs once it is gone.
  void discard(std::shared_ptr<UploadJob> job, std::function<void(Session&)> then) {
    onDisk(
        [job = std::move(job)]() {
          job->file.reset();
          return 0;
        },
        [then = std::move(then)](Session& self, int) {
          if (then) then(self);
        });
  }

  // ---- downloads

  void download(std::uint32_t id, const json::object& message) {
    fs::path path = files::resolvePath(required(stringMember(message, "path"), "path"), home());
    if (!admit(id)) return;
    auto job = std::make_shared<DownloadJob>();
    downloads_[id] = Download{job, path.string()};
    onDisk(
        [job, path]() -> std::string {
          try {
            job->file = files::DownloadFile::open(path);
            return {};
          } catch (const std::exception& e) {
            return reasonOf(e);
          }
        },
        [id, job, path](Session& self, std::string error) {
          auto found = self.downloads_.find(id);
          if (found == self.downloads_.end() || found->second.job != job) return;
          if (!error.empty()) {
            self.downloads_.erase(found);
            self.sendError(id, "Cannot download " + path.string() + ": " + error);
            return;
          }
          found->second.started = true;
          // The size as the file had it when opened; "files_download_end" gives what was sent.
          self.send(files::downloadStartType, {{"id", id},
                                               {"name", path.filename().string()},
                                               {"path", path.string()},
                                               {"size", job->file->size()}});
          self.pump(id);
        });
  }

  void pumpAll() {
    // Copied: pump may finish, and so erase, a download.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, d] : downloads_) ids.push_back(id);
    for (auto id : ids) pump(id);
  }

  // Reads the next chunk of a download while the connection has room in flight for it.
  void pump(std::uint32_t id) {
    auto found = downloads_.find(id);
    if (found == downloads_.end()) return;
    Download& download = found->second;
    if (!download.started || download.reading || inFlight_ >= options_.downloadInFlight) return;
    download.reading = true;
    using Result = std::variant<Bytes, std::string>;
    onDisk(
        [job = download.job]() -> Result {
          try {
            return job->file->read(files::chunkSize);
          } catch (const std::exception& e) {
            return reasonOf(e);
          }
        },
        [id, job = download.job](Session& self, Result result) {
          auto found = self.downloads_.find(id);
          if (found == self.downloads_.end() || found->second.job != job) return;
          Download& download = found->second;
          download.reading = false;
          if (auto* error = std::get_if<std::string>(&result)) {
            std::string path = download.path;
            self.downloads_.erase(found);
            self.sendError(id, "Cannot read " + path + ": " + *error);
            return;
          }
          const Bytes& bytes = std::get<Bytes>(result);
          if (bytes.empty()) {
            std::uint64_t sent = download.sent;
            self.downloads_.erase(found);
            self.send(files::downloadEndType, {{"id", id}, {"size", sent}});
            return;
          }
          download.sent += bytes.size();
          self.inFlight_ += bytes.size();
          self.link_.sendFrame(files::downloadChannel, files::encodeData(id, bytes),
                               [weak = self.weak_from_this(), n = bytes.size()] {
                                 auto session = weak.lock();
                                 if (!session || session->closed_) return;
                                 session->inFlight_ -= n;
                                 session->pumpAll();
                               });
          self.pump(id);
        });
  }

  // ---- cancelling

  void cancel(std::uint32_t id, const json::object&) {
    downloads_.erase(id);
    auto found = uploads_.find(id);
    if (found == uploads_.end()) {
      send(files::cancelledType, {{"id", id}});
      return;
    }
    auto job = found->second.job;
    uploads_.erase(found);
    // Answered once the partial file is gone.
    discard(std::move(job), [id](Session& self) { self.send(files::cancelledType, {{"id", id}}); });
  }

  ClientLink& link_;
  const std::weak_ptr<FilesService> service_;
  const Options options_;
  std::map<std::uint32_t, Upload> uploads_;
  std::map<std::uint32_t, Download> downloads_;
  std::size_t backlog_ = 0;   // upload bytes on their way to the disk
  std::size_t inFlight_ = 0;  // download bytes in the transport
  std::function<void()> resume_;
  bool closed_ = false;
};

ServiceFactory FilesService::factory(Options options) {
  return [options](const ServiceContext&) { return std::make_shared<FilesService>(options); };
}

FilesService::FilesService(Options options)
    : options_(std::move(options)), disk_(std::make_unique<SerialQueue>("vorlane.files")) {}

FilesService::~FilesService() {
  // Work still queued is destroyed with the queue, and an upload's file with its work.
  disk_->stopAndJoin();
}

std::string FilesService::extension() const {
  return std::string(files::extension);
}

boost::asio::io_context& FilesService::disk() {
  return disk_->context();
}

std::shared_ptr<ServiceSession> FilesService::open(ClientLink& link, MessageRouter& router) {
  auto session = std::make_shared<Session>(link, shared_from_this());
  session->registerRoutes(router);
  return session;
}

}  // namespace vorlane
