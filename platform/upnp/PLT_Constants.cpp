#include "platform/upnp/PLT_Constants.h"

#include <mutex>

namespace crvn {

namespace {
std::mutex userAgentMutex;
std::string& userAgentStorage() {
  static std::string userAgent = "UPnP/1.0";
  return userAgent;
}
}  // namespace

const char* NPT_ResultText(NPT_Result result) {
  switch (result) {
    case NPT_SUCCESS:
      return "SUCCESS";
    case NPT_FAILURE:
      return "FAILURE";
    case NPT_ERROR_TIMEOUT:
      return "NPT_ERROR_TIMEOUT";
    case NPT_ERROR_INVALID_SYNTAX:
      return "NPT_ERROR_INVALID_SYNTAX";
    case NPT_ERROR_NO_SUCH_ITEM:
      return "NPT_ERROR_NO_SUCH_ITEM";
    case NPT_ERROR_HTTP_STATUS:
      return "NPT_ERROR_HTTP_STATUS";
    case NPT_ERROR_TOO_LARGE:
      return "NPT_ERROR_TOO_LARGE";
    case NPT_ERROR_REFUSED:
      return "NPT_ERROR_REFUSED";
    default:
      return "UNKNOWN";
  }
}

void PLT_Constants::SetDefaultUserAgent(std::string userAgent) {
  std::lock_guard lock(userAgentMutex);
  userAgentStorage() = std::move(userAgent);
}

std::string PLT_Constants::GetDefaultUserAgent() {
  std::lock_guard lock(userAgentMutex);
  return userAgentStorage();
}

}  // namespace crvn
