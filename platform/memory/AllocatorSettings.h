#pragma once

#include <cstddef>

namespace crvn {

// How the C library's allocator gives memory back, set once at the start of
// the program. Each mirroring makes its threads anew (capture, encoding,
// muxing, one per HTTP connection), and with glibc's defaults each new
// thread may take an arena of its own; freeing a picture buffer of several
// MiB raises the allocator's thresholds, after which every arena may keep up
// to twice that size free at its top, never returned. Over a session of
// starts and stops the arenas so kept several MiB more at each play, while
// the memory in use stayed the same. With fixed thresholds a freed block of
// kMmapThreshold or more goes back to the system at once, and an arena
// gives back the free top past kTrimThreshold; kArenaMax arenas serve all
// threads. Picture buffers are recycled by their pools, so the fixed
// threshold costs no mapping a frame.
class AllocatorSettings {
 public:
  static constexpr size_t kMmapThreshold = 4u << 20;
  static constexpr size_t kTrimThreshold = 1u << 20;
  static constexpr int kArenaMax = 4;

  // False when the allocator refused a setting (another allocator than
  // glibc's, such as a sanitizer's, takes none).
  static bool apply();
  // Gives the free memory of every arena back to the system, the pages in
  // the middle of a heap too, which the trim threshold never returns: the
  // frees of a session's many threads leave holes there. True when some
  // memory was given back.
  static bool giveBackFreeMemory();
};

}  // namespace crvn
