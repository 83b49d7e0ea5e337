#include "run/run_service.hpp"

#include <signal.h>

#include <algorithm>
#include <map>
#include <utility>

#include "server/message_router.hpp"
#include "terminal/login_shell.hpp"
#include "vorlane/messages.hpp"
#include "vorlane/protocol_constants.hpp"
#include "vorlane/run_protocol.hpp"

namespace vorlane {

namespace {

std::string_view keyOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// `base` with each of `additions` in place of an entry of the same name.
std::vector<std::string> withAdditions(std::vector<std::string> base,
                                       const std::vector<std::string>& additions) {
  for (const auto& entry : additions) {
    std::erase_if(base, [&](const std::string& e) { return keyOf(e) == keyOf(entry); });
    base.push_back(entry);
  }
  return base;
}

bool validAddition(std::string_view entry) {
  auto eq = entry.find('=');
  return eq != std::string_view::npos && eq > 0;
}

std::uint16_t clamp(std::int64_t value, const protocol::Range<std::int64_t>& range) {
  return static_cast<std::uint16_t>(std::clamp(value, range.min, range.max));
}

bool allowedSignal(std::int64_t number) {
  return number == SIGHUP || number == SIGINT || number == SIGQUIT || number == SIGKILL ||
         number == SIGTERM;
}

}  // namespace

// One process of a connection.
class RunService::Run final : public RunProcessDelegate {
 public:
  Run(std::uint32_t id, std::weak_ptr<Session> session) : id(id), session_(std::move(session)) {}

  void runOutput(RunStream stream, ByteView bytes) override;
  void runEnded(RunEnd end) override;
  void runInputDrained() override {
    if (auto resume = std::exchange(resumeReceiving, nullptr)) resume();
  }

  const std::uint32_t id;
  std::shared_ptr<RunProcess> process;
  std::function<void()> resumeReceiving;

