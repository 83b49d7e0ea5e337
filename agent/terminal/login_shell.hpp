#pragma once

// How the agent's shell is chosen and what it inherits.

#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

// $SHELL when set; otherwise the user's login shell from the password database, and only
// without one "/bin/zsh" where it exists, else "/bin/sh". Most Linux users have no zsh, so a
// fixed zsh path would leave them without a terminal.
std::string loginShellPath();

// The user's home directory from the password database, else $HOME, else "/".
std::string homeDirectory();

// "-" and the last path component: the name that makes a shell a login shell ("/bin/zsh" gives
// "-zsh").
std::string loginProcessName(std::string_view shellPath);

// `inherited` ("KEY=value" entries) with the terminal's own entries set: TERM, COLORTERM and
// HOME replaced, LANG kept when inherited, else "en_US.UTF-8", and VORLANE=1 added.
std::vector<std::string> shellEnvironment(const std::vector<std::string>& inherited,
                                          const std::string& home);

// This process's environment as "KEY=value" entries.
std::vector<std::string> currentEnvironment();

}  // namespace vorlane
