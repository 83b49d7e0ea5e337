#include "files_commands.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <variant>

#include "exit_codes.hpp"
#include "files/file_names.hpp"
#include "files/files_protocol.hpp"
#include "local_terminal.hpp"
#include "printable.hpp"
#include "session_runner.hpp"
#include "transfer_progress.hpp"

namespace vorlane::cli {

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Companion: a one-shot command leaves the interactive client where it is.
const std::vector<std::string> askedFeatures{"companion", std::string(files::extension)};

[[noreturn]] void failLocally(const std::string& what, int error = errno) {
  throw ClientError(ExitCode::localFailure, what + ": " + std::strerror(error));
}

void requireFiles(const AgentSession& session) {
  const auto& granted = session.hello().features;
  if (!granted || std::find(granted->begin(), granted->end(), files::extension) == granted->end())
    throw ClientError(ExitCode::agentRefused, "this agent does not offer file transfers");
}

// One message of the agent's: a "files" message, a data frame, or neither.
struct Reply {
  std::string type;
  json::object message;
  std::optional<files::DataFrame> data;  // lives until the next read

  std::uint32_t id() const {
    const auto* id = message.if_contains("id");
    return id && id->is_int64() ? static_cast<std::uint32_t>(id->get_int64()) : 0;
  }
  std::string string(std::string_view key) const {
    const auto* v = message.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  }
  std::uint64_t number(std::string_view key) const {
    const auto* v = message.if_contains(key);
    if (v && v->is_int64() && v->get_int64() >= 0)
      return static_cast<std::uint64_t>(v->get_int64());
    if (v && v->is_uint64()) return v->get_uint64();
    return 0;
  }
};

// Reads one message. A "files_error" for `id`, or the agent's "error", ends the command.
asio::awaitable<Reply> next(AgentSession& session, std::uint32_t id) {
  session.expireAfter(AgentSession::answerTimeout);
  Incoming in = co_await session.next();
  Reply reply;
  if (in.message) {
    if (auto* error = std::get_if<server::Error>(&in.message->value)) failWith(*error);
  } else if (!in.binary.empty()) {
    // The kit knows only the base protocol's channels; this one is the extension's.
    if (in.binary[0] == files::downloadChannel)
      reply.data = files::decodeData(in.binary.subspan(1));
  } else if (!in.text.empty()) {
    try {
      auto value = json::parse(in.text);
      if (value.is_object()) {
        reply.message = value.get_object();
        reply.type = reply.string("type");
      }
    } catch (const std::exception&) {
    }
  }
  if (reply.type == files::errorType && reply.id() == id)
    throw ClientError(ExitCode::agentRefused,
                      "the agent says: " + printable(reply.string("message")));
  co_return reply;
}

asio::awaitable<Reply> expect(AgentSession& session, std::uint32_t id, std::string_view type) {
  for (;;) {
    Reply reply = co_await next(session, id);
    if (reply.type == type && reply.id() == id) co_return reply;
  }
}

struct LocalFile {
  std::string path;
  std::string name;
  int fd;
  std::uint64_t size;
};

// Opened before connecting, so that a mistyped name fails before the agent is bothered.
LocalFile openLocal(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failLocally("cannot read " + path);
  struct stat info {};
  if (fstat(fd, &info) != 0) failLocally("cannot read " + path);
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    throw ClientError(ExitCode::localFailure, path + " is not a regular file");
  }
  std::string name = fs::path(path).filename().string();
  return {path, name, fd, static_cast<std::uint64_t>(info.st_size)};
}

