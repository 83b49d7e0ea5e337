#pragma once

// The main queue over the Qt event loop, for AgentState in the tray application.

#include <memory>

#include "state/main_queue.hpp"

class QObject;

namespace vorlane::ui {

// `context` lives on the main thread for as long as the queue is used.
std::shared_ptr<MainQueue> makeQtMainQueue(QObject* context);

}  // namespace vorlane::ui
