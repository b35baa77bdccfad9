#include <gtest/gtest.h>

#include <array>
#include <future>
#include <map>
#include <thread>

#include "app/engine/MPEG2TSEncoder.h"
#include "tests/support/FakeMainLoop.h"

namespace crvn {
namespace {

constexpr uint64_t kStart = 1000'000'000'000ULL;  // the fake clock's start, ns

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = uint8_t(seed + i * 7);
  return data;
}

struct Packet {
  uint16_t pid = 0;
  bool unitStart = false;
  uint8_t counter = 0;
  bool hasAdaptation = false;
  uint8_t adaptationLength = 0;
  uint8_t adaptationFlags = 0;
  std::optional<uint64_t> pcrTicks;  // 27 MHz
  std::vector<uint8_t> payload;
  std::array<uint8_t, 188> raw{};
};

std::vector<Packet> parse(const std::vector<uint8_t>& stream) {
  std::vector<Packet> packets;
  EXPECT_EQ(stream.size() % 188, 0u);
  for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
    const uint8_t* p = stream.data() + at;
    EXPECT_EQ(p[0], 0x47) << "packet " << packets.size();
    Packet packet;
    std::copy(p, p + 188, packet.raw.begin());
    packet.pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    packet.unitStart = p[1] & 0x40;
    packet.counter = p[3] & 0x0F;
    packet.hasAdaptation = p[3] & 0x20;
    size_t payloadAt = 4;
    if (packet.hasAdaptation) {
      packet.adaptationLength = p[4];
      packet.adaptationFlags = p[5];
      if (packet.adaptationFlags & 0x10) {
        const uint64_t base = uint64_t(p[6]) << 25 | uint64_t(p[7]) << 17 | uint64_t(p[8]) << 9 |
                              uint64_t(p[9]) << 1 | uint64_t(p[10]) >> 7;
        const uint64_t extension = uint64_t(p[10] & 1) << 8 | p[11];
        packet.pcrTicks = base * 300 + extension;
      }
      payloadAt = 5 + packet.adaptationLength;
    }
    EXPECT_LE(payloadAt, 188u);
    packet.payload.assign(p + payloadAt, p + 188);
    packets.push_back(std::move(packet));
  }
  return packets;
}

// The PES packets of one PID, reassembled: header and payload.
struct PES {
  uint8_t streamID = 0;
  uint16_t declaredLength = 0;
  uint64_t pts = 0;
  std::vector<uint8_t> data;
};

std::vector<PES> pesOf(const std::vector<Packet>& packets, uint16_t pid) {
  std::vector<PES> all;
  std::vector<uint8_t> current;
  auto finish = [&] {
    if (current.size() < 14) return;
    PES pes;
    pes.streamID = current[3];
    pes.declaredLength = uint16_t(current[4] << 8 | current[5]);
    const uint8_t* t = current.data() + 9;
    pes.pts = uint64_t(t[0] & 0x0E) << 29 | uint64_t(t[1]) << 22 | uint64_t(t[2] & 0xFE) << 14 |
              uint64_t(t[3]) << 7 | uint64_t(t[4]) >> 1;
    pes.data.assign(current.begin() + 14, current.end());
    all.push_back(std::move(pes));
  };
  for (const auto& packet : packets) {
    if (packet.pid != pid) continue;
    if (packet.unitStart) {
      finish();
      current.clear();
    }
    current.insert(current.end(), packet.payload.begin(), packet.payload.end());
  }
  finish();
  return all;
}

std::vector<uint8_t> drain(MPEG2TSEncoder& encoder) {
  std::vector<uint8_t> all;
  while (auto output = encoder.deliverAvailableMPEG2TSData())
    all.insert(all.end(), output->data.begin(), output->data.end());
  return all;
}

class MPEG2TSEncoderTest : public ::testing::Test {
 protected:
  test::FakeMainLoop loop;  // the packetizer reads the clock for its PCR
};

