// TLS against plain WebSocket on the same server in the same run: shell bulk output, keystroke
// echo, and the server's CPU time for each MiB it sends (what a screen frame costs it on the
// way out: a frame is one binary message of ~50-150 KiB, as bulk output is).
// Aims: bulk over TLS at least 0.9x plain; echo within 50 us of plain; CPU per MiB at most
// 1.05x plain (the encryption of a frame against its JPEG encoding, which costs the same on
// both). Usage: tls_transport_bench [--short]

#include <openssl/ssl.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/linux/pty/pty_host_linux.hpp"
#include "tls_server.hpp"
#include "vorlane/binary_frame.hpp"
#include "vorlane/messages.hpp"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;
using vorlane::Channel;

// The server's user and system time so far, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto fields = text.substr(text.rfind(')') + 2);
  unsigned long utime = 0, stime = 0;
  std::sscanf(fields.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
              &stime);
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

template <class Stream>
class Phone {
 public:
  // `tag` sets this phone's markers apart from those the shell's replay still holds.
  template <class... Args>
  explicit Phone(std::string tag, Args&&... args)
      : tag_(std::move(tag)), ws_(std::forward<Args>(args)...) {}

  // "echo MARKER" split where typed, so that only the shell's output holds the marker whole.
  std::string echoMarker(const std::string& word) const {
    return "echo " + word.substr(0, 2) + "\"\"" + word.substr(2) + "-" + tag_;
  }
  std::string marker(const std::string& word) const { return word + "-" + tag_; }

  void open(std::uint16_t port) {
    auto& tcp = boost::beast::get_lowest_layer(ws_);
    tcp.connect({asio::ip::make_address("127.0.0.1"), port});
    tcp.set_option(asio::ip::tcp::no_delay(true));
    if constexpr (!std::is_same_v<Stream, asio::ip::tcp::socket>)
      ws_.next_layer().handshake(asio::ssl::stream_base::client);
    ws_.read_message_max(64 << 20);
    ws_.handshake("127.0.0.1", "/");
    sendText(vorlane::ClientMessage(vorlane::client::Auth{vorlane::bench::kToken, "Bench"}));
    while (readText().find("\"status\"") == std::string::npos) {
    }
    sendText(vorlane::ClientMessage(vorlane::client::PtyOpen{120, 40}));
    // A quiet terminal: no echo, no prompt in the way.
    type("stty -echo; PS1=; " + echoMarker("READY") + "\n");
    waitFor(marker("READY"));
  }

  // Everything the shell prints up to and including `marker`; returns the output's size.
  std::size_t waitFor(const std::string& marker) {
    std::size_t bytes = 0;
    std::string tail;
    for (;;) {
      buffer_.consume(buffer_.size());
      ws_.read(buffer_);
      if (ws_.got_text()) continue;
      auto* data = static_cast<const char*>(buffer_.data().data());
      std::size_t n = buffer_.size();
      if (n == 0 || data[0] != static_cast<char>(Channel::ptyOutput)) continue;
      bytes += n - 1;
      tail.append(data + 1, n - 1);
      if (tail.find(marker) != std::string::npos) return bytes;
      if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
    }
  }

  void type(const std::string& text) {
    auto frame = vorlane::BinaryFrame::encode(
        Channel::ptyInput,
        vorlane::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ws_.binary(true);
    ws_.write(asio::buffer(frame.data(), frame.size()));
  }

 private:
  void sendText(const vorlane::ClientMessage& message) {
    auto bytes = message.encoded();
    ws_.text(true);
    ws_.write(asio::buffer(bytes.data(), bytes.size()));
  }
  std::string readText() {
    buffer_.consume(buffer_.size());
    ws_.read(buffer_);
    return ws_.got_text() ? boost::beast::buffers_to_string(buffer_.data()) : std::string();
  }

  std::string tag_;
  websocket::stream<Stream> ws_;
  boost::beast::flat_buffer buffer_;
};

struct Figures {
  double mibPerSecond = 0;
  double cpuMsPerMib = 0;
  double echoP50Us = 0, echoP99Us = 0;
};

template <class Stream>
Figures measure(Phone<Stream>& phone, pid_t server, std::size_t bulkBytes, int echoes) {
  Figures f;
  const double cpuBefore = cpuSeconds(server);
  const auto started = Clock::now();
  phone.type("head -c " + std::to_string(bulkBytes) + " /dev/zero | tr '\\0' x; echo; " +
             phone.echoMarker("DONE") + "\n");
  std::size_t got = phone.waitFor(phone.marker("DONE"));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double mib = double(got) / (1 << 20);
  f.mibPerSecond = mib / seconds;
  f.cpuMsPerMib = (cpuSeconds(server) - cpuBefore) * 1000 / mib;

  // A program that echoes each key at once, as a shell's line editor does.
  phone.type("stty raw; dd bs=1 count=" + std::to_string(echoes + 20) +
             " status=none; stty -raw; " + phone.echoMarker("ECHOED") + "\n");
  std::vector<double> us;
  for (int i = 0; i < echoes + 20; ++i) {
    const auto sent = Clock::now();
    phone.type("k");
    phone.waitFor("k");
    if (i >= 20)
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  phone.waitFor(phone.marker("ECHOED"));
  f.echoP50Us = vorlane::bench::percentile(us, 0.5);
  f.echoP99Us = vorlane::bench::percentile(us, 0.99);
  return f;
}

void realShell(vorlane::ServerFeatures& features) {
  vorlane::bench::serveTls(features);
  features.services[0] = vorlane::test::terminalWith(vorlane::platform::ptyHostLinuxFactory());
}

}  // namespace

int main(int argc, char** argv) {
  const bool brief = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  const std::size_t bulk = brief ? (16u << 20) : (256u << 20);
  const int echoes = brief ? 100 : 1000;
  // One server for both, one after the other: the same shell, the same machine state.
  vorlane::bench::ChildServer server({}, realShell);
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_verify_mode(asio::ssl::verify_none);  // the bench measures; the tests check trust

  Figures plain, secure;
  {
    Phone<asio::ip::tcp::socket> phone("plain", io);
    phone.open(server.port());
    plain = measure(phone, server.pid(), bulk, echoes);
  }
  {
    Phone<asio::ssl::stream<asio::ip::tcp::socket>> phone("tls", io, tls);
    phone.open(server.port());
    secure = measure(phone, server.pid(), bulk, echoes);
  }
  std::printf("shell bulk (%zu MiB): plain %.1f MiB/s, TLS %.1f MiB/s: %.2fx (aim >= 0.90x)\n",
              bulk >> 20, plain.mibPerSecond, secure.mibPerSecond,
              secure.mibPerSecond / plain.mibPerSecond);
  std::printf(
      "keystroke echo (%d): plain p50 %.0f us p99 %.0f us, TLS p50 %.0f us p99 %.0f us: "
      "%+.0f us at p50 (aim <= 50 us)\n",
      echoes, plain.echoP50Us, plain.echoP99Us, secure.echoP50Us, secure.echoP99Us,
      secure.echoP50Us - plain.echoP50Us);
  std::printf("server CPU per MiB sent: plain %.2f ms, TLS %.2f ms: %.2fx (aim <= 1.05x)\n",
              plain.cpuMsPerMib, secure.cpuMsPerMib, secure.cpuMsPerMib / plain.cpuMsPerMib);
  return 0;
}
