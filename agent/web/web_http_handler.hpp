#pragma once

// The agent's HTTP handler with the browser page built in: installed in ServerFeatures so that a
// browser opening the agent's address gets the page, and a foreign page cannot upgrade.

#include "server/http_handler.hpp"

namespace vorlane {

HttpHandler makeWebHttpHandler();

}  // namespace vorlane
