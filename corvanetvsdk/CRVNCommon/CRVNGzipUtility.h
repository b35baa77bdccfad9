#pragma once

#include <optional>

#include "platform/values/Value.h"

namespace crvn {

class CRVNGzipUtility {
 public:
  static constexpr const char* kClassName = "CRVNGzipUtility";
  // The data compressed as a gzip stream, or none for empty input or a zlib failure.
  static std::optional<Data> gzipData(const Data& data);
};

}  // namespace crvn