TEST(MPEG2TSEncoderCRCTest, IsTheMpeg2Crc32) {
  const std::string check = "123456789";
  EXPECT_EQ(
      MPEG2TSEncoder::mpegCRC32(reinterpret_cast<const uint8_t*>(check.data()), check.size(), 0xFFFFFFFF),
      0x0376E6E7u);
  const uint8_t pat[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
  EXPECT_EQ(MPEG2TSEncoder::mpegCRC32(pat, sizeof(pat), 0xFFFFFFFF), 0x2AB104B2u);
}

TEST(MPEG2TSEncoderNullTest, NullPacketsFillWholePacketsOnly) {
  std::vector<uint8_t> buffer(188 * 2 + 100, 0);
  EXPECT_EQ(MPEG2TSEncoder::fillNullTSPackets(buffer.data(), buffer.size()), 2u);
  for (size_t at : {size_t(0), size_t(188)}) {
    EXPECT_EQ(buffer[at], 0x47);
    EXPECT_EQ(buffer[at + 1], 0x1F);
    EXPECT_EQ(buffer[at + 2], 0xFF);
    EXPECT_EQ(buffer[at + 3], 0x10);
    EXPECT_EQ(buffer[at + 187], 0xFF);
  }
  EXPECT_EQ(buffer[376], 0);
}

TEST_F(MPEG2TSEncoderTest, NothingIsWrittenBeforeTheStreamStarts) {
  MPEG2TSEncoder encoder(false);
  encoder.pushVideoFrame(pattern(500, 1), kStart, 0, false);
  encoder.deliverMPEG2TSPackets();
  EXPECT_EQ(encoder.packetCount(), 0u);
  EXPECT_FALSE(encoder.deliverAvailableMPEG2TSData());
}

TEST_F(MPEG2TSEncoderTest, AStreamBeginsWithSdtPatPmtAndTheirExactBytes) {
  struct Case {
    bool audio;
    uint8_t pmtSectionLength;
  };
  for (const Case& c : {Case{false, 18}, Case{true, 23}}) {
    SCOPED_TRACE(c.audio);
    MPEG2TSEncoder encoder(c.audio);
    encoder.setStartPlaybackTime(kStart);
    encoder.pushVideoFrame(pattern(100, 1), kStart, 0, false);
    encoder.deliverMPEG2TSPackets();
    const auto stream = drain(encoder);
    const auto packets = parse(stream);
    ASSERT_GE(packets.size(), 4u);

    const std::vector<uint8_t> sdt = {0x47, 0x40, 0x11, 0x10, 0x00, 0x42, 0xF0, 0x28, 0x00, 0x01, 0xC1,
                                      0x00, 0x00, 0xFF, 0x01, 0xFF, 0x00, 0x01, 0xFC, 0x80, 0x17, 0x48,
                                      0x15, 0x01, 0x09, 'C',  'o',  'r',  'v',  'a',  'n',  'e',  'T',
                                      'V',  0x09, 'S',  'e',  'r',  'v',  'i',  'c',  'e',  '0',  '1'};
    EXPECT_TRUE(std::equal(sdt.begin(), sdt.end(), packets[0].raw.begin()));
    const std::vector<uint8_t> pat = {0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1,
                                      0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
    EXPECT_TRUE(std::equal(pat.begin(), pat.end(), packets[1].raw.begin()));
    for (size_t i = pat.size(); i < 188; ++i) EXPECT_EQ(packets[1].raw[i], 0xFF);
    const uint8_t* pmt = packets[2].raw.data();
    EXPECT_EQ(packets[2].pid, 0x1000);
    EXPECT_EQ(pmt[5], 0x02);
    EXPECT_EQ(pmt[7], c.pmtSectionLength);
    EXPECT_EQ(pmt[13], 0xE1);  // PCR PID 0x100
    EXPECT_EQ(pmt[14], 0x00);
    EXPECT_EQ(pmt[17], 0x1B);
    if (c.audio) {
      EXPECT_EQ(pmt[22], 0x0F);
    }
    // Every section's CRC runs to zero over the section and its CRC.
    for (int table = 0; table < 3; ++table) {
      const uint8_t* section = packets[size_t(table)].raw.data() + 5;
      const size_t length = 3 + ((section[1] & 0x0F) << 8 | section[2]);
      EXPECT_EQ(MPEG2TSEncoder::mpegCRC32(section, length, 0xFFFFFFFF), 0u) << table;
    }
    EXPECT_EQ(packets[3].pid, 0x100);
  }
}

TEST_F(MPEG2TSEncoderTest, TheFirstVideoPacketCarriesPcrRandomAccessAndPts) {
  MPEG2TSEncoder encoder(false);
  encoder.setStartPlaybackTime(kStart - 2'000'000'000ULL);
  encoder.pushVideoFrame(pattern(1000, 3), kStart, 1'000'000'000ULL, false);
  encoder.deliverMPEG2TSPackets();
  const auto packets = parse(drain(encoder));
  ASSERT_GE(packets.size(), 4u);
  const Packet& first = packets[3];
  EXPECT_TRUE(first.unitStart);
  ASSERT_TRUE(first.hasAdaptation);
  EXPECT_EQ(first.adaptationLength, 7);
  EXPECT_EQ(first.adaptationFlags, 0x50);
  ASSERT_TRUE(first.pcrTicks);
  EXPECT_EQ(*first.pcrTicks, 2'000'000'000ULL * 27 / 1000);
  // Later packets of the same instant carry no PCR and no adaptation field.
  EXPECT_FALSE(packets[4].hasAdaptation);
  const auto pes = pesOf(packets, 0x100);
  ASSERT_EQ(pes.size(), 1u);
  EXPECT_EQ(pes[0].streamID, 0xE0);
  EXPECT_EQ(pes[0].pts, 90'000u + 36'000u);
  EXPECT_EQ(pes[0].declaredLength, 1008);
  EXPECT_EQ(pes[0].data, pattern(1000, 3));
}

TEST_F(MPEG2TSEncoderTest, APcrFollowsEveryHundredMilliseconds) {
  MPEG2TSEncoder encoder(false);
  encoder.setStartPlaybackTime(kStart);
  encoder.pushVideoFrame(pattern(300, 1), kStart, 0, false);
  encoder.deliverMPEG2TSPackets();
  loop.advance(std::chrono::milliseconds(50));
  encoder.pushVideoFrame(pattern(300, 2), kStart, 0, false);
  encoder.deliverMPEG2TSPackets();
  loop.advance(std::chrono::milliseconds(50));
  encoder.pushVideoFrame(pattern(300, 3), kStart, 0, false);
  encoder.deliverMPEG2TSPackets();
  std::vector<uint64_t> pcrs;
  for (const auto& packet : parse(drain(encoder)))
    if (packet.pcrTicks) pcrs.push_back(*packet.pcrTicks);
  EXPECT_EQ(pcrs, (std::vector<uint64_t>{0, 100'000'000ULL * 27 / 1000}));
}

TEST_F(MPEG2TSEncoderTest, AOneByteRemainderMovesToTheNextPacketWithATwoByteAdaptationField) {
  MPEG2TSEncoder encoder(false);
  encoder.setStartPlaybackTime(kStart);
  // First packet: 176 bytes after the PCR field, 14 for the PES header, so 162
  // data bytes; then 183 would leave one byte free in a 184-byte payload.
  const auto data = pattern(162 + 183, 9);
  encoder.pushVideoFrame(data, kStart, 0, false);
  encoder.deliverMPEG2TSPackets();
  const auto packets = parse(drain(encoder));
  ASSERT_EQ(packets.size(), 6u);
  EXPECT_TRUE(packets[3].hasAdaptation);
  const Packet& second = packets[4];
  ASSERT_TRUE(second.hasAdaptation);
  EXPECT_EQ(second.adaptationLength, 1);
  EXPECT_EQ(second.adaptationFlags, 0x00);
  EXPECT_EQ(second.payload.size(), 182u);
  const Packet& third = packets[5];
  ASSERT_TRUE(third.hasAdaptation);
  EXPECT_EQ(third.adaptationLength, 182);
  EXPECT_EQ(third.adaptationFlags, 0x00);
  for (size_t i = 6; i < 187; ++i) EXPECT_EQ(third.raw[i], 0xFF) << i;
  EXPECT_EQ(third.payload.size(), 1u);
  EXPECT_EQ(pesOf(packets, 0x100).at(0).data, data);
}

TEST_F(MPEG2TSEncoderTest, PesLengthIsZeroFromSixtyFiveThousandFiveHundredTwentyEightBytes) {
  struct Case {
    size_t size;
    uint16_t declared;
  };
  for (const Case& c : {Case{65527, 65535}, Case{65528, 0}, Case{200000, 0}}) {
    SCOPED_TRACE(c.size);
    MPEG2TSEncoder encoder(false);
    encoder.setStartPlaybackTime(kStart);
    const auto data = pattern(c.size, 5);
    encoder.pushVideoFrame(data, kStart, 0, false);
    encoder.deliverMPEG2TSPackets();
    const auto pes = pesOf(parse(drain(encoder)), 0x100);
    ASSERT_EQ(pes.size(), 1u);
    EXPECT_EQ(pes[0].declaredLength, c.declared);
    EXPECT_EQ(pes[0].data, data);
  }
}

TEST_F(MPEG2TSEncoderTest, AudioWaitsForVideoAndGoesOutInCaptureOrder) {
  MPEG2TSEncoder encoder(true);
  encoder.setStartPlaybackTime(kStart);
  encoder.pushAudioDataChunk(pattern(300, 1), kStart + 10, 10, {});
  encoder.deliverMPEG2TSPackets();
  EXPECT_EQ(encoder.packetCount(), 3u) << "the tables only: audio never starts a stream";

  encoder.pushVideoFrame(pattern(400, 2), kStart + 5, 5, false);
  encoder.pushVideoFrame(pattern(400, 3), kStart + 20, 20, false);
  encoder.deliverMPEG2TSPackets();
  const auto packets = parse(drain(encoder));
  std::vector<uint16_t> starts;
  for (const auto& packet : packets)
    if (packet.unitStart && packet.pid >= 0x100 && packet.pid <= 0x101) starts.push_back(packet.pid);
  // Video at 5, audio at 10; the video at 20 waits for audio that reaches it.
  EXPECT_EQ(starts, (std::vector<uint16_t>{0x100, 0x101}));
  const auto audio = pesOf(packets, 0x101);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].streamID, 0xC0);
  for (const auto& packet : packets)
    if (packet.pid == 0x101 && packet.unitStart) {
      EXPECT_TRUE(packet.hasAdaptation);
      EXPECT_EQ(packet.adaptationFlags & 0x40, 0x40);
      EXPECT_FALSE(packet.pcrTicks);
    }
}

TEST_F(MPEG2TSEncoderTest, SilentAudioDoesNotStallVideo) {
  MPEG2TSEncoder encoder(true);
  encoder.setStartPlaybackTime(kStart);
  for (uint64_t i = 0; i < MPEG2TSEncoder::kMaxVideoChunksAheadOfSilentAudio + 5; ++i) {
    encoder.pushVideoFrame(pattern(200, uint8_t(i)), kStart + i, i, false);
    encoder.deliverMPEG2TSPackets();
  }
  const auto video = pesOf(parse(drain(encoder)), 0x100);
  EXPECT_GE(video.size(), 6u);
}

TEST_F(MPEG2TSEncoderTest, CountersRunPerPidAndTablesRecur) {
  MPEG2TSEncoder encoder(true);
  encoder.setStartPlaybackTime(kStart);
  for (uint64_t i = 0; i < 40; ++i) {
    encoder.pushVideoFrame(pattern(3000, uint8_t(i)), kStart + i * 2, i * 2, false);
    encoder.pushAudioDataChunk(pattern(371, uint8_t(i)), kStart + i * 2 + 1, i * 2 + 1, {});
    encoder.deliverMPEG2TSPackets();
  }
  const auto packets = parse(drain(encoder));
  ASSERT_GT(packets.size(), 600u);
  std::map<uint16_t, int> last;
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& packet = packets[i];
    if (last.count(packet.pid)) {
      EXPECT_EQ(packet.counter, (last[packet.pid] + 1) & 0x0F) << i;
    }
    last[packet.pid] = packet.counter;
    const int expected = i % 500 == 0 ? 0x11 : i % 100 == 1 ? 0x0000 : i % 100 == 2 ? 0x1000 : -1;
    if (expected >= 0) {
      EXPECT_EQ(packet.pid, expected) << i;
    } else {
      EXPECT_TRUE(packet.pid == 0x100 || packet.pid == 0x101) << i;
    }
  }
  EXPECT_EQ(pesOf(packets, 0x100).size(), 40u);
  // The last audio frame waits for a video frame that is not there yet.
  EXPECT_EQ(pesOf(packets, 0x101).size(), 39u);
}

TEST_F(MPEG2TSEncoderTest, AResetStartsAgainWithTablesAndFreshCounters) {
  MPEG2TSEncoder encoder(false);
  encoder.setStartPlaybackTime(kStart);
  encoder.pushVideoFrame(pattern(5000, 1), kStart, 0, false);
  encoder.deliverMPEG2TSPackets();
  encoder.resetMPEG2TSEncoder();
  EXPECT_EQ(encoder.packetCount(), 0u);
  EXPECT_FALSE(encoder.deliverAvailableMPEG2TSData());
  encoder.pushVideoFrame(pattern(100, 2), kStart + 1, 1, false);
  encoder.deliverMPEG2TSPackets();
  const auto packets = parse(drain(encoder));
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].pid, 0x11);
  EXPECT_EQ(packets[0].counter, 0);
  EXPECT_EQ(packets[3].counter, 0);
  EXPECT_EQ(packets[3].adaptationFlags, 0x50);
}

