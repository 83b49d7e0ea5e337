#pragma once

// Which extensions a connection gets: the one place where what a client asked for in "auth"
// meets what this agent's services offer. "auth_ok" reports the result, and only the services
// of a granted extension open a session on the connection.

#include <string>
#include <vector>

namespace vorlane {

// The extensions in both lists, in the order the client asked for them, each once. A client
// that asks for nothing (every client of the original protocol) is granted nothing.
std::vector<std::string> grantFeatures(const std::vector<std::string>& asked,
                                       const std::vector<std::string>& offered);

}  // namespace vorlane
