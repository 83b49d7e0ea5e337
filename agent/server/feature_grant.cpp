#include "server/feature_grant.hpp"

#include <algorithm>

namespace vorlane {

std::vector<std::string> grantFeatures(const std::vector<std::string>& asked,
                                       const std::vector<std::string>& offered) {
  std::vector<std::string> granted;
  for (const auto& name : asked) {
    bool offeredHere = std::find(offered.begin(), offered.end(), name) != offered.end();
    bool already = std::find(granted.begin(), granted.end(), name) != granted.end();
    if (offeredHere && !already) granted.push_back(name);
  }
  return granted;
}

}  // namespace vorlane
