#include "ui/status_line.hpp"

#include "ui/ui_texts.hpp"

namespace vorlane::ui {

std::string statusText(const ServerStatus& status, const std::optional<std::string>& client) {
  switch (status.kind) {
    case ServerStatus::Kind::starting:
      return std::string(texts::starting);
    case ServerStatus::Kind::listening:
      if (client) return std::string(texts::connected) + *client;
      return std::string(texts::waitingForPhone) + std::to_string(status.port);
    case ServerStatus::Kind::failed:
      return std::string(texts::serverError) + status.message;
  }
  return {};
}

StatusColor statusColor(const ServerStatus& status, const std::optional<std::string>& client) {
  switch (status.kind) {
    case ServerStatus::Kind::starting:
      return StatusColor::gray;
    case ServerStatus::Kind::listening:
      return client ? StatusColor::green : StatusColor::orange;
    case ServerStatus::Kind::failed:
      return StatusColor::red;
  }
  return StatusColor::gray;
}

}  // namespace vorlane::ui
