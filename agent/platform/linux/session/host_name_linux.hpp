#pragma once

#include <string>
#include <string_view>

namespace vorlane::platform {

// The computer's user-visible name: the pretty host name (PRETTY_HOSTNAME in
// /etc/machine-info) when set, else the host name, else empty.
std::string computerName();

// The PRETTY_HOSTNAME value of a machine-info text, read as a shell-style assignment with its
// quotes and escapes removed; empty when absent.
std::string prettyHostName(std::string_view machineInfo);

}  // namespace vorlane::platform
