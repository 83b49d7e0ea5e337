#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "state/login_item.hpp"

namespace vorlane::platform {

// The XDG autostart entry `entry` (normally configHome()/autostart/vorlane-agent.desktop),
// starting `executable`. Enabled when the file exists and does not say Hidden=true.
std::shared_ptr<LoginItem> makeAutostartLoginItem(std::filesystem::path entry,
                                                  std::filesystem::path executable);
// The same for this process's own executable in the user's autostart folder. An enabled entry
// left pointing at an executable that is gone (a deleted build folder) is pointed at this one.
std::shared_ptr<LoginItem> makeAutostartLoginItem();

// The Exec= value that runs `executable` with no arguments, quoted as desktop entries require.
std::string desktopExecValue(const std::string& executable);
// The program an Exec= value runs (its first argument, unquoted); no value when there is none.
std::optional<std::string> execProgram(std::string_view execValue);
// Rewrites the entry's program to `executable` where it names an absolute path that no longer
// exists, keeping its arguments and every other line. True when the entry was rewritten.
bool repointStaleAutostartEntry(const std::filesystem::path& entry,
                                const std::filesystem::path& executable);

}  // namespace vorlane::platform
