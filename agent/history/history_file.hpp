#pragma once

// Where the connection history is kept: a seam, so that the history itself stays free of the
// file system. The Linux one is a 0600 file in the agent's config folder.

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

class HistoryFile {
 public:
  virtual ~HistoryFile() = default;
  // The stored text; no value where nothing is stored yet. An unreadable file gives its reason
  // in `problem` and no value.
  virtual std::optional<std::string> read(std::string& problem) = 0;
  // Replaces the stored text whole, or leaves the old one; the reason on failure, else "".
  virtual std::string write(std::string_view text) = 0;
};

}  // namespace vorlane
