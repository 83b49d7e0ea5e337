#pragma once

// One connection's routes: which session handles which client message and which binary
// channel. Sessions fill it when the connection becomes the active client; the connection
// hands it every message of the active client. A message or channel nobody registered is
// ignored, as a second "auth" is. On the server queue.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "vorlane/bytes.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class MessageRouter {
 public:
  // A message of a type the kit does not decode, as its JSON text.
  using TextHandler = std::function<void(ByteView text)>;
  // The payload of a binary frame, after its channel byte.
  using ChannelHandler = std::function<void(ByteView payload)>;

  // A message the kit decodes, by its decoded type. Each type has one handler at most:
  // registering one twice throws std::logic_error.
  template <typename M>
  void on(std::function<void(const M&)> handler) {
    auto& slot = claim(indexOf<M>(static_cast<ClientMessage::Value*>(nullptr)));
    slot = [handler = std::move(handler)](const ClientMessage& m) {
      handler(std::get<M>(m.value));
    };
  }
  // A message type the kit does not decode; only reached on a connection whose sessions
  // registered it, so every other connection answers such a type as an unknown one.
  void onText(const std::string& type, TextHandler handler);
  void onChannel(std::uint8_t channel, ChannelHandler handler);

  // Hands a decoded message to its handler, if any.
  void route(const ClientMessage& message) const;
  // The handler of a type the kit does not decode; null when none is registered.
  const TextHandler* textHandler(const std::string& type) const;
  // Hands a binary message to the handler of its channel, if any; an empty one goes nowhere.
  void routeBinary(ByteView message) const;

 private:
  using DecodedHandler = std::function<void(const ClientMessage&)>;

  template <typename M, typename... Ts>
  static constexpr std::size_t indexOf(std::variant<Ts...>*) {
    constexpr bool matches[] = {std::is_same_v<M, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i)
      if (matches[i]) return i;
    return sizeof...(Ts);
  }
  DecodedHandler& claim(std::size_t index);

  std::array<DecodedHandler, std::variant_size_v<ClientMessage::Value>> decoded_;
  std::map<std::string, TextHandler, std::less<>> texts_;
  std::array<ChannelHandler, 256> channels_;
};

}  // namespace vorlane
