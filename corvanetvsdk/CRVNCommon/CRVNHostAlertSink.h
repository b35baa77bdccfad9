#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"

namespace crvn {

// How the device layer's alerts reach the host application. The core
// installs one that speaks to its host delegate (CRVNCommon::setHostAlertSink);
// each member tells apart a host that does not answer from one that does.
class CRVNHostAlertSink {
 public:
  virtual ~CRVNHostAlertSink() = default;
  // The host's answer to showSDKAlertForType; empty when it does not answer it.
  virtual std::optional<bool> showSDKAlertForType(int32_t type) = 0;
  // Hands the alert to the host's alertFromSDK; false when it does not answer it.
  virtual bool alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                            const CRVNAlertSubject& subject) = 0;
};

}  // namespace crvn
