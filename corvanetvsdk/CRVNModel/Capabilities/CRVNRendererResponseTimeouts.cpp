#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererResponseTimeouts.h"

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererUPnPActions.h"

namespace crvn {

CRVNRendererResponseTimeouts::CRVNRendererResponseTimeouts(const Dict& responseTimeouts) {
  for (int index = 0; index < kActionCount; ++index) {
    auto action = CRVNRendererUPnPAction(index);
    const Value* value = responseTimeouts.find(*CRVNRendererUPnPActions::nameForAction(action));
    int64_t seconds = value ? value->intOr(0) : 0;
    _timeouts[index] =
        seconds != 0 ? double(seconds) : CRVNRendererUPnPActions::defaultTimeoutForAction(action);
  }
}

double CRVNRendererResponseTimeouts::timeoutForAction(CRVNRendererUPnPAction action) const {
  int32_t index = int32_t(action);
  if (index >= 0 && index < kActionCount) return _timeouts[index];
  return CRVNRendererUPnPActions::defaultTimeoutForAction(action);
}

}  // namespace crvn
