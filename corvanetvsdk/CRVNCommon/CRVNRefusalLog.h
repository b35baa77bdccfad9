#pragma once

#include "platform/text/RefusalLog.h"

namespace crvn {

// Refused requests, logged one line per episode (see RefusalLog).
class CRVNRefusalLog : public RefusalLog {
 public:
  CRVNRefusalLog() : RefusalLog("requests") {}
};

}  // namespace crvn
