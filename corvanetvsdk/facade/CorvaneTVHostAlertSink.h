#pragma once

#include "corvanetvsdk/CRVNCommon/CRVNHostAlertSink.h"

namespace crvn {

// Hands the device layer's alerts to the SDK core's host delegate, asking
// first whether the delegate answers each member. Before the start (no
// delegate) nothing answers.
class CorvaneTVHostAlertSink final : public CRVNHostAlertSink {
 public:
  std::optional<bool> showSDKAlertForType(int32_t type) override;
  bool alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                    const CRVNAlertSubject& subject) override;
};

}  // namespace crvn
