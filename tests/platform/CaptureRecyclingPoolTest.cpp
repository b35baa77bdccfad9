#include <gtest/gtest.h>

#include <memory>

#include "platform/capture/BGRAPixelBufferPool.h"
#include "platform/capture/RecyclingPool.h"

namespace crvn {
namespace {

// An object of a kind, numbered as it is made; counts its own end.
struct PooledNumber {
  int kind = 0;
  int number = 0;
  int* ended = nullptr;
  ~PooledNumber() { ++*ended; }
};

class CaptureRecyclingPoolTest : public ::testing::Test {
 protected:
  std::shared_ptr<PooledNumber> acquire(int kind) {
    return pool.acquire([kind](const PooledNumber& n) { return n.kind == kind; },
                        [&] {
                          auto object = std::make_unique<PooledNumber>();
                          object->kind = kind;
                          object->number = ++made;
                          object->ended = &ended;
                          return object;
                        });
  }
  int made = 0;
  int ended = 0;  // outlives the pool, whose idle objects end with it
  RecyclingPool<PooledNumber> pool{2};
};

// A released object of the kind asked for is handed out again; one still held
// never is; no more than the capacity are kept idle.
TEST_F(CaptureRecyclingPoolTest, ReleasedObjectsComeBackUpToTheCapacity) {
  auto first = acquire(1);
  first.reset();
  EXPECT_EQ(acquire(1)->number, 1);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(ended, 0);

  auto a = acquire(1), b = acquire(1), c = acquire(1);
  EXPECT_EQ(made, 3);
  a.reset();
  b.reset();
  c.reset();
  EXPECT_EQ(ended, 1);  // the third found the pool full
}

// Objects of another kind (pictures of another size) drop the idle ones of
// the old kind, which would otherwise stay for good and take the places of
// the new kind's.
TEST_F(CaptureRecyclingPoolTest, AnotherKindDropsTheIdleObjectsOfTheOld) {
  auto a = acquire(1), b = acquire(1);
  a.reset();
  b.reset();
  EXPECT_EQ(ended, 0);
  auto other = acquire(2);
  EXPECT_EQ(other->number, 3);
  EXPECT_EQ(ended, 2);
  other.reset();
  EXPECT_EQ(acquire(2)->number, 3);
  EXPECT_EQ(ended, 2);
}

// Pictures of the same size come back; their capture time is cleared.
TEST_F(CaptureRecyclingPoolTest, PicturesOfTheSameSizeComeBack) {
  BGRAPixelBufferPool pictures(2);
  auto first = pictures.acquire(64, 32);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytesPerRow, 256u);
  EXPECT_EQ(first->pixels.size(), 256u * 32);
  first->captureTime = 7;
  const BGRAPixelBuffer* address = first.get();
  first.reset();
  auto second = pictures.acquire(64, 32);
  EXPECT_EQ(second.get(), address);
  EXPECT_EQ(second->captureTime, 0u);
  auto resized = pictures.acquire(32, 64);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->width, 32u);
  EXPECT_EQ(resized->height, 64u);
  EXPECT_FALSE(pictures.acquire(0, 10));
  EXPECT_FALSE(pictures.acquire(16385, 10));
}

}  // namespace
}  // namespace crvn
