#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/values/Value.h"

namespace crvn {

// Integer reads of a receiver's JSON numbers: a real outside the 64-bit range
// (or not finite) gives no integer instead of an undefined conversion.
inline std::optional<int64_t> OCJsonInteger(const Value& value) {
  if (value.type() == Value::Type::Real) {
    const double real = value.doubleOr(0);
    if (!std::isfinite(real) || real >= 9.2e18 || real <= -9.2e18) return std::nullopt;
  }
  return value.asInt();
}

inline int64_t OCJsonIntegerOr(const Value& value, int64_t fallback) {
  return OCJsonInteger(value).value_or(fallback);
}

}  // namespace crvn
