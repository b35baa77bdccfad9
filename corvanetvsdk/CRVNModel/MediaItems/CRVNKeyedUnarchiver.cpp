#include "corvanetvsdk/CRVNModel/MediaItems/CRVNKeyedUnarchiver.h"

namespace crvn {

CRVNKeyedUnarchiver::CRVNKeyedUnarchiver(const Value& archive)
    : _archive(archive.asDict()), _malformed(_archive == nullptr) {}

const Value* CRVNKeyedUnarchiver::decodeObject(const char* key) const {
  return _archive ? _archive->find(key) : nullptr;
}

std::optional<std::string> CRVNKeyedUnarchiver::decodeString(const char* key) {
  const Value* value = decodeObject(key);
  if (!value) return std::nullopt;
  if (!value->asString()) {
    _malformed = true;
    return std::nullopt;
  }
  return *value->asString();
}

std::optional<Date> CRVNKeyedUnarchiver::decodeDate(const char* key) {
  const Value* value = decodeObject(key);
  if (!value) return std::nullopt;
  if (!value->asDate()) {
    _malformed = true;
    return std::nullopt;
  }
  return *value->asDate();
}

int64_t CRVNKeyedUnarchiver::decodeInt64(const char* key) {
  const Value* value = decodeObject(key);
  if (!value) return 0;
  // A real number is taken only when it fits: converting any other is undefined.
  std::optional<double> real = value->type() == Value::Type::Real ? value->asDouble() : std::nullopt;
  if (!value->isNumber() || (real && !(*real >= -0x1p63 && *real < 0x1p63))) {
    _malformed = true;
    return 0;
  }
  return value->intOr(0);
}

bool CRVNKeyedUnarchiver::decodeBool(const char* key) {
  const Value* value = decodeObject(key);
  if (!value) return false;
  if (!value->isNumber()) {
    _malformed = true;
    return false;
  }
  return value->boolOr(false);
}

const Array* CRVNKeyedUnarchiver::decodeArray(const char* key) {
  const Value* value = decodeObject(key);
  if (value && !value->asArray()) _malformed = true;
  return value ? value->asArray() : nullptr;
}

const Dict* CRVNKeyedUnarchiver::decodeDict(const char* key) {
  const Value* value = decodeObject(key);
  if (value && !value->asDict()) _malformed = true;
  return value ? value->asDict() : nullptr;
}

}  // namespace crvn
