#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"

#include "platform/defaults/UserDefaults.h"

namespace crvn {

std::string CRVNSettings::logUploadBaseURL() { return UserDefaults::standard().stringForKey(kLogUploadBaseURLKey); }
std::string CRVNSettings::eventLogBaseURL() { return UserDefaults::standard().stringForKey(kEventLogBaseURLKey); }
std::string CRVNSettings::trustedCAFile() { return UserDefaults::standard().stringForKey(kTrustedCAFileKey); }

// --- Google Cast receiver ---------------------------------------------------
namespace {
std::string stringOrDefault(const char* key, const char* fallback) {
  auto value = UserDefaults::standard().stringValue(key);
  return value && !value->empty() ? *value : std::string(fallback);
}
}  // namespace

std::string CRVNSettings::castReceiverAppID() {
  return stringOrDefault(kCastReceiverAppIDKey, kCastReceiverAppIDDefault);
}
std::string CRVNSettings::castAppStatusNamespace() {
  return stringOrDefault(kCastAppStatusNamespaceKey, kCastAppStatusNamespaceDefault);
}
// --- end Google Cast receiver -----------------------------------------------

// --- Audio-driver list -------------------------------------------------------
std::string CRVNSettings::audioDriverListHost() { return UserDefaults::standard().stringForKey(kAudioDriverListHostKey); }
std::string CRVNSettings::audioDriverSupportHost() {
  return UserDefaults::standard().stringForKey(kAudioDriverSupportHostKey);
}
// --- end Audio-driver list ---------------------------------------------------

// --- Renderer capabilities download -------------------------------------------
std::string CRVNSettings::webServiceHost() { return UserDefaults::standard().stringForKey(kWebServiceHostKey); }

std::string CRVNSettings::capabilitiesHost() { return UserDefaults::standard().stringForKey(kCapabilitiesHostKey); }
// --- end Renderer capabilities download ---------------------------------------

// --- Relay service -----------------------------------------------------------
std::string CRVNSettings::relayServiceHost() { return UserDefaults::standard().stringForKey(kRelayServiceHostKey); }
// --- end Relay service -------------------------------------------------------

// --- Samsung receiver application -------------------------------------------
std::string CRVNSettings::samsungSupportListHost() {
  return UserDefaults::standard().stringForKey(kSamsungSupportListHostKey);
}
std::string CRVNSettings::nativeConnectHost() { return UserDefaults::standard().stringForKey(kNativeConnectHostKey); }
// --- end Samsung receiver application ---------------------------------------

// --- LG receiver application -------------------------------------------------
std::string CRVNSettings::lgSupportListHost() {
  return UserDefaults::standard().stringForKey(kLGSupportListHostKey);
}
// --- end LG receiver application ---------------------------------------------

// --- Application services ----------------------------------------------------
std::string CRVNSettings::analyticsEndpoint() { return UserDefaults::standard().stringForKey(kAnalyticsEndpointKey); }
std::string CRVNSettings::analyticsPropertyID() {
  return stringOrDefault(kAnalyticsPropertyIDKey, kAnalyticsPropertyIDDefault);
}
std::string CRVNSettings::updateFeedURL() { return UserDefaults::standard().stringForKey(kUpdateFeedURLKey); }
std::string CRVNSettings::bulletinHost() { return UserDefaults::standard().stringForKey(kBulletinHostKey); }
// --- end Application services ------------------------------------------------

}  // namespace crvn
