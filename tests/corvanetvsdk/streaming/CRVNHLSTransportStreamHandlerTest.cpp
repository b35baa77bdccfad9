#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanetvsdk/streaming/BitStreamReader.h"
#include "corvanetvsdk/streaming/CRVNHLSTransportStreamHandler.h"
#include "corvanetvsdk/streaming/TSStreamDecoder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

namespace {

constexpr uint16_t kPMTPID = 0x1000;
constexpr uint16_t kVideoPID = 0x100;
constexpr uint16_t kAudioPID = 0x101;

// One 188-byte packet: header, then the payload, then 0xFF stuffing.
Data tsPacket(uint16_t pid, bool payloadStart, const Data& payload) {
  Data packet = {0x47, static_cast<uint8_t>((payloadStart ? 0x40 : 0) | (pid >> 8)),
                 static_cast<uint8_t>(pid & 0xFF), 0x10};
  packet.insert(packet.end(), payload.begin(), payload.end());
  packet.resize(188, 0xFF);
  return packet;
}

Data patPayload(uint32_t programs) {
  const uint32_t sectionLength = 9 + 4 * programs;
  Data payload = {0x00,
                  0x00,
                  static_cast<uint8_t>(0xB0 | (sectionLength >> 8)),
                  static_cast<uint8_t>(sectionLength),
                  0x00,
                  0x01,
                  0xC1,
                  0x00,
                  0x00};
  for (uint32_t i = 0; i < programs; ++i) {
    const uint16_t pmt = static_cast<uint16_t>(kPMTPID + i);
    payload.insert(payload.end(), {0x00, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(0xE0 | (pmt >> 8)),
                                   static_cast<uint8_t>(pmt & 0xFF)});
  }
  payload.insert(payload.end(), {0, 0, 0, 0});  // CRC, not checked
  return payload;
}

Data pmtPayload() {
  // Two streams of five bytes each, nine bytes of fixed fields, the CRC.
  const uint32_t sectionLength = 9 + 10 + 4;
  return {0x00,
          0x02,
          static_cast<uint8_t>(0xB0 | (sectionLength >> 8)),
          static_cast<uint8_t>(sectionLength),
          0x00,
          0x01,
          0xC1,
          0x00,
          0x00,
          0xE1,
          0x00,
          0xF0,
          0x00,  // PCR PID, no program info
          TSStreamDecoder::kStreamTypeH264,
          0xE1,
          0x00,
          0xF0,
          0x00,
          TSStreamDecoder::kStreamTypeAAC,
          0xE1,
          0x01,
          0xF0,
          0x00,
          0,
          0,
          0,
          0};
}

// A PES header with a PTS and, when `dts`, a DTS.
Data pesHeader(uint8_t streamID, bool dts) {
  Data header = {0x00,
                 0x00,
                 0x01,
                 streamID,
                 0x00,
                 0x00,
                 0x84,
                 static_cast<uint8_t>(dts ? 0xC0 : 0x80),
                 static_cast<uint8_t>(dts ? 0x0A : 0x05)};
  header.insert(header.end(), {static_cast<uint8_t>(dts ? 0x31 : 0x21), 0x00, 0x01, 0x00, 0x01});
  if (dts) header.insert(header.end(), {0x11, 0x00, 0x01, 0x00, 0x01});
  return header;
}

// An ADTS header (MPEG-4 ID) of a frame of `length` bytes, header included.
Data adtsHeader(uint32_t length) {
  return {0xFF,
          0xF1,
          0x50,
          static_cast<uint8_t>(0x80 | (length >> 11)),
          static_cast<uint8_t>(length >> 3),
          static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
          0xFC};
}

Data concat(std::initializer_list<Data> parts) {
  Data all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The tables, written to a fresh handler.
std::unique_ptr<CRVNHLSTransportStreamHandler> handlerWithTables() {
  auto handler = std::make_unique<CRVNHLSTransportStreamHandler>();
  handler->writeData(tsPacket(0, true, patPayload(1)));
  handler->writeData(tsPacket(kPMTPID, true, pmtPayload()));
  (void)handler->readDataWithLength(2 * 192);
  return handler;
}

// Writes one packet and reads back its transport bytes (without the timestamp).
Data roundTrip(CRVNHLSTransportStreamHandler& handler, const Data& packet) {
  handler.writeData(packet);
  Data out = handler.readDataWithLength(192);
  EXPECT_EQ(out.size(), 192u);
  if (out.size() != 192u) return {};
  EXPECT_EQ(Data(out.begin(), out.begin() + 4), Data(4, 0));
  return Data(out.begin() + 4, out.end());
}

}  // namespace

TEST(BitStreamReaderTest, ReadsBigEndianAndFailsPastTheEndWithoutMoving) {
  const Data bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  BitStreamReader reader(bytes.data(), bytes.size(), true);
  bool failed = true;
  EXPECT_EQ(reader.readUInt32(&failed), 0x12345678u);
  EXPECT_FALSE(failed);
  EXPECT_EQ(reader.readUInt16(&failed), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(reader.position(), 4u);
  EXPECT_EQ(reader.readUInt8(&failed), 0x9A);
  EXPECT_TRUE(reader.atEnd());
  reader.skip(-100);
  EXPECT_EQ(reader.position(), 0u);
  reader.save();
  reader.skip(100);
  EXPECT_EQ(reader.bytesLeft(), 0u);
  reader.restore();
  EXPECT_EQ(reader.readUInt16(), 0x1234);

  BitStreamReader littleEndian(bytes.data(), bytes.size(), false);
  EXPECT_EQ(littleEndian.readUInt16(), 0x3412);
}

TEST(CRVNHLSTransportStreamHandlerTest, CutsWritesIntoTimestampedPacketsAndKeepsTheRest) {
  CRVNHLSTransportStreamHandler handler;
  const Data packets =
      concat({tsPacket(0x1FFF, false, {}), tsPacket(0x1FFF, false, {}), tsPacket(0x1FFF, false, {})});
  handler.writeData(packets.data(), 400);
  EXPECT_EQ(handler.dataAvailable(), 2u * 192);
  EXPECT_EQ(handler.inputBuffer().size(), 24u);
  handler.writeData(packets.data() + 400, 164);
  EXPECT_EQ(handler.dataAvailable(), 3u * 192);
  EXPECT_TRUE(handler.inputBuffer().empty());
  const Data out = handler.readDataWithLength(3 * 192);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(
        Data(out.begin() + static_cast<long>(i * 192) + 4, out.begin() + static_cast<long>((i + 1) * 192)),
        Data(packets.begin() + static_cast<long>(i * 188),
             packets.begin() + static_cast<long>((i + 1) * 188)));
  }
}

TEST(CRVNHLSTransportStreamHandlerTest, FindsThePacketStartAgainAfterAMisalignedSegment) {
  CRVNHLSTransportStreamHandler handler;
  const Data packet = tsPacket(0x1FFF, false, {0x01, 0x02});
  // A segment cut 100 bytes into a packet, then whole packets.
  handler.writeData(Data(packet.begin() + 88, packet.end()));
  handler.writeData(concat({packet, packet}));
  EXPECT_EQ(handler.dataAvailable(), 2u * 192);
  const Data out = handler.readDataWithLength(192);
  EXPECT_EQ(Data(out.begin() + 4, out.end()), packet);
}

TEST(CRVNHLSTransportStreamHandlerTest, ReadsAreWholeOrNothingAndResetReplaysTheOldestPacket) {
  CRVNHLSTransportStreamHandler handler;
  const Data first = tsPacket(0x1FFF, false, {0xAA});
  handler.writeData(concat({first, tsPacket(0x1FFF, false, {0xBB})}));
  EXPECT_EQ(handler.readDataWithLength(100).size(), 100u);
  EXPECT_TRUE(handler.readDataWithLength(1000).empty());
  EXPECT_EQ(handler.dataAvailable(), 2u * 192 - 100);
  handler.resetConnection();
  const Data again = handler.readDataWithLength(192);
  EXPECT_EQ(Data(again.begin() + 4, again.end()), first);

  handler.clearData();
  EXPECT_EQ(handler.dataAvailable(), 0u);
  EXPECT_TRUE(handler.outputBuffer().empty());
}

TEST(CRVNHLSTransportStreamHandlerTest, KeepsAboutTwoAndAHalfMebibytesOfReadPackets) {
  CRVNHLSTransportStreamHandler handler;
  const Data packet = tsPacket(0x1FFF, false, {});
  for (int i = 0; i < 40; ++i) {  // 3.84 MB of output, all read
    for (int j = 0; j < 500; ++j) handler.writeData(packet);
    ASSERT_EQ(handler.readDataWithLength(500 * 192).size(), 500u * 192);
  }
  EXPECT_LE(handler.outputBuffer().size(), CRVNHLSTransportStreamHandler::kReadHistoryBytes + 500 * 192);
  EXPECT_GE(handler.outputBuffer().size(), CRVNHLSTransportStreamHandler::kReadHistoryBytes - 500 * 192);
  handler.resetConnection();
  EXPECT_EQ(handler.dataAvailable(), handler.outputBuffer().size());
}

TEST(CRVNHLSTransportStreamHandlerTest, AudioPESHeadersLoseTheirDTSAndOthersStayAsTheyAre) {
  struct Row {
    const char* name;
    uint16_t pid;
    uint8_t streamID;
    bool dts;
    bool changed;
  };
  const Row rows[] = {
      {"audio with PTS and DTS", kAudioPID, 0xC0, true, true},
      {"audio with a PTS alone", kAudioPID, 0xC0, false, false},
      {"video with PTS and DTS", kVideoPID, 0xE0, true, false},
      {"unknown PID", 0x0222, 0xC0, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto handler = handlerWithTables();
    const Data packet = tsPacket(row.pid, true, pesHeader(row.streamID, row.dts));
    const Data out = roundTrip(*handler, packet);
    if (!row.changed) {
      EXPECT_EQ(out, packet);
      continue;
    }
    const Data expectedHeader = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x84, 0x80, 0x0A, 0x21,
                                 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Data(out.begin() + 4, out.begin() + 4 + static_cast<long>(expectedHeader.size())),
              expectedHeader);
  }
}

TEST(CRVNHLSTransportStreamHandlerTest, ADTSHeadersSignalMPEG2EvenWhenSplitAcrossPackets) {
  auto handler = handlerWithTables();
  // PES header (19 bytes), a frame of 100 bytes, a frame of 64 bytes, then
  // the first byte of a header that goes on in the next packet: 184 bytes.
  const Data second = adtsHeader(20);
  Data payload = pesHeader(0xC0, true);
  payload =
      concat({payload, adtsHeader(100), Data(93, 0x11), adtsHeader(64), Data(57, 0x22), Data{second[0]}});
  ASSERT_EQ(payload.size(), 184u);
  const Data first = roundTrip(*handler, tsPacket(kAudioPID, true, payload));
  EXPECT_EQ(first[4 + 19 + 1], 0xF9);
  EXPECT_EQ(first[4 + 119 + 1], 0xF9);

  Data rest(second.begin() + 1, second.end());
  const Data next = roundTrip(*handler, tsPacket(kAudioPID, false, rest));
  EXPECT_EQ(next[4], 0xF9) << "the second header byte, at the start of the next audio packet";
}

TEST(CRVNHLSTransportStreamHandlerTest, DamagedADTSLengthsNeverStallOrStepBackwards) {
  auto handler = handlerWithTables();
  // A frame length of 3 (below its own header), then a good header.
  Data payload = concat({pesHeader(0xC0, false), adtsHeader(3), adtsHeader(7), adtsHeader(7)});
  const Data out = roundTrip(*handler, tsPacket(kAudioPID, true, payload));
  const size_t start = 4 + 14;
  EXPECT_EQ(out[start + 1], 0xF9);
  EXPECT_EQ(out[start + 7 + 1], 0xF9);
  EXPECT_EQ(out[start + 14 + 1], 0xF9);
  // Headers without the sync word are left alone.
  auto other = handlerWithTables();
  Data noSync = concat({pesHeader(0xC0, false), Data{0x12, 0xF1, 0x50, 0x80, 0x00, 0xFF, 0xFC}});
  EXPECT_EQ(roundTrip(*other, tsPacket(kAudioPID, true, noSync))[4 + 14 + 1], 0xF1);
}

TEST(CRVNHLSTransportStreamHandlerTest, APATWithTooManyProgramsIsIgnoredUntilAUsableOneComes) {
  auto handler = std::make_unique<CRVNHLSTransportStreamHandler>();
  handler->writeData(tsPacket(0, true, patPayload(11)));
  handler->writeData(tsPacket(kPMTPID, true, pmtPayload()));
  const Data audio = tsPacket(kAudioPID, true, pesHeader(0xC0, true));
  handler->writeData(audio);
  Data out = handler->readDataWithLength(3 * 192);
  EXPECT_EQ(Data(out.begin() + 2 * 192 + 4, out.end()), audio);

  handler->writeData(tsPacket(0, true, patPayload(1)));
  handler->writeData(tsPacket(kPMTPID, true, pmtPayload()));
  handler->writeData(audio);
  out = handler->readDataWithLength(3 * 192);
  EXPECT_NE(Data(out.begin() + 2 * 192 + 4, out.end()), audio);
}

TEST(CRVNHLSTransportStreamHandlerTest, AnFFmpegSegmentComesOutDecodableWithItsAudioRepaired) {
  TempDir dir;
  const std::string input = (dir.path() / "in.ts").string();
  const std::string output = (dir.path() / "out.ts").string();
  auto ffmpeg = ChildProcess::start({"ffmpeg",
                                     "-v",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=320x240:rate=25",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=1000:sample_rate=44100",
                                     "-t",
                                     "3",
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-c:a",
                                     "aac",
                                     "-f",
                                     "mpegts",
                                     input},
                                    {});
  ASSERT_TRUE(ffmpeg);
  ASSERT_EQ(ffmpeg->waitForExit(std::chrono::seconds(60)), 0);

  std::ifstream in(input, std::ios::binary);
  const Data segment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(segment.size() % 188, 0u);
  CRVNHLSTransportStreamHandler handler;
  for (size_t at = 0; at < segment.size(); at += 1000) {  // pieces as a download delivers them
    handler.writeData(segment.data() + at, std::min<size_t>(1000, segment.size() - at));
  }
  const Data out = handler.readDataWithLength(segment.size() / 188 * 192);
  ASSERT_EQ(out.size(), segment.size() / 188 * 192);
  {
    std::ofstream file(output, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  }

  // Every ADTS header that ffmpeg wrote (ID bit clear) now has the ID bit set:
  // ffmpeg's own ADTS parser reads the repaired stream as MPEG-2 AAC.
  const std::string log = (dir.path() / "probe.txt").string();
  auto probe =
      ChildProcess::start({"ffprobe", "-v", "error", "-select_streams", "a", "-count_packets",
                           "-show_entries", "stream=codec_name,nb_read_packets", "-of", "csv=p=0", output},
                          {.outputFile = log});
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->waitForExit(std::chrono::seconds(60)), 0);
  std::ifstream probeOut(log);
  std::string line;
  std::getline(probeOut, line);
  EXPECT_EQ(line.rfind("aac,", 0), 0u) << line;
  EXPECT_GT(std::stoi(line.substr(4)), 100) << line;

  auto decode = ChildProcess::start({"ffmpeg", "-v", "error", "-i", output, "-f", "null", "-"},
                                    {.outputFile = (dir.path() / "decode.txt").string()});
  ASSERT_TRUE(decode);
  EXPECT_EQ(decode->waitForExit(std::chrono::seconds(60)), 0);
  std::ifstream errors(dir.path() / "decode.txt");
  const std::string decodeLog((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(decodeLog.empty()) << decodeLog;
}
