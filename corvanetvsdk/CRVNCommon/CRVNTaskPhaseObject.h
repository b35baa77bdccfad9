#pragma once

#include <cstdint>

namespace crvn {

// A task phase boxed for handing to another thread.
class CRVNTaskPhaseObject {
 public:
  explicit CRVNTaskPhaseObject(int32_t phase) : _phase(phase) {}
  int32_t getTaskPhase() const { return _phase; }

 private:
  int32_t _phase;
};

}  // namespace crvn
