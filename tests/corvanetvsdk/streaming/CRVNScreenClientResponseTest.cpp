#include <gtest/gtest.h>

#include <atomic>

#include "corvanetvsdk/streaming/CRVNHLSClient.h"
#include "corvanetvsdk/streaming/CRVNScreenClientResponse.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/RawHttp.h"

namespace crvn::test {
namespace {

// The engine's side of the live transport stream: numbered 188-byte
// packets, ten per pull.
class FakeTSDelegate : public CorvaneTVDelegate {
 public:
  std::atomic<bool> idle{false};
  std::atomic<bool> per192{false};
  std::atomic<int> resets{0};
  std::atomic<uint32_t> next{0};

  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return member == CorvaneTVDelegateMember::readDataOfLength || member == CorvaneTVDelegateMember::isIdle ||
           member == CorvaneTVDelegateMember::resetStream;
  }
  void readDataOfLength(uint64_t, DataCompletion completion) override {
    Data data;
    for (int i = 0; i < 10; ++i) {
      Data packet(188, 0xFF);
      packet[0] = 0x47;
      const uint32_t n = next++;
      packet[4] = uint8_t(n >> 8);
      packet[5] = uint8_t(n);
      data.insert(data.end(), packet.begin(), packet.end());
    }
    completion(std::move(data), per192.load());
  }
  bool isIdle() override { return idle.load(); }
  void resetStream() override { ++resets; }
};

uint32_t packetNumber(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at + 4])) << 8 | uint8_t(bytes[at + 5]);
}

class CRVNScreenClientResponseTest : public StreamingServerFixture {
 protected:
  void SetUp() override {
    StreamingServerFixture::SetUp();
    host->delegatePtr = &ts;
    context = CRVNHLSClient::sharedClient().createContextWithPlaylistURL("mirror://RizEvuzed", "DLNA");
  }
  void TearDown() override {
    CRVNHLSClient::sharedClient().closeContextWithID(context->contextID());
    StreamingServerFixture::TearDown();
  }
  std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

  FakeTSDelegate ts;
  std::shared_ptr<CRVNHLSClientContext> context;
};

TEST(CRVNScreenClientResponseRepackTest, ThousandBytesGiveFiveFramesOf192) {
  Data data(1000, 0x47);
  const Data repacked = CRVNScreenClientResponse::repackTo192BytePackets(data);
  ASSERT_EQ(repacked.size(), 960u);
  for (size_t at = 0; at < repacked.size(); at += 192) {
    EXPECT_EQ(repacked[at], 0);
    EXPECT_EQ(repacked[at + 3], 0);
    EXPECT_EQ(repacked[at + 4], 0x47);
  }
}

TEST_F(CRVNScreenClientResponseTest, AnUnknownContextAnswers404WithoutPulling) {
  const auto response = rawExchange(port, get("/mirror/" + std::string(40, 'a')));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(ts.next.load(), 0u);
}

TEST_F(CRVNScreenClientResponseTest, TheStreamFlowsWithTheDlnaHeadersAndTwoConnectionsShareIt) {
  RawHttpConnection first(port);
  ASSERT_TRUE(first.send(get("/mirror/" + context->contextID())));
  auto head = first.readResponse();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-type"), "video/vnd.dlna.mpeg-tts");
  EXPECT_EQ(head->header("contentFeatures.dlna.org"),
            "DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01300000000000000000000000000000");
  EXPECT_EQ(ts.resets.load(), 1);
  const std::string bytes = first.readBytes(188 * 30);
  ASSERT_EQ(bytes.size(), 188u * 30);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(packetNumber(bytes, i * 188), i) << i;

  RawHttpConnection second(port);
  ASSERT_TRUE(second.send(get("/mirror/ws/" + context->contextID())));
  ASSERT_TRUE(second.readResponse());
  const std::string more = second.readBytes(188 * 5);
  ASSERT_EQ(more.size(), 188u * 5);
  // It starts where the first connection stood, not at the stream's start.
  EXPECT_GE(packetNumber(more, 0), 30u);
  EXPECT_EQ(context->connectionCount(), 2u);
}

TEST_F(CRVNScreenClientResponseTest, TheEngineAsksFor192BytePackets) {
  ts.per192 = true;
  RawHttpConnection client(port);
  ASSERT_TRUE(client.send(get("/mirror/" + context->contextID())));
  ASSERT_TRUE(client.readResponse());
  const std::string bytes = client.readBytes(192 * 3);
  ASSERT_EQ(bytes.size(), 192u * 3);
  for (size_t at = 0; at < bytes.size(); at += 192) {
    EXPECT_EQ(bytes.substr(at, 4), std::string(4, '\0'));
    EXPECT_EQ(uint8_t(bytes[at + 4]), 0x47);
  }
}

TEST_F(CRVNScreenClientResponseTest, AStoppedMirroringClosesItsContextAndItsConnections) {
  RawHttpConnection client(port);
  ASSERT_TRUE(client.send(get("/mirror/" + context->contextID())));
  ASSERT_TRUE(client.readResponse());
  ASSERT_EQ(client.readBytes(188).size(), 188u);
  ts.idle = true;
  client.readAll();  // ends when the server closes
  EXPECT_TRUE(context->isClosed());
  EXPECT_EQ(CRVNHLSClient::sharedClient().contextWithID(context->contextID()), nullptr);
}

TEST_F(CRVNScreenClientResponseTest, AClosedConnectionLosesItsReadPosition) {
  {
    RawHttpConnection client(port);
    ASSERT_TRUE(client.send(get("/mirror/" + context->contextID())));
    ASSERT_TRUE(client.readResponse());
    ASSERT_EQ(client.readBytes(188).size(), 188u);
  }
  waitForZeroConnections([&] { return context->connectionCount() == 0; });
}

}  // namespace
}  // namespace crvn::test
