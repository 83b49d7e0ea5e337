#include "terminal/output_ring_buffer.hpp"

namespace vorlane {

void OutputRingBuffer::append(ByteView bytes) {
  storage.insert(storage.end(), bytes.begin(), bytes.end());
  if (storage.size() > capacity + capacity / 2) {
    std::size_t cut = storage.size() - capacity;
    stateAtStart = vtStateAfter(stateAtStart, ByteView(storage).first(cut));
    storage.erase(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(cut));
  }
}

void OutputRingBuffer::clear() {
  storage.clear();
  stateAtStart = VtState::ground;
}

}  // namespace vorlane
