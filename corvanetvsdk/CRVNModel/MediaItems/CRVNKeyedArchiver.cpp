#include "corvanetvsdk/CRVNModel/MediaItems/CRVNKeyedArchiver.h"

#include <utility>

namespace crvn {

void CRVNKeyedArchiver::encodeObject(const char* key, const std::optional<std::string>& text) {
  if (text) _archive.set(key, *text);
}

void CRVNKeyedArchiver::encodeObject(const char* key, const std::optional<Date>& date) {
  if (date) _archive.set(key, *date);
}

void CRVNKeyedArchiver::encodeObject(const char* key, Value value) {
  if (!value.isNull()) _archive.set(key, std::move(value));
}

void CRVNKeyedArchiver::encodeInt64(const char* key, int64_t number) { _archive.set(key, number); }

void CRVNKeyedArchiver::encodeBool(const char* key, bool flag) { _archive.set(key, flag); }

}  // namespace crvn