asio::awaitable<std::string> upload(AgentSession& session, std::uint32_t id, const LocalFile& file,
                                    const std::optional<std::string>& folder) {
  json::object request{{"id", id}, {"name", file.name}, {"size", file.size}};
  if (folder) request["folder"] = *folder;
  session.sendText(files::encodeMessage(files::uploadType, std::move(request)));
  co_await expect(session, id, files::uploadReadyType);
  TransferProgress progress(file.name, file.size);
  std::uint64_t sent = 0, written = 0;
  Bytes chunk(files::chunkSize);
  auto take = [&](const Reply& reply) -> std::optional<std::string> {
    if (reply.id() != id) return std::nullopt;
    if (reply.type == files::progressType) written = reply.number("bytes");
    if (reply.type == files::uploadDoneType) {
      progress.update(file.size);
      return reply.string("path");
    }
    progress.update(written);
    return std::nullopt;
  };
  while (sent < file.size) {
    // The agent's progress is what may go ahead: never more than the window beyond it.
    while (sent - written >= files::uploadWindow || session.moreArrived()) {
      if (auto path = take(co_await next(session, id))) co_return *path;
    }
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), file.size - sent));
    ssize_t n = pread(file.fd, chunk.data(), want, static_cast<off_t>(sent));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failLocally("cannot read " + file.path);
    if (n == 0)
      throw ClientError(ExitCode::localFailure, file.path + " became shorter while it was sent");
    session.sendBinary(files::uploadChannel,
                       files::encodeData(id, ByteView(chunk.data(), static_cast<std::size_t>(n))));
    sent += static_cast<std::uint64_t>(n);
    co_await session.drained(8 * files::chunkSize);
  }
  for (;;) {
    if (auto path = take(co_await next(session, id))) co_return *path;
  }
}

// The temporary file of a fetch, removed should the user interrupt it.
char pendingPath[PATH_MAX];

void removePending(int signal) {
  if (pendingPath[0]) unlink(pendingPath);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

class PartialFile {
 public:
  explicit PartialFile(const fs::path& target) : target_(target) {
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".vorlane-part-XXXXXX"))
            .string();
    if (pattern.size() >= sizeof pendingPath)
      throw ClientError(ExitCode::localFailure, "the path " + target.string() + " is too long");
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) failLocally("cannot write " + target.string());
    fchmod(fd_, 0644 & ~currentUmask());
    temporary_ = pattern;
    std::strcpy(pendingPath, temporary_.c_str());
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, removePending);
  }
  ~PartialFile() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    pendingPath[0] = '\0';
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
  }
  int fd() const { return fd_; }
  // Whole: it takes the target's place.
  void keep() {
    if (fsync(fd_) != 0 || close(std::exchange(fd_, -1)) != 0)
      failLocally("cannot write " + target_.string());
    if (rename(temporary_.c_str(), target_.c_str()) != 0)
      failLocally("cannot write " + target_.string());
    temporary_.clear();
  }

 private:
  static mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
  }
  fs::path target_;
  std::string temporary_;
  int fd_ = -1;
};

// Where a fetched file goes: `local` itself, or its name inside `local` when that is a folder.
fs::path fetchTarget(const std::optional<std::string>& local, const std::string& remoteName) {
  // The name comes from the agent: it may only ever name a file in the chosen folder.
  std::string name = files::refusedName(remoteName) ? "download" : remoteName;
  if (!local) return fs::current_path() / name;
  std::error_code ec;
  if (fs::is_directory(*local, ec)) return fs::path(*local) / name;
  return fs::absolute(*local);
}

