#pragma once

#include <cstdint>
#include <string_view>

namespace crvn {

// A renderer's TransportStatus.
enum class CRVNTransportStatus : int32_t {
  OK = 0,  // "OK" and every text not listed below
  ErrorOccurred = 1,
  MediaEnd = 2,
  URI = 3,
  Prepare = 4,
};

// "ERROR_OCCURRED", "STATUS_MEDIA_END", "URI", "PREPARE"; anything else is OK.
CRVNTransportStatus CRVNTransportStatusFromString(std::string_view text);

}  // namespace crvn
