// The first byte picks the parser's state at the cut, the rest is the buffered output.
#include <cstdint>
#include <cstdlib>

#include "terminal/replay_filter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlane;
  if (size == 0) return 0;
  auto state = static_cast<VtState>(data[0] % 7);
  ByteView output(data + 1, size - 1);
  vtStateAfter(state, output);
  // Nothing the filter leaves forms a query once more: filtering again changes nothing. A
  // leading letter keeps the second pass from taking the result's start for a cut character.
  Bytes once{'a'};
  Bytes filtered = withoutTerminalQueries(output, state);
  once.insert(once.end(), filtered.begin(), filtered.end());
  if (withoutTerminalQueries(once) != once) std::abort();
  return 0;
}
