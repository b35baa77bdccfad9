#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/engine/MPEG2TSDataProvider.h"
#include "tests/support/FakeMainLoop.h"

namespace crvn {
namespace {

std::vector<uint8_t> frame(size_t n, uint8_t seed) { return std::vector<uint8_t>(n, seed); }

class MPEG2TSDataProviderTest : public ::testing::Test {
 protected:
  uint64_t now() const { return uint64_t(loop.clock().now().count()); }
  std::shared_ptr<MPEG2TSDataProvider> make(std::string alias = "DLNA") {
    return MPEG2TSDataProvider::create(false, [this, alias] {
      ++aliasQueries;
      return alias;
    });
  }
  // Starts the stream and queues one access unit; the packetizer writes it
  // (with the tables) when a read pumps it.
  static void feed(MPEG2TSDataProvider& provider, uint64_t start, size_t bytes, uint64_t captureTime) {
    auto encoder = provider.mpeg2tsEncoder();
    encoder->setStartPlaybackTime(start);
    encoder->pushVideoFrame(frame(bytes, 7), captureTime, captureTime - start, false);
  }

  mutable test::FakeMainLoop loop;
  std::atomic<int> aliasQueries{0};
};

TEST_F(MPEG2TSDataProviderTest, NullPacketsOfSizeGivesWholePackets) {
  EXPECT_TRUE(MPEG2TSDataProvider::nullTSPacketsOfSize(187).empty());
  const auto data = MPEG2TSDataProvider::nullTSPacketsOfSize(18800);
  ASSERT_EQ(data.size(), 18800u);
  EXPECT_EQ(data[188], 0x47);
  EXPECT_EQ(data[189], 0x1F);
}

TEST_F(MPEG2TSDataProviderTest, AReadTakesWholePacketsAndKeepsTheRestForTheNextRead) {
  auto provider = make();
  feed(*provider, now(), 5000, now());
  const auto first = provider->tsDataOfMaxLength(1000);  // rounded down to 940
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 940u);
  EXPECT_EQ((*first)[0], 0x47);
  const uint64_t rest = provider->bufferedBytes();
  EXPECT_GT(rest, 0u);
  const auto second = provider->tsDataOfMaxLength(1'000'000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), rest) << "a larger request answers only what is there";
  EXPECT_EQ((*second)[0], 0x47);
}

TEST_F(MPEG2TSDataProviderTest, ARequestBelowOnePacketAnswersEmptyAndKeepsTheBuffer) {
  auto provider = make();
  feed(*provider, now(), 5000, now());
  const auto empty = provider->tsDataOfMaxLength(100);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const uint64_t kept = provider->bufferedBytes();
  EXPECT_GE(kept, 1880u);
  const auto next = provider->tsDataOfMaxLength(kept);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->size(), kept);
}

TEST_F(MPEG2TSDataProviderTest, AReadWaitsForDataAndStopEndsTheWait) {
  auto provider = make();
  auto read = std::async(std::launch::async, [&] { return provider->tsDataOfMaxLength(18800); });
  // The read waits: no frame, and the fake clock never reaches its bound.
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  provider->stopOperation();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(read.get());
  EXPECT_EQ(provider->mpeg2tsEncoder(), nullptr);
  EXPECT_FALSE(provider->tsDataOfMaxLength(188));
  double duration = 0;
  EXPECT_FALSE(provider->tsDataSegmentOfDuration(duration));
  uint8_t buffer[188];
  EXPECT_EQ(provider->deliverTSDataTo(buffer, sizeof(buffer), nullptr), 0u);
}

TEST_F(MPEG2TSDataProviderTest, AWaitingReadIsWokenByAFrame) {
  auto provider = make();
  auto read = std::async(std::launch::async, [&] { return provider->tsDataOfMaxLength(18800); });
  feed(*provider, now(), 4000, now());
  ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto data = read.get();
  ASSERT_TRUE(data);
  EXPECT_GE(data->size(), 1880u);
}

TEST_F(MPEG2TSDataProviderTest, AConcurrentByteCountReadAnswersNoneAtOnce) {
  auto provider = make();
  auto read = std::async(std::launch::async, [&] { return provider->tsDataOfMaxLength(18800); });
  while (!provider->isDelivering()) std::this_thread::yield();
  EXPECT_FALSE(provider->tsDataOfMaxLength(18800));
  provider->stopOperation();
  read.get();
}

TEST_F(MPEG2TSDataProviderTest, ASonyTVGetsDataNoEarlierThanOneSecondAfterCapture) {
  auto provider = make("SonyTV");
  const uint64_t captured = now();
  feed(*provider, captured, 4000, captured);
  loop.advance(std::chrono::milliseconds(300));
  auto read = std::async(std::launch::async, [&] { return provider->tsDataOfMaxLength(18800); });
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  loop.advance(std::chrono::milliseconds(699));
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(read.get());
}

TEST_F(MPEG2TSDataProviderTest, AFillReadCopiesLeftoverThenANewBuffer) {
  auto provider = make();
  const uint64_t start = now();
  feed(*provider, start, 3000, start + 5);
  std::vector<uint8_t> buffer(188 * 4 + 10);
  uint64_t startPTS = 1;
  EXPECT_EQ(provider->deliverTSDataTo(buffer.data(), uint32_t(buffer.size()), &startPTS), 188u * 4);
  EXPECT_EQ(startPTS, start + 5) << "the buffer's first media packet";
  EXPECT_EQ(buffer[0], 0x47);
  EXPECT_GT(provider->bufferedBytes(), 0u);
  EXPECT_EQ(provider->deliverTSDataTo(buffer.data(), uint32_t(buffer.size()), &startPTS), 188u * 4);
  EXPECT_EQ(startPTS, start + 5);
}

// A fill read that takes the leftover and then finds no more data within its
// wait answers the leftover it wrote instead of dropping it.
TEST_F(MPEG2TSDataProviderTest, AFillReadThatGetsNoMoreDataAnswersTheLeftoverItTook) {
  auto provider = make();
  const uint64_t start = now();
  feed(*provider, start, 3000, start + 5);
  std::vector<uint8_t> buffer(188 * 4);
  ASSERT_EQ(provider->deliverTSDataTo(buffer.data(), uint32_t(buffer.size()), nullptr), 188u * 4);
  const uint64_t leftover = provider->bufferedBytes();
  ASSERT_GT(leftover, 0u);
  ASSERT_EQ(leftover % 188, 0u);

  buffer.assign(leftover + 188 * 10, 0);
  uint64_t startPTS = 0;
  auto read = std::async(std::launch::async, [&] {
    return provider->deliverTSDataTo(buffer.data(), uint32_t(buffer.size()), &startPTS);
  });
  // No frame comes: the clock passes the read's wait.
  for (int step = 0; step < 200 && read.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready;
       ++step)
    loop.advance(std::chrono::seconds(1));
  ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(read.get(), leftover);
  EXPECT_EQ(buffer[0], 0x47);
  EXPECT_EQ(buffer[leftover - 188], 0x47);
  EXPECT_EQ(startPTS, start + 5);
  EXPECT_EQ(provider->bufferedBytes(), 0u);
}

TEST_F(MPEG2TSDataProviderTest, ResetStartsTheStreamAgain) {
  auto provider = make();
  feed(*provider, now(), 3000, now());
  ASSERT_TRUE(provider->tsDataOfMaxLength(188 * 3));
  provider->resetStream();
  EXPECT_EQ(provider->mpeg2tsEncoder()->packetCount(), 0u);
}

}  // namespace
}  // namespace crvn
