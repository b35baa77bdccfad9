#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// Builds the keyed archive of a media record: a dictionary that is written
// as a property list. Unset objects are left out, since a property list
// cannot hold a null.
class CRVNKeyedArchiver {
 public:
  void encodeObject(const char* key, const std::optional<std::string>& text);
  void encodeObject(const char* key, const std::optional<Date>& date);
  void encodeObject(const char* key, Value value);
  void encodeInt64(const char* key, int64_t number);
  void encodeBool(const char* key, bool flag);

  const Dict& archive() const { return _archive; }

 private:
  Dict _archive;
};

}  // namespace crvn