TEST_F(MPEG2TSEncoderTest, AReaderThatStopsReadingCannotGrowMemory) {
  MPEG2TSEncoder encoder(false);
  encoder.setStartPlaybackTime(kStart);
  const size_t cap = MPEG2TSEncoder::kMaxQueuedOutputBuffers * MPEG2TSEncoder::MAX_TS_OUTPUT_BUFFER_BYTES;
  for (int i = 0; i < 400; ++i) {
    encoder.pushVideoFrame(pattern(20000, uint8_t(i)), kStart + uint64_t(i), uint64_t(i), false);
    encoder.deliverMPEG2TSPackets();
    ASSERT_LE(encoder.bufferedMPEG2TSBytes(), cap);
  }
  // What is left is whole packets, and the newest frames are among them.
  size_t buffers = 0;
  std::vector<uint8_t> rest;
  while (auto output = encoder.deliverAvailableMPEG2TSData()) {
    ++buffers;
    EXPECT_EQ(output->data.size() % 188, 0u);
    EXPECT_EQ(output->data.front(), 0x47);
    rest.insert(rest.end(), output->data.begin(), output->data.end());
  }
  EXPECT_EQ(buffers, MPEG2TSEncoder::kMaxQueuedOutputBuffers);
  const auto pes = pesOf(parse(rest), 0x100);
  ASSERT_FALSE(pes.empty());
  EXPECT_EQ(pes.back().data, pattern(20000, uint8_t(399)));
}

