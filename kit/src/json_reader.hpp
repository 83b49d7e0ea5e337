#pragma once

#include "vorlane/bytes.hpp"
#include "vorlane/wire.hpp"

namespace vorlane::detail {

// Reads one JSON object into a `Wire`: member names through the snake-case conversion, members
// that match no field ignored, null as absent, every matched member checked for its JSON kind.
// Throws `ReaderError` for malformed JSON, a top level that is not an object, a member of the
// wrong kind, an integer outside the signed 64-bit range, or a missing or non-string "type".
class JsonReader {
 public:
  // The one reader; stateless after construction, so any thread may use it without locks.
  static const JsonReader& shared();

  Wire read(ByteView bytes) const;

 private:
  JsonReader() = default;
};

}  // namespace vorlane::detail
