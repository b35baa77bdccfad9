#include "corvanetvsdk/CRVNModel/CRVNTransportStatus.h"

namespace crvn {

CRVNTransportStatus CRVNTransportStatusFromString(std::string_view text) {
  if (text == "ERROR_OCCURRED") return CRVNTransportStatus::ErrorOccurred;
  if (text == "STATUS_MEDIA_END") return CRVNTransportStatus::MediaEnd;
  if (text == "URI") return CRVNTransportStatus::URI;
  if (text == "PREPARE") return CRVNTransportStatus::Prepare;
  return CRVNTransportStatus::OK;
}

}  // namespace crvn
