// Placeholder until the listener lands: a server that runs its queue and accepts nothing.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "server/agent_server.hpp"

namespace vorlane {
namespace {

class PlaceholderServer final : public AgentServer {
 public:
  explicit PlaceholderServer(std::uint16_t port)
      : port_(port), work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~PlaceholderServer() override {
    work_.reset();
    io_.stop();
    if (thread_.get_id() != std::this_thread::get_id())
      thread_.join();
    else
      thread_.detach();
  }
  void start() override {}
  void syncFromState() override {}
  void broadcastStatus() override {}
  void disconnectAll() override {}
  std::uint16_t port() const override { return port_; }
  boost::asio::io_context& queue() override { return io_; }

 private:
  std::uint16_t port_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<AgentServer> AgentServer::create(std::uint16_t port, std::weak_ptr<ServerDelegate>,
                                                 ServerFeatures, ServerTimings) {
  return std::make_shared<PlaceholderServer>(port);
}

}  // namespace vorlane