std::string entryLine(const json::object& entry) {
  auto text = [&](std::string_view key) {
    const auto* v = entry.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  auto number = [&](std::string_view key) -> std::int64_t {
    const auto* v = entry.if_contains(key);
    return v && v->is_int64() ? v->get_int64() : 0;
  };
  std::string kind = text("kind");
  const auto* link = entry.if_contains("link");
  bool isLink = link && link->is_bool() && link->get_bool();
  std::string size =
      kind == "folder" ? "-" : TransferProgress::size(static_cast<std::uint64_t>(number("size")));
  std::time_t mtime = static_cast<std::time_t>(number("mtime"));
  char when[32] = "";
  std::tm local{};
  if (localtime_r(&mtime, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  std::string name = printable(text("name"));
  if (kind == "folder") name += "/";
  if (isLink) name += " @";
  char line[64];
  std::snprintf(line, sizeof line, "%10s  %s  ", size.c_str(), when);
  return line + name + "\n";
}

}  // namespace

int runSend(const Endpoint& endpoint, const std::vector<std::string>& paths,
            const std::optional<std::string>& folder, const Log& log) {
  std::vector<LocalFile> local;
  for (const auto& path : paths) local.push_back(openLocal(path));
  struct Closer {
    std::vector<LocalFile>& files;
    ~Closer() {
      for (auto& f : files) close(f.fd);
    }
  } closer{local};
  return runSession(
      endpoint, log,
      [&](AgentSession& session) -> asio::awaitable<int> {
        requireFiles(session);
        std::uint32_t id = 0;
        for (const auto& file : local) {
          std::string landed = co_await upload(session, ++id, file, folder);
          log(file.path + ": " + std::to_string(file.size) + " bytes");
          std::string line = landed + "\n";
          if (!writeFully(STDOUT_FILENO, line.data(), line.size()))
            co_return toInt(ExitCode::localFailure);
        }
        co_return 0;
      },
      askedFeatures);
}

int runFetch(const Endpoint& endpoint, const std::string& remote,
             const std::optional<std::string>& local, const Log& log) {
  return runSession(
      endpoint, log,
      [&](AgentSession& session) -> asio::awaitable<int> {
        requireFiles(session);
        constexpr std::uint32_t id = 1;
        session.sendText(files::encodeMessage(files::downloadType, {{"id", id}, {"path", remote}}));
        Reply start = co_await expect(session, id, files::downloadStartType);
        const std::uint64_t size = start.number("size");
        const bool toStdout = local && *local == "-";
        std::optional<PartialFile> partial;
        if (!toStdout) partial.emplace(fetchTarget(local, start.string("name")));
        const int fd = toStdout ? STDOUT_FILENO : partial->fd();
        TransferProgress progress(start.string("name"), size);
        std::uint64_t received = 0;
        for (;;) {
          Reply reply = co_await next(session, id);
          if (reply.data && reply.data->id == id) {
            if (!writeFully(fd, reply.data->bytes.data(), reply.data->bytes.size()))
              failLocally(toStdout ? std::string("cannot write to stdout")
                                   : "cannot write " +
                                         fetchTarget(local, start.string("name")).string());
            received += reply.data->bytes.size();
            progress.update(received);
          } else if (reply.type == files::downloadEndType && reply.id() == id) {
            if (reply.number("size") != received)
              throw ClientError(ExitCode::connectionLost, "the download came out short");
            break;
          }
        }
        progress.finish();
        if (partial) partial->keep();
        log(remote + ": " + std::to_string(received) + " bytes");
        co_return 0;
      },
      askedFeatures);
}

int runLs(const Endpoint& endpoint, const std::optional<std::string>& path, const Log& log) {
  return runSession(
      endpoint, log,
      [&](AgentSession& session) -> asio::awaitable<int> {
        requireFiles(session);
        constexpr std::uint32_t id = 1;
        json::object request{{"id", id}};
        if (path) request["path"] = *path;
        session.sendText(files::encodeMessage(files::listType, std::move(request)));
        Reply listing = co_await expect(session, id, files::listingType);
        log("listing of " + listing.string("path"));
        std::string out;
        if (const auto* entries = listing.message.if_contains("entries");
            entries && entries->is_array()) {
          for (const auto& entry : entries->get_array())
            if (entry.is_object()) out += entryLine(entry.get_object());
        }
        if (!writeFully(STDOUT_FILENO, out.data(), out.size()))
          co_return toInt(ExitCode::localFailure);
        if (const auto* t = listing.message.if_contains("truncated");
            t && t->is_bool() && t->get_bool())
          log.always("(the folder holds more entries than the agent lists)");
        co_return 0;
      },
      askedFeatures);
}

}  // namespace vorlane::cli
