#pragma once

// Figures over repeated measurements, shared by the benchmarks.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vorlane::bench {

// The sample at fraction `p` (0 to 1) of the sorted samples, by nearest rank; 0 when none.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace vorlane::bench
