#pragma once

// Saved pairing links, one file each under $XDG_CONFIG_HOME/vorlane/pairings/NAME (mode 0600,
// in a 0700 folder). A file holds the link's text, token included, so files that others could
// read are refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane/pairing_link.hpp"

namespace vorlane::cli {

// True for a name that is safe as one file name: 1 to 64 of letters, digits, '.', '_' and '-',
// not starting with '.'.
bool isValidPairingName(std::string_view name);

// A valid name made from any text (a link's computer name): each run of unsafe characters
// becomes one '-'. Empty when nothing usable remains.
std::string pairingNameFrom(std::string_view text);

class PairingStore {
 public:
  explicit PairingStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // $XDG_CONFIG_HOME/vorlane/pairings, or ~/.config/vorlane/pairings.
  static PairingStore fromEnvironment();

  const std::filesystem::path& folder() const { return folder_; }

  // Writes atomically; replaces a pairing of the same name. Throws ClientError.
  void save(const std::string& name, const PairingLink& link) const;
  // No value when `name` is not a valid name or nothing is saved under it. Throws ClientError
  // for a file that does not parse or that others may read.
  std::optional<PairingLink> load(std::string_view name) const;
  // False when nothing was saved under `name`.
  bool forget(std::string_view name) const;
  // Names in order.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace vorlane::cli
