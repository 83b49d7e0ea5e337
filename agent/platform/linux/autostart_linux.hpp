#pragma once

#include <filesystem>
#include <memory>

#include "state/login_item.hpp"

namespace vorlane::platform {

// The XDG autostart entry `entry` (normally configHome()/autostart/vorlane-agent.desktop),
// starting `executable`. Enabled when the file exists and does not say Hidden=true.
std::shared_ptr<LoginItem> makeAutostartLoginItem(std::filesystem::path entry,
                                                  std::filesystem::path executable);
// The same for this process's own executable in the user's autostart folder.
std::shared_ptr<LoginItem> makeAutostartLoginItem();

// The Exec= value that runs `executable` with no arguments, quoted as desktop entries require.
std::string desktopExecValue(const std::string& executable);

}  // namespace vorlane::platform
