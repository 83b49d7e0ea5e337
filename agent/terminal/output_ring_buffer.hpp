#pragma once

#include <cstddef>

#include "terminal/replay_filter.hpp"
#include "vorlane/bytes.hpp"

namespace vorlane {

// The most recent terminal output, oldest first. Trimming lets storage grow to 1.5 x capacity
// before it cuts back to exactly `capacity`, so the cost of the cut is spread over many appends.
// Cuts fall at arbitrary byte positions (possibly inside a character or an escape sequence);
// `stateAtStart` says where a parser stands at the first byte kept.
struct OutputRingBuffer {
  explicit OutputRingBuffer(std::size_t capacity) : capacity(capacity) {}

  void append(ByteView bytes);
  void clear();

  Bytes storage;
  VtState stateAtStart = VtState::ground;
  const std::size_t capacity;
};

}  // namespace vorlane
