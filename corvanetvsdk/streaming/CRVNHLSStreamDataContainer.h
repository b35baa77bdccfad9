#pragma once

#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/values/Value.h"

namespace crvn {

// One transport-stream segment of the live screen stream, as the segment
// store keeps it.
class CRVNHLSStreamDataContainer {
 public:
  CRVNHLSStreamDataContainer(Data theData, double duration, bool initial);

  // A new UUID in upper-case text form with hyphens.
  static std::string uuidString();

  const Data& theData() const { return theData_; }
  double duration() const { return duration_; }
  const std::string& key() const { return key_; }
  TimePoint createDate() const { return createDate_; }
  // Made while the store was in its initial phase (half-second segments).
  bool initial() const { return initial_; }

 private:
  Data theData_;
  double duration_;
  std::string key_;
  TimePoint createDate_;
  bool initial_;
};

}  // namespace crvn
