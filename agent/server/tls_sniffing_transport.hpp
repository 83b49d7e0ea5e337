#pragma once

// One port for both kinds of client: a connection whose first byte opens a TLS record (a
// ClientHello starts with the handshake type, 0x16; no HTTP request does) gets the TLS
// transport, any other the plain one. Until that byte arrives the transport holds what its owner
// asks of it and hands it on, so the owner's deadline and limits cover the wait, the handshake
// and the request alike.

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/http_handler.hpp"
#include "server/message_transport.hpp"

namespace vorlane {

class TlsServerContext;

class TlsSniffingTransport final : public MessageTransport,
                                   public std::enable_shared_from_this<TlsSniffingTransport> {
 public:
  // The first byte of a TLS record that carries a handshake message.
  static constexpr std::uint8_t tlsHandshakeRecord = 0x16;
  static constexpr std::size_t recordHeaderSize = 5;
  // The longest record a peer may send (2^14 plus the expansion TLS 1.2 allowed).
  static constexpr std::size_t maxRecordLength = (1 << 14) + 2048;

  // `tls` gives the context current when the byte arrives; with none, the connection is plain.
  TlsSniffingTransport(boost::asio::ip::tcp::socket socket, std::shared_ptr<TlsServerContext> tls,
                       HttpHandler handler);

  void start(std::function<void()> failed) override;
  void onNextRequest(std::function<void()> next) override;
  void receive(ReceiveHandler handler) override;
  void limitMessages(std::size_t maxBytes) override;
  void send(Bytes message, MessageKind kind, std::function<void()> sent) override;
  void sendJoinable(ByteView head, ByteView payload) override;
  std::size_t queuedBytes() const override;
  void whenQueuedBelow(std::size_t bytes, std::function<void()> ready) override;
  bool encrypted() const override;
  void cancel() override;

 private:
  struct Held {
    Bytes data;
    MessageKind kind;
    std::function<void()> sent;
  };
  void doSniff();
  void onReadable();
  // Asks the kernel to report the socket readable only once `bytes` have arrived.
  void setWakeAfter(std::size_t bytes);
  void choose(bool tls);
  void end();

  boost::asio::ip::tcp::socket socket_;
  std::shared_ptr<TlsServerContext> tls_;
  HttpHandler handler_;
  std::shared_ptr<MessageTransport> inner_;  // set once the first byte has been seen
  std::size_t lowWater_ = 1;
  bool started_ = false;
  bool cancelled_ = false;
  std::function<void()> failed_;
  std::function<void()> next_;
  ReceiveHandler reader_;
  std::optional<std::size_t> limit_;
  std::vector<Held> held_;
};

}  // namespace vorlane