 private:
  std::weak_ptr<Session> session_;
};

// The runs of one connection.
class RunService::Session final : public ServiceSession,
                                  public std::enable_shared_from_this<Session> {
 public:
  Session(ClientLink& link, std::shared_ptr<const RunService> service)
      : link_(link), service_(std::move(service)) {}

  void registerRoutes(MessageRouter& router) {
    std::weak_ptr<Session> weak = weak_from_this();
    for (const char* type : {"run_start", "run_resize", "run_signal", "run_stdin_close"}) {
      router.onText(type, [weak](ByteView text) {
        if (auto self = weak.lock()) self->handle(text);
      });
    }
    router.onChannel(run::stdinChannel, [weak](ByteView payload) {
      if (auto self = weak.lock()) self->input(payload);
    });
  }

  void closed() override {
    if (std::exchange(closed_, true)) return;
    // The processes go with their client: hung up now, killed after the grace, reaped later.
    auto runs = std::move(runs_);
    runs_.clear();
    for (auto& [_, run] : runs) {
      run->resumeReceiving = nullptr;
      run->process->hangUp();
    }
  }

  void output(Run& run, RunStream stream, ByteView bytes) {
    if (closed_) return;
    const auto channel = stream == RunStream::out ? run::stdoutChannel : run::stderrChannel;
    const Bytes frame = run::encodeFrame(channel, run.id, bytes);
    const std::size_t size = frame.size();
    unsent_ += size;
    std::weak_ptr<Session> weak = weak_from_this();
    link_.sendFrame(channel, ByteView(frame).subspan(1), [weak, size] {
      if (auto self = weak.lock()) self->taken(size);
    });
    if (!held_ && unsent_ >= service_->options_.outputHighWater) hold(true);
  }

  void ended(Run& run, RunEnd end) {
    if (closed_) return;
    run::Exit exit{run.id, {}, {}};
    if (end.signal) {
      exit.signal = *end.signal;
    } else {
      exit.status = end.status;
    }
    link_.sendText(run::encode(run::ServerMessage{exit}));
    auto found = runs_.find(run.id);
    if (found == runs_.end()) return;
    auto keep = found->second;  // the process is reporting through it now
    runs_.erase(found);
    if (auto resume = std::exchange(keep->resumeReceiving, nullptr)) resume();
  }

 private:
  void taken(std::size_t size) {
    unsent_ -= std::min(size, unsent_);
    if (held_ && unsent_ < service_->options_.outputLowWater) hold(false);
  }

  void hold(bool held) {
    held_ = held;
    for (auto& [_, run] : runs_) run->process->holdOutput(held);
  }

  void refuse(std::uint32_t id, std::string message) {
    link_.sendText(run::encode(run::ServerMessage{run::Error{id, std::move(message)}}));
  }

  void handle(ByteView text) {
    auto decoded = run::decodeClient(text);
    if (!decoded.message) {
      std::string message = std::string(protocol::texts::badMessagePrefix) + decoded.error;
      if (decoded.id) return refuse(*decoded.id, std::move(message));
      link_.sendMessage(server::Error{std::move(message)});
      return;
    }
    std::visit([this](const auto& m) { handle(m); }, *decoded.message);
  }

  void handle(const run::Start& start) {
    if (runs_.contains(start.id)) return refuse(start.id, "a run with this id is running");
    if (runs_.size() >= run::maxPerConnection)
      return refuse(start.id,
                    "too many runs: at most " + std::to_string(run::maxPerConnection) + " at once");
    for (const auto& entry : start.env)
      if (!validAddition(entry)) return refuse(start.id, "not NAME=VALUE: " + entry);
    const auto& host = service_->host_;
    RunCommand command;
    command.argv = start.argv;
    command.workingDirectory = host.home;
    if (start.cwd && !start.cwd->empty()) {
      command.workingDirectory =
          start.cwd->front() == '/' ? *start.cwd : host.home + "/" + *start.cwd;
    }
    auto environment = shellEnvironment(host.environment(), host.home);
    if (start.pty) {
      command.terminal.emplace(clamp(start.cols, protocol::limits::cols),
                               clamp(start.rows, protocol::limits::rows));
    } else {
      // Plain pipes are no terminal: programs must not think they can drive one.
      std::erase_if(environment, [](const std::string& e) {
        return keyOf(e) == "TERM" || keyOf(e) == "COLORTERM";
      });
    }
    command.environment = withAdditions(std::move(environment), start.env);
    auto run = std::make_shared<Run>(start.id, weak_from_this());
    std::string error;
    run->process = host.makeProcess(command, run, link_.queue(), error);
    if (!run->process) return refuse(start.id, error);
    if (held_) run->process->holdOutput(true);
    runs_.emplace(start.id, std::move(run));
  }

  void handle(const run::Resize& resize) {
    if (auto* run = find(resize.id))
      run->process->resize(clamp(resize.cols, protocol::limits::cols),
                           clamp(resize.rows, protocol::limits::rows));
  }

  void handle(const run::Signal& signal) {
    // Numbers beyond the common few differ between systems: those are skipped.
    if (auto* run = find(signal.id); run && allowedSignal(signal.signal))
      run->process->signal(static_cast<int>(signal.signal));
  }

  void handle(const run::StdinClose& close) {
    if (auto* run = find(close.id)) run->process->closeInput();
  }

  void input(ByteView payload) {
    auto frame = run::decodePayload(run::stdinChannel, payload);
    Run* run = frame ? find(frame->id) : nullptr;
    if (!run) return;
    run->process->write(frame->data);
    if (run->resumeReceiving || run->process->queuedInput() < service_->options_.inputBacklog)
      return;
    // Further messages wait in the socket, where TCP holds the client back, until the
    // process has taken what waits.
    run->resumeReceiving = link_.pauseReceiving();
  }

  Run* find(std::uint32_t id) {
    auto found = runs_.find(id);
    return found == runs_.end() ? nullptr : found->second.get();
  }

  ClientLink& link_;
  const std::shared_ptr<const RunService> service_;
  std::map<std::uint32_t, std::shared_ptr<Run>> runs_;
  std::size_t unsent_ = 0;
  bool held_ = false;
  bool closed_ = false;
};

void RunService::Run::runOutput(RunStream stream, ByteView bytes) {
  if (auto session = session_.lock()) session->output(*this, stream, bytes);
}

void RunService::Run::runEnded(RunEnd end) {
  if (auto session = session_.lock()) session->ended(*this, end);
}

ServiceFactory RunService::factory(Host host, Options options) {
  return [host = std::move(host), options](const ServiceContext&) {
    return std::make_shared<RunService>(host, options);
  };
}

RunService::RunService(Host host, Options options) : host_(std::move(host)), options_(options) {}

std::string RunService::extension() const {
  return std::string(run::feature);
}

std::shared_ptr<ServiceSession> RunService::open(ClientLink& link, MessageRouter& router) {
  auto session = std::make_shared<Session>(link, shared_from_this());
  session->registerRoutes(router);
  return session;
}

}  // namespace vorlane
