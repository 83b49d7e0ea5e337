#pragma once

#include <array>
#include <optional>
#include <string>

#include "vorlane/bytes.hpp"
#include "vorlane/wire.hpp"
#include "wire_fields.hpp"

namespace vorlane::detail {

// Writes a `Wire` as one compact JSON object: members sorted by their snake-case keys, absent
// fields left out.
class JsonWriter {
 public:
  // The one writer; read-only after construction, so any thread may use it without locks.
  static const JsonWriter& shared();

  // No value when the record holds a non-finite float, which JSON cannot represent.
  std::optional<Bytes> write(const Wire& wire) const;

 private:
  JsonWriter();

  struct Member {
    std::string quotedKey;  // "key": ready to append
    std::size_t field;      // index into Wire::codingKeys
  };
  std::array<Member, kWireFieldCount> sorted_;
};

}  // namespace vorlane::detail
