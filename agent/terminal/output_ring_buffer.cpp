#include "terminal/output_ring_buffer.hpp"

namespace vorlane {

void OutputRingBuffer::append(ByteView bytes) {
  storage.insert(storage.end(), bytes.begin(), bytes.end());
  if (storage.size() > capacity + capacity / 2) {
    storage.erase(storage.begin(),
                  storage.begin() + static_cast<std::ptrdiff_t>(storage.size() - capacity));
  }
}

}  // namespace vorlane
