// Resident memory of a real server around one message of the largest size allowed: a paste of
// 16 MiB into the shell's input channel. The figure to watch is what stays once the message is
// handled: the server should give back what it took to read it.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <string>

#include "bench_server.hpp"
#include "vorlane/protocol_constants.hpp"

int main() {
  using namespace vorlane::bench;
  namespace websocket = boost::beast::websocket;
  ChildServer server;
  boost::asio::io_context io;
  websocket::stream<boost::asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  ws.handshake("127.0.0.1", "/");
  ws.text(true);
  ws.write(boost::asio::buffer(
      std::string(R"({"client_name":"Bench","token":")" + kToken + R"(","type":"auth"})")));
  boost::beast::flat_buffer reply;
  ws.read(reply);
  // A message the server answers, sent after the large one: its answer says that the large
  // one has been read and handled.
  auto roundTrip = [&] {
    ws.text(true);
    ws.write(boost::asio::buffer(std::string(R"({"type":"no_such_message"})")));
    do {  // what the server sends of its own (its status) comes first
      reply.clear();
      ws.read(reply);
    } while (boost::beast::buffers_to_string(reply.data()).find("no_such_message") ==
             std::string::npos);
  };
  roundTrip();
  const long before = server.memoryKb("VmRSS");
  std::string paste(vorlane::protocol::limits::messageSize, 'p');
  paste[0] = 2;  // the shell's input channel
  for (int i = 1; i <= 3; ++i) {
    ws.binary(true);
    ws.write(boost::asio::buffer(paste));
    roundTrip();
    std::printf("after message %d of %zu MiB: resident %ld kB (before any: %ld kB, +%ld kB)\n", i,
                paste.size() >> 20, server.memoryKb("VmRSS"), before,
                server.memoryKb("VmRSS") - before);
  }
  std::printf("server peak resident memory: %ld kB\n", server.memoryKb("VmHWM"));
  return 0;
}
