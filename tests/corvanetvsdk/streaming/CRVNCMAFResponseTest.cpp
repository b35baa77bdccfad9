#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"
#include "corvanetvsdk/streaming/CRVNCMAFResponse.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/CmafFixture.h"
#include "tests/support/RawHttp.h"

using namespace crvn;
using namespace crvn::test;

namespace {

Data unmask(const std::string& bytes) {
  Data out(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = uint8_t(bytes[i]) ^ CRVNSettings::CMAFFrameMask;
  return out;
}

Data bytesOf(size_t length, uint8_t seed) {
  Data data(length);
  for (size_t i = 0; i < length; ++i) data[i] = uint8_t(seed + i * 13);
  return data;
}

uint64_t littleEndian(const Data& data, size_t offset, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t(data[offset + i]) << (8 * i);
  return value;
}

TEST(CMAFFragmentFrameTest, FrameLayout) {
  const CMAFFragmentFrame frame{1, 2, 3, 5, bytesOf(100, 7)};
  const Data bytes = frame.serialized();
  ASSERT_EQ(bytes.size(), 140u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CORV");
  EXPECT_EQ(littleEndian(bytes, 4, 4), 100u);
  EXPECT_EQ(littleEndian(bytes, 8, 8), 1u);
  EXPECT_EQ(littleEndian(bytes, 16, 8), 2u);
  EXPECT_EQ(littleEndian(bytes, 24, 8), 3u);
  EXPECT_EQ(littleEndian(bytes, 32, 8), 5u);
  EXPECT_EQ(Data(bytes.begin() + 40, bytes.end()), bytesOf(100, 7));

  size_t consumed = 0;
  const auto parsed = CMAFFragmentFrame::parse(bytes.data(), bytes.size(), consumed);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(consumed, 140u);
  EXPECT_EQ(parsed->fragment, frame.fragment);
  EXPECT_EQ(parsed->flags, 5u);
  EXPECT_FALSE(CMAFFragmentFrame::parse(bytes.data(), 139, consumed));
}

TEST(CMAFFragmentFrameTest, DataToXORMasksEveryByte) {
  const Data data = bytesOf(300, 1);
  const Data masked = CRVNCMAFResponse::DataToXOR(data);
  ASSERT_EQ(masked.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(masked[i], data[i] ^ CRVNSettings::CMAFFrameMask);
  EXPECT_EQ(CRVNCMAFResponse::DataToXOR(masked), data);
}

class CRVNCMAFResponseTest : public StreamingServerFixture {};

TEST_F(CRVNCMAFResponseTest, ReadsHandOutAFrameInPiecesOfTheAskedLength) {
  delegate.script = {{bytesOf(100, 3), 1, 2, 3, 5}};
  auto response = CRVNCMAFResponse::initForConnection(nullptr, false, screenTarget("/spiegel"));
  EXPECT_EQ(response->contentLength(), HTTPResponse::kUnknownLength);
  EXPECT_FALSE(response->readDataOfLength(64));  // the pull: the frame arrives at once
  Data all;
  for (const size_t length : {64, 64, 64}) {
    const auto piece = response->readDataOfLength(length);
    ASSERT_TRUE(piece);
    all.insert(all.end(), piece->begin(), piece->end());
  }
  EXPECT_EQ(all.size(), 140u);
  EXPECT_TRUE(response->isDone());
  EXPECT_EQ(CRVNCMAFResponse::DataToXOR(all), (CMAFFragmentFrame{1, 2, 3, 5, bytesOf(100, 3)}.serialized()));
  EXPECT_EQ(response->totalSendData(), 140);
}

TEST_F(CRVNCMAFResponseTest, SpiegelWithoutChunkedSendsOneMaskedFrameAndEnds) {
  delegate.script = {{bytesOf(100, 9), 1, 2, 3, 5}, {bytesOf(50, 1), 4, 5, 6, 1}};
  const auto response =
      rawExchange(port, "GET " + screenTarget("/spiegel?alias=CAST") + " HTTP/1.1\r\nHost: tv\r\n\r\n");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
  EXPECT_FALSE(response.header("Content-Length").has_value());
  EXPECT_FALSE(response.header("Transfer-Encoding").has_value());
  EXPECT_EQ(unmask(response.body), (CMAFFragmentFrame{1, 2, 3, 5, bytesOf(100, 9)}.serialized()));
  EXPECT_EQ(delegate.pulls(), 1u);
}

TEST_F(CRVNCMAFResponseTest, ChunkedFramesFlowUntilTheClientCloses) {
  const auto& stream = CmafFixture::shared();
  ASSERT_TRUE(stream.ok()) << stream.error;
  delegate.script.push_back({stream.initSegment, 0, 0, 0, 4});
  for (size_t i = 0; i < stream.fragments.size(); ++i)
    delegate.script.push_back({stream.fragments[i], int64_t(i) * 1000000000, 1000000000, int64_t(i + 1), 1});
  delegate.loop = true;

  size_t expected = 0;
  for (const auto& fragment : delegate.script)
    expected += CMAFFragmentFrame::kHeaderLength + fragment.bytes.size();
  {
    RawHttpConnection client(port);
    ASSERT_TRUE(client.send("GET " + screenTarget("/spiegel?alias=CAST&chunked=true") +
                            " HTTP/1.1\r\nHost: tv\r\n\r\n"));
    const auto head = client.readResponse();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    const Data bytes = unmask(client.readBytes(expected));
    ASSERT_EQ(bytes.size(), expected);
    size_t offset = 0;
    for (const auto& sent : delegate.script) {
      size_t consumed = 0;
      const auto frame = CMAFFragmentFrame::parse(bytes.data() + offset, bytes.size() - offset, consumed);
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->fragment, sent.bytes);
      EXPECT_EQ(frame->sequenceNumber, uint64_t(sent.sequenceNumber));
      EXPECT_EQ(frame->flags, uint64_t(sent.flags));
      EXPECT_EQ(frame->startCTS, uint64_t(sent.startCTS));
      offset += consumed;
    }
    // Still pulling: the stream goes on. The pull after the last frame may come
    // after the client has read it, so wait for it rather than count at once.
    EXPECT_TRUE(delegate.waitForPulls(delegate.script.size() + 1));
  }
  // The client is gone: the next writes fail and the connection ends.
  waitForZeroConnections();
}

TEST_F(CRVNCMAFResponseTest, AFragmentFromTheEnginesQueueWakesTheConnection) {
  RawHttpConnection client(port);
  ASSERT_TRUE(client.send("GET " + screenTarget("/spiegel") + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
  ASSERT_TRUE(delegate.waitForPulls(1));
  std::thread muxer([&] { delegate.releaseHeld({bytesOf(20, 4), 7, 8, 9, 1}); });
  muxer.join();
  const auto response = parseRawResponse(client.readAll());
  EXPECT_EQ(unmask(response.body), (CMAFFragmentFrame{7, 8, 9, 1, bytesOf(20, 4)}.serialized()));
}

TEST_F(CRVNCMAFResponseTest, AWaitingPullEndsOnceTheEngineIsIdle) {
  RawHttpConnection client(port);
  ASSERT_TRUE(client.send("GET " + screenTarget("/spiegel?chunked=true") + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
  const auto head = client.readResponse();
  ASSERT_TRUE(head);
  ASSERT_TRUE(delegate.waitForPulls(1));
  loop.advance(CRVNCMAFResponse::kIdleCheckInterval);  // not idle: the pull goes on waiting
  delegate.idle = true;
  loop.advance(CRVNCMAFResponse::kIdleCheckInterval);
  EXPECT_EQ(client.readAll(), "");  // ended without a frame
  EXPECT_EQ(delegate.pulls(), 1u);
}

TEST_F(CRVNCMAFResponseTest, TheNewestOfTwoStreamClientsWinsAndTheOlderEndsCleanly) {
  RawHttpConnection older(port);
  ASSERT_TRUE(older.send("GET " + screenTarget("/spiegel?chunked=true") + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
  ASSERT_TRUE(older.readResponse());
  delegate.waitForPulls(1);
  RawHttpConnection newer(port);
  ASSERT_TRUE(newer.send("GET " + screenTarget("/spiegel?chunked=true") + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
  ASSERT_TRUE(newer.readResponse());
  delegate.waitForPulls(2);
  EXPECT_EQ(delegate.newStreams.load(), 2);  // each stream connection starts at the live edge
  EXPECT_TRUE(older.peerClosed());           // ended without a frame
  delegate.releaseHeld({bytesOf(20, 4), 7, 8, 9, 1});
  const Data frame = unmask(newer.readBytes(CMAFFragmentFrame::kHeaderLength + 20));
  EXPECT_EQ(frame, (CMAFFragmentFrame{7, 8, 9, 1, bytesOf(20, 4)}.serialized()));
  delegate.waitForPulls(3);
  EXPECT_EQ(delegate.pulls(), 3u);  // no spinning
}

// The stop of the URL's mirroring ends its stream at once; a pull answered
// after the stop, here while the next mirroring runs, ends it without its
// frame. Either way the URL is refused from then on and the next one streams.
TEST_F(CRVNCMAFResponseTest, AStreamUnderAStoppedMirroringsURLEndsWithoutAnotherFrame) {
  for (const bool endedAtTheStop : {true, false}) {
    SCOPED_TRACE(endedAtTheStop ? "ended at the stop" : "ended by the next answer");
    CRVNStreamToken::renewScreenToken();
    const std::string stopped = screenTarget("/spiegel?chunked=true");
    const size_t pulls = delegate.pulls();
    RawHttpConnection client(port);
    ASSERT_TRUE(client.send("GET " + stopped + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
    ASSERT_TRUE(client.readResponse());
    ASSERT_TRUE(delegate.waitForPulls(pulls + 1));
    CRVNStreamToken::retireScreenToken();
    if (endedAtTheStop) {
      CRVNCMAFResponse::endStreamsOfRetiredURLs();
      EXPECT_TRUE(client.peerClosed());
    }
    CRVNStreamToken::renewScreenToken();
    delegate.releaseHeld({bytesOf(20, 4), 7, 8, 9, 1});
    EXPECT_EQ(client.readAll(), "");  // ended without a frame
    EXPECT_EQ(delegate.pulls(), pulls + 1);
    RawHttpConnection again(port);
    ASSERT_TRUE(again.send("GET " + stopped + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
    const auto refused = again.readResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
    RawHttpConnection next(port);
    ASSERT_TRUE(next.send("GET " + screenTarget("/spiegel?chunked=true") + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
    const auto head = next.readResponse();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    ASSERT_TRUE(delegate.waitForPulls(pulls + 2));
    delegate.releaseHeld({bytesOf(30, 2), 1, 2, 3, 1});
    EXPECT_EQ(unmask(next.readBytes(CMAFFragmentFrame::kHeaderLength + 30)),
              (CMAFFragmentFrame{1, 2, 3, 1, bytesOf(30, 2)}.serialized()));
  }
}

TEST_F(CRVNCMAFResponseTest, AnEmptyFragmentEndsTheStreamWithoutAFrame) {
  RawHttpConnection client(port);
  ASSERT_TRUE(client.send("GET " + screenTarget("/spiegel?chunked=true") + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
  ASSERT_TRUE(client.readResponse());
  delegate.waitForPulls(1);
  delegate.releaseHeld({Data{}, 0, 0, 0, 0});
  EXPECT_TRUE(client.peerClosed());
  EXPECT_EQ(delegate.pulls(), 1u);
}

}  // namespace
