#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastFrame.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCFrameReader.h"

using namespace crvn;

namespace {

struct Collector {
  OCFrameReader reader;
  std::vector<std::string> bodies;
  void feed(const std::string& bytes) {
    reader.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                  [this](const uint8_t* body, size_t size) { bodies.emplace_back(reinterpret_cast<const char*>(body), size); });
  }
};

std::string header(uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

}  // namespace

TEST(OCFrameReader, SplitHeaderYieldsOneFrame) {
  Collector collector;
  const std::string frame = OCCastFrame::encode("{}", "ns", "a", "b");
  collector.feed(frame.substr(0, 2));
  EXPECT_TRUE(collector.bodies.empty());
  collector.feed(frame.substr(2));
  ASSERT_EQ(collector.bodies.size(), 1u);
  EXPECT_EQ(collector.bodies[0], frame.substr(4));
}

TEST(OCFrameReader, TwoFramesTogetherAreDeliveredInOrder) {
  Collector collector;
  const std::string first = OCCastFrame::encode("1", "ns", "a", "b");
  const std::string second = OCCastFrame::encode("2", "ns", "a", "b");
  collector.feed(first + second);
  ASSERT_EQ(collector.bodies.size(), 2u);
  EXPECT_EQ(collector.bodies[0], first.substr(4));
  EXPECT_EQ(collector.bodies[1], second.substr(4));
}

TEST(OCFrameReader, ByteByByte) {
  Collector collector;
  const std::string frame = OCCastFrame::encode("{\"type\":\"PING\"}", "ns", "a", "b");
  for (char byte : frame + frame) collector.feed(std::string(1, byte));
  EXPECT_EQ(collector.bodies.size(), 2u);
}

TEST(OCFrameReader, OversizedFrameIsDiscardedWholeAndTheStreamStaysInStep) {
  Collector collector;
  const std::string next = OCCastFrame::encode("after", "ns", "a", "b");
  const std::string oversized = header(5000) + std::string(5000, '\x22');
  collector.feed(oversized.substr(0, 1000));
  collector.feed(oversized.substr(1000) + next);
  ASSERT_EQ(collector.bodies.size(), 1u);
  EXPECT_EQ(collector.bodies[0], next.substr(4));
  EXPECT_EQ(collector.reader.discardedFrames(), 1u);
}

TEST(OCFrameReader, LargestFrameIsKept) {
  Collector collector;
  collector.feed(header(OCCastFrame::kMaxMessageLength) + std::string(OCCastFrame::kMaxMessageLength, 'x'));
  ASSERT_EQ(collector.bodies.size(), 1u);
  EXPECT_EQ(collector.bodies[0].size(), OCCastFrame::kMaxMessageLength);
}

TEST(OCFrameReader, HugeDeclaredLengthIsDiscarded) {
  Collector collector;
  collector.feed(header(0xFFFFFFFF) + std::string(100, 'x'));
  EXPECT_TRUE(collector.bodies.empty());
  EXPECT_EQ(collector.reader.discardedFrames(), 0u);
}

TEST(OCFrameReader, ZeroLengthFrameCompletesAtOnce) {
  Collector collector;
  collector.feed(header(0));
  ASSERT_EQ(collector.bodies.size(), 1u);
  EXPECT_TRUE(collector.bodies[0].empty());
  // Its empty body decodes to an empty namespace, which names no channel.
  const uint8_t none = 0;
  auto message = OCCastFrame::decode(&none, 0);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->namespace_, "");
}
