#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// Reads the keyed archive of a media record. A missing key reads as nil, 0
// or NO; a key that holds a value of the wrong kind marks the archive as
// malformed (the reads then answer as for a missing key), so that a damaged
// file is refused as a whole instead of half-read.
class CRVNKeyedUnarchiver {
 public:
  // An archive that is no dictionary is malformed from the start.
  explicit CRVNKeyedUnarchiver(const Value& archive);

  std::optional<std::string> decodeString(const char* key);
  std::optional<Date> decodeDate(const char* key);
  int64_t decodeInt64(const char* key);
  bool decodeBool(const char* key);
  const Array* decodeArray(const char* key);
  const Dict* decodeDict(const char* key);
  // The raw value, or nullptr when the key is missing.
  const Value* decodeObject(const char* key) const;

  void markMalformed() { _malformed = true; }
  bool isMalformed() const { return _malformed; }

 private:
  const Dict* _archive;
  bool _malformed;
};

}  // namespace crvn
