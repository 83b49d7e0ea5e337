#pragma once

#include <cstddef>

#include "vorlane/bytes.hpp"

namespace vorlane {

// The most recent terminal output, oldest first. Trimming lets storage grow to 1.5 x capacity
// before it cuts back to exactly `capacity`, so the cost of the cut is spread over many appends.
// Cuts fall at arbitrary byte positions (possibly inside a character or an escape sequence).
struct OutputRingBuffer {
  explicit OutputRingBuffer(std::size_t capacity) : capacity(capacity) {}

  void append(ByteView bytes);

  Bytes storage;
  const std::size_t capacity;
};

}  // namespace vorlane
