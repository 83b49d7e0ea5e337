#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "state/settings_store.hpp"

namespace vorlane::platform {

// Settings as a JSON object in `file` (normally agentConfigDirectory()/settings.json), read
// once and written atomically on every change. A file that does not parse is kept aside as
// "<file>.bad" and the store starts from defaults, saying so once through `log`. Members it
// does not know are kept.
std::shared_ptr<SettingsStore> makeJsonSettingsStore(std::filesystem::path file,
                                                     std::function<void(std::string_view)> log);

}  // namespace vorlane::platform
