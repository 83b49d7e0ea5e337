#pragma once

// Keep-awake and liveness as a feature of the server: "keep_awake" is carried to the agent
// state (which answers every client with "status"), and "ping" is answered with "pong".

#include <memory>

#include "server/feature_service.hpp"

namespace vorlane {

class StatusService final : public FeatureService {
 public:
  static ServiceFactory factory();

  explicit StatusService(std::weak_ptr<ServerDelegate> state);

  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override;

 private:
  const std::weak_ptr<ServerDelegate> state_;
};

}  // namespace vorlane
