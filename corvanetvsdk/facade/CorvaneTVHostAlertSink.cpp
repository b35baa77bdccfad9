#include "corvanetvsdk/facade/CorvaneTVHostAlertSink.h"

#include "corvanetvsdk/facade/CorvaneTVPrivate.h"

namespace crvn {

namespace {
CorvaneTVDelegate* answering(CorvaneTVDelegateMember member) {
  CorvaneTVDelegate* host = CorvaneTVPrivate::sharedInstance().delegate();
  return host && host->respondsTo(member) ? host : nullptr;
}
}  // namespace

std::optional<bool> CorvaneTVHostAlertSink::showSDKAlertForType(int32_t type) {
  CorvaneTVDelegate* host = answering(CorvaneTVDelegateMember::showSDKAlertForType);
  if (!host) return std::nullopt;
  return host->showSDKAlertForType(type);
}

bool CorvaneTVHostAlertSink::alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                                          const CRVNAlertSubject& subject) {
  CorvaneTVDelegate* host = answering(CorvaneTVDelegateMember::alertFromSDK);
  if (!host) return false;
  host->alertFromSDK(title, message, type, subject);
  return true;
}

}  // namespace crvn
