#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/engine/H264EncoderVT.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "tests/app/engine/FakeEncoderContext.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {
VideoSettings settingsWithRates(uint64_t max, uint64_t min, uint64_t minNotPlaying) {
  VideoSettings s;
  s.width = 1280;
  s.height = 720;
  s.framesPerSecond = 30;
  s.dataRateVT = {max, min, minNotPlaying};
  return s;
}
}  // namespace

// This machine has no VA device: the factory answers none, and the sample
// processor falls back to x264. A computer without the hardware is no error:
// the log says so as a note.
TEST(H264EncoderVTTest, WithoutAVADeviceNoSessionIsMade) {
  test::TempHome home;
  CRVNLogger::instance().reloadPathsForTesting();
  CRVNLogger::instance().prepare();
  auto context = std::make_shared<test::FakeEncoderContext>();
  if (H264EncoderVT::isHWAcceleratedEncoderAvailable()) GTEST_SKIP() << "a VA device is present";
  EXPECT_EQ(H264Encoder::createEncoderWithVideoToolbox(true, true, settingsWithRates(0, 0, 0), context), nullptr);
  CRVNLogger::instance().waitUntilWritten();
  std::ifstream in(CRVNLogger::instance().logDirURL() / "corvanetv.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("No hardware H.264 encoder on this computer (VA-API: no "), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  CRVNLogger::instance().closeLogFile();
}

TEST(H264EncoderVTTest, AverageRateAndLimitTable) {
  struct Row {
    uint64_t max, min, average, limit;
  } rows[] = {{0, 0, 750000, 1500000},
              {1500000, 500000, 1000000, 1500000},
              {1500000, 0, 750000, 1500000},
              {1000000, 1000000, 500000, 1000000},
              {3000000, 1200000, 2100000, 3000000}};
  for (const auto& row : rows) {
    const DataRateSettings rates{row.max, row.min, 0};
    EXPECT_EQ(H264EncoderVT::averageBytesPerSecond(rates), row.average) << row.max << " " << row.min;
    EXPECT_EQ(H264EncoderVT::limitBytesPerSecond(rates), row.limit);
  }
}

TEST(H264EncoderVTTest, AccessUnitLayout) {
  auto context = std::make_shared<test::FakeEncoderContext>();
  auto encoder = H264EncoderVT::createWithoutSessionForTesting(settingsWithRates(0, 0, 0), context);
  const std::vector<uint8_t> sps(10, 0x67), pps(4, 0x68), slice(1000, 0x65);
  const std::vector<std::span<const uint8_t>> nals = {slice};
  const auto key = encoder->accessUnit(sps, pps, nals, true, 0);
  EXPECT_EQ(key.size(), 1032u);
  EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.begin() + 6), (std::vector<uint8_t>{0, 0, 1, 0x69, 0xFF, 0x80}));
  EXPECT_EQ(std::vector<uint8_t>(key.begin() + 6, key.begin() + 11), (std::vector<uint8_t>{0, 0, 0, 1, 0x67}));
  const auto other = encoder->accessUnit({}, {}, nals, false, 0);
  EXPECT_EQ(other.size(), 6u + 4 + 1000);
  const auto padded = encoder->accessUnit({}, {}, nals, false, 20);
  EXPECT_EQ(padded.size(), 6u + 4 + 1000 + 4 + 20);
  EXPECT_EQ(std::vector<uint8_t>(padded.end() - 24, padded.end() - 20), (std::vector<uint8_t>{0, 0, 1, 0x0C}));
}

TEST(H264EncoderVTTest, FillerKeepsTheMinimumRatePerSecond) {
  auto context = std::make_shared<test::FakeEncoderContext>();
  auto encoder = H264EncoderVT::createWithoutSessionForTesting(settingsWithRates(3000000, 1500000, 400000), context);
  const uint64_t second = 1000000000;
  uint64_t total = 0;
  for (int i = 0; i < 30; ++i) {
    const uint64_t filler = encoder->fillerBytesForFrameOfSize(20000, 5 * second + uint64_t(i) * second / 30);
    EXPECT_EQ(filler, 30000u) << i;
    total += 20000 + filler;
  }
  EXPECT_EQ(total, 1500000u);
  // The next second starts a new count.
  EXPECT_EQ(encoder->fillerBytesForFrameOfSize(20000, 6 * second), 30000u);
  // Not playing: the other minimum.
  context->playing = false;
  EXPECT_EQ(encoder->fillerBytesForFrameOfSize(20000, 7 * second), 0u);  // above the per-frame share
  EXPECT_EQ(encoder->fillerBytesForFrameOfSize(5000, 8 * second), 400000u / 30 - 5000);
}

TEST(H264EncoderVTTest, FillerNeedsTheMirroring) {
  std::vector<uint8_t> out;
  {
    auto context = std::make_shared<test::FakeEncoderContext>();
    auto encoder = H264EncoderVT::createWithoutSessionForTesting(settingsWithRates(0, 0, 0), context);
    EXPECT_EQ(encoder->writeH264FillerDataBytes(3, out), 7u);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 1, 0x0C, 0xFF, 0xFF, 0xFF}));
  }
  auto orphan = H264EncoderVT::createWithoutSessionForTesting(settingsWithRates(0, 0, 0), {});
  EXPECT_EQ(orphan->writeH264FillerDataBytes(3, out), 0u);
}