TEST_F(MPEG2TSEncoderTest, ADeliveryClaimStopsWritersUntilTheBufferIsTaken) {
  MPEG2TSEncoder encoder(false);
  encoder.setStartPlaybackTime(kStart);
  EXPECT_FALSE(encoder.requestDelivery(MPEG2TSEncoder::MAX_TS_OUTPUT_BUFFER_BYTES + 1));
  encoder.pushVideoFrame(pattern(1000, 1), kStart, 0, false);
  encoder.deliverMPEG2TSPackets();
  EXPECT_FALSE(encoder.requestDelivery(188 * 100));
  ASSERT_TRUE(encoder.requestDelivery(188));
  const uint64_t before = encoder.packetCount();
  encoder.pushVideoFrame(pattern(1000, 2), kStart + 1, 1, false);
  encoder.deliverMPEG2TSPackets();
  EXPECT_EQ(encoder.packetCount(), before);
  auto output = encoder.deliverAvailableMPEG2TSData();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->data.size(), before * 188);
  EXPECT_EQ(output->earliestCaptureTime, kStart);
  EXPECT_EQ(output->latestVideoCaptureTime, kStart);
  encoder.deliverMPEG2TSPackets();
  EXPECT_GT(encoder.packetCount(), before);
}

TEST_F(MPEG2TSEncoderTest, BufferedBytesAndEarliestCaptureTimeCoverQueuesAndOutput) {
  MPEG2TSEncoder encoder(true);
  encoder.setStartPlaybackTime(kStart);
  encoder.pushAudioDataChunk(pattern(100, 1), kStart + 7, 7, {});
  EXPECT_EQ(encoder.bufferedMPEG2TSBytes(), 100u);
  EXPECT_EQ(encoder.earliestBufferedCaptureTime(), kStart + 7);
  encoder.pushVideoFrame(pattern(1000, 2), kStart + 3, 3, false);
  encoder.deliverMPEG2TSPackets();
  EXPECT_EQ(encoder.earliestBufferedCaptureTime(), kStart + 3);
  // The audio frame waits for the next video frame.
  EXPECT_EQ((encoder.bufferedMPEG2TSBytes() - 100) % 188, 0u);
}

TEST_F(MPEG2TSEncoderTest, TerminateEndsAWaitAndEveryWriter) {
  MPEG2TSEncoder encoder(false);
  encoder.setStartPlaybackTime(kStart);
  auto waiting = std::async(std::launch::async, [&] { encoder.waitForActivity(std::chrono::hours(1)); });
  encoder.terminate();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  encoder.pushVideoFrame(pattern(100, 1), kStart, 0, false);
  encoder.deliverMPEG2TSPackets();
  EXPECT_EQ(encoder.packetCount(), 0u);
  EXPECT_FALSE(encoder.requestDelivery(0));
}

}  // namespace
}  // namespace crvn
