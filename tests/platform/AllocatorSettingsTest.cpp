// The allocator's settings of the program: a freed picture buffer goes back
// to the system, also after a larger one was freed (which, with glibc's own
// settings, raises the threshold, so that an arena then keeps every later
// one it frees).
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory/AllocatorSettings.h"

using namespace crvn;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

// How many pages of the block are still resident; none when it is unmapped.
size_t residentPages(const void* block, size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes + page - 1) / page * page;
  std::vector<unsigned char> pages((end - start) / page);
  if (mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0) return 0;  // ENOMEM: unmapped
  size_t resident = 0;
  for (unsigned char state : pages) resident += state & 1;
  return resident;
}

TEST(AllocatorSettingsTest, AFreedPictureBufferGoesBackToTheSystemAfterALargerOne) {
  if (kSanitizerAllocator) GTEST_SKIP() << "a sanitizer's allocator takes no settings";
  ASSERT_TRUE(AllocatorSettings::apply());
  // As a capture thread does: a 1080p BGRA picture, then an NV12 one of a
  // larger display, each written and freed.
  size_t kept = 1;
  std::thread([&kept] {
    constexpr size_t kBGRA = size_t(1920) * 1080 * 4;
    constexpr size_t kNV12 = size_t(2560) * 1600 * 3 / 2;
    void* bgra = malloc(kBGRA);
    ASSERT_NE(bgra, nullptr);
    memset(bgra, 1, kBGRA);
    free(bgra);
    void* nv12 = malloc(kNV12);
    ASSERT_NE(nv12, nullptr);
    memset(nv12, 1, kNV12);
    free(nv12);
    kept = residentPages(nv12, kNV12);
  }).join();
  EXPECT_EQ(kept, 0u);
}

}  // namespace
