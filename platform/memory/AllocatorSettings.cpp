#include "platform/memory/AllocatorSettings.h"

#include <malloc.h>

namespace crvn {

bool AllocatorSettings::apply() {
  // Each explicit threshold also switches off glibc's raising of both.
  const bool mmap = mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold)) == 1;
  const bool trim = mallopt(M_TRIM_THRESHOLD, int(kTrimThreshold)) == 1;
  const bool arenas = mallopt(M_ARENA_MAX, kArenaMax) == 1;
  return mmap && trim && arenas;
}

bool AllocatorSettings::giveBackFreeMemory() { return malloc_trim(0) == 1; }

}  // namespace crvn
