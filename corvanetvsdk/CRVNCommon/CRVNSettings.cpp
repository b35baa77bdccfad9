#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"

#include "platform/defaults/UserDefaults.h"

namespace crvn {

std::string CRVNSettings::logUploadBaseURL() { return UserDefaults::standard().stringForKey(kLogUploadBaseURLKey); }
std::string CRVNSettings::eventLogBaseURL() { return UserDefaults::standard().stringForKey(kEventLogBaseURLKey); }
std::string CRVNSettings::trustedCAFile() { return UserDefaults::standard().stringForKey(kTrustedCAFileKey); }

}  // namespace crvn
