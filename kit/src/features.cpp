#include "vorlane/features.hpp"

#include <algorithm>

namespace vorlane {

std::optional<std::vector<std::string>> grantedFeatures(
    const std::optional<std::vector<std::string>>& asked,
    std::span<const std::string_view> supported) {
  if (!asked) return std::nullopt;
  std::vector<std::string> granted;
  for (const auto& name : *asked) {
    if (std::find(supported.begin(), supported.end(), name) != supported.end()) {
      granted.push_back(name);
    }
  }
  std::sort(granted.begin(), granted.end());
  granted.erase(std::unique(granted.begin(), granted.end()), granted.end());
  return granted;
}

}  // namespace vorlane
