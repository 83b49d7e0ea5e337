#pragma once

// The tray window's "Recent connections": the newest five of the connection history, each the
// client's name over when, how long, from where and whether encrypted. Follows the state: a
// client coming or going is a change of the history too.

#include <QWidget>
#include <memory>

#include "state/agent_state.hpp"

class QLabel;
class QVBoxLayout;

namespace vorlane::ui {

class HistoryList final : public QWidget {
 public:
  static constexpr std::size_t shown = 5;
  static constexpr const char* widgetName = "recentConnections";

  // `state` must have a history.
  HistoryList(std::shared_ptr<AgentState> state, QWidget* parent = nullptr);
  ~HistoryList() override;

 private:
  void showHistory();

  std::shared_ptr<AgentState> state_;
  QLabel* empty_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  int observer_ = 0;
};

}  // namespace vorlane::ui
