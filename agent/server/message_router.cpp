#include "server/message_router.hpp"

#include <stdexcept>

namespace vorlane {

MessageRouter::DecodedHandler& MessageRouter::claim(std::size_t index) {
  auto& slot = decoded_.at(index);
  if (slot) throw std::logic_error("a client message type has two handlers");
  return slot;
}

void MessageRouter::onText(const std::string& type, TextHandler handler) {
  if (!texts_.emplace(type, std::move(handler)).second)
    throw std::logic_error("the client message type \"" + type + "\" has two handlers");
}

void MessageRouter::onChannel(std::uint8_t channel, ChannelHandler handler) {
  auto& slot = channels_[channel];
  if (slot) throw std::logic_error("a binary channel has two handlers");
  slot = std::move(handler);
}

void MessageRouter::route(const ClientMessage& message) const {
  if (const auto& handler = decoded_[message.value.index()]) handler(message);
}

const MessageRouter::TextHandler* MessageRouter::textHandler(const std::string& type) const {
  auto found = texts_.find(type);
  return found == texts_.end() ? nullptr : &found->second;
}

void MessageRouter::routeBinary(ByteView message) const {
  if (message.empty()) return;
  if (const auto& handler = channels_[message[0]]) handler(message.subspan(1));
}

}  // namespace vorlane
