#include "corvanetvsdk/tvapps/OONCMAFStreamer.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"
#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"
#include "corvanetvsdk/tvapps/OONTSStreamer.h"
#include "tests/corvanetvsdk/tvapps/RelayTestSupport.h"

namespace crvn {
namespace {

using test::eventually;

Data bytesOf(size_t size, uint8_t seed = 1) {
  Data data(size);
  for (size_t i = 0; i < size; ++i) data[i] = uint8_t(seed + i * 7);
  return data;
}

struct CutCase {
  size_t size;
  std::vector<std::pair<std::string, size_t>> pieces;  // content type, payload bytes
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class StreamerCutting : public testing::TestWithParam<CutCase> {};

TEST_P(StreamerCutting, PiecesOfTenThousandBytesEndWithOneLastPiece) {
  auto link = std::make_shared<test::RecordingRelayLink>();
  link->open = false;  // nothing leaves: the queue is inspected
  auto streamer = OONCMAFStreamer::initWithDelegate(link, "player-1");
  streamer->postDataToWS(bytesOf(GetParam().size));
  EXPECT_EQ(streamer->queuedMessages(), GetParam().pieces.size());
  link->open = true;
  ASSERT_TRUE(eventually([&] { return link->messages().size() == GetParam().pieces.size(); }));
  auto sent = link->messages();
  for (size_t i = 0; i < sent.size(); ++i) {
    const Value message(sent[i]);
    EXPECT_EQ(message["action"].stringOr(""), "send");
    EXPECT_EQ(message["peer"].stringOr(""), "player-1");
    EXPECT_EQ(message["contenttype"].stringOr(""), GetParam().pieces[i].first);
    EXPECT_EQ(message["sequencenumber"].intOr(0), int64_t(i + 1));
    EXPECT_EQ(CRVNBase64::decode(message["content"].stringOr(""))->size(), GetParam().pieces[i].second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StreamerCutting,
    testing::Values(CutCase{25000, {{"videofragment", 10000}, {"videofragment", 10000}, {"lastvideofragment", 5000}}},
                    CutCase{10000, {{"lastvideofragment", 10000}}},
                    CutCase{20000, {{"videofragment", 10000}, {"lastvideofragment", 10000}}},
                    CutCase{0, {}}));

TEST(OONCMAFStreamer, SequenceNumbersContinueAcrossPullsAndAPeerChangeAppliesToLaterPieces) {
  auto link = std::make_shared<test::RecordingRelayLink>();
  link->open = false;
  auto streamer = OONCMAFStreamer::initWithDelegate(link, "player-1");
  streamer->postDataToWS(bytesOf(15000));
  streamer->setPeer("proxy-1");
  streamer->postDataToWS(bytesOf(100));
  EXPECT_EQ(streamer->messageSequenceNumber(), 4);
  link->open = true;
  ASSERT_TRUE(eventually([&] { return link->messages().size() == 3; }));
  auto sent = link->messages();
  EXPECT_EQ(Value(sent[1])["peer"].stringOr(""), "player-1");
  EXPECT_EQ(Value(sent[2])["peer"].stringOr(""), "proxy-1");
  EXPECT_EQ(Value(sent[2])["sequencenumber"].intOr(0), 3);
  EXPECT_EQ(OONCMAFStreamer::initWithDelegate(link, "p")->messageSequenceNumber(), 1);
}

TEST(OONCMAFStreamer, AFragmentOf9960BytesBecomesOneFrameOf10000Bytes) {
  test::FakeStreamDelegate& host = test::FakeStreamDelegate::outlivingTheTest();
  test::StreamHostScope scope(&host);
  auto link = std::make_shared<test::RecordingRelayLink>();
  auto streamer = OONCMAFStreamer::initWithDelegate(link, "player-1");
  host.deliver({bytesOf(9960), 100, 200, 3, 1});
  streamer->readDataFromMirrorEngine();
  ASSERT_TRUE(eventually([&] { return link->messages().size() == 1; }));
  const Value message(link->messages()[0]);
  EXPECT_EQ(message["contenttype"].stringOr(""), "lastvideofragment");
  auto frame = CRVNBase64::decode(message["content"].stringOr(""));
  ASSERT_EQ(frame->size(), 10000u);
  size_t consumed = 0;
  auto parsed = CMAFFragmentFrame::parse(frame->data(), frame->size(), consumed);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->fragment, bytesOf(9960));
  EXPECT_EQ(parsed->startCTS, 100u);
  EXPECT_EQ(parsed->sequenceNumber, 3u);
  streamer->setIsStopped(true);
}

// Without a host that answers the pull no loop starts: nothing is posted to
// the pull queue and no timer runs, so no work is left behind the call.
TEST(OONCMAFStreamer, AHostDelegateThatDoesNotAnswerStartsNoLoop) {
  test::StreamHostScope scope(nullptr);
  auto link = std::make_shared<test::RecordingRelayLink>();
  for (const auto& streamer :
       {OONCMAFStreamer::initWithDelegate(link, "player-1"),
        std::shared_ptr<OONCMAFStreamer>(OONTSStreamer::initWithDelegate(link, "player-2"))}) {
    streamer->readDataFromMirrorEngine();
    EXPECT_FALSE(streamer->isPulling());
    EXPECT_FALSE(streamer->isSending());
  }
  EXPECT_TRUE(link->messages().empty());
}

// A CMAF pull for a player that gets no fragments ends on stop: the pull is
// abandoned, and a fragment that comes later is not queued.
TEST(OONCMAFStreamer, APullThatGetsNoFragmentEndsOnStop) {
  test::FakeStreamDelegate& host = test::FakeStreamDelegate::outlivingTheTest();
  test::StreamHostScope scope(&host);
  auto link = std::make_shared<test::RecordingRelayLink>();
  auto streamer = OONCMAFStreamer::initWithDelegate(link, "player-1");
  streamer->readDataFromMirrorEngine();
  ASSERT_TRUE(eventually([&] { return host.waitingPulls() == 1; }));
  EXPECT_TRUE(streamer->isPulling());
  streamer->setIsStopped(true);
  EXPECT_FALSE(streamer->isPulling());
  host.deliver({bytesOf(500), 0, 0, 1, 0});
  EXPECT_EQ(streamer->queuedMessages(), 0u);
  EXPECT_TRUE(eventually([&] { return !streamer->isSending(); }));
  EXPECT_TRUE(link->messages().empty());
}

TEST(OONCMAFStreamer, TheTimerStopsOnPauseAndAfterAStopOnceTheQueueHasDrained) {
  test::FakeStreamDelegate& host = test::FakeStreamDelegate::outlivingTheTest();
  test::StreamHostScope scope(&host);
  auto link = std::make_shared<test::RecordingRelayLink>();
  auto streamer = OONTSStreamer::initWithDelegate(link, "player-1");
  EXPECT_FALSE(streamer->isSending());  // idle until started
  host.chunks.push_back(bytesOf(188 * 60));
  streamer->readDataFromMirrorEngine();
  EXPECT_TRUE(streamer->isSending());
  ASSERT_TRUE(eventually([&] { return link->messages().size() == 2; }));
  streamer->setPaused(true);
  EXPECT_FALSE(streamer->isSending());
  EXPECT_FALSE(streamer->isPulling());
  streamer->setPaused(false);
  EXPECT_TRUE(streamer->isSending());
  EXPECT_TRUE(streamer->isPulling());
  streamer->postDataToWS(bytesOf(30000));
  streamer->setIsStopped(true);
  // The queued pieces still go out, then the timer ends.
  ASSERT_TRUE(eventually([&] { return link->messages().size() == 5; }));
  EXPECT_TRUE(eventually([&] { return !streamer->isSending(); }));
}

TEST(OONCMAFStreamer, TransportPullsOfNullPacketsAreNotRelayed) {
  test::FakeStreamDelegate& host = test::FakeStreamDelegate::outlivingTheTest();
  test::StreamHostScope scope(&host);
  auto link = std::make_shared<test::RecordingRelayLink>();
  auto streamer = OONTSStreamer::initWithDelegate(link, "player-1");
  streamer->readDataFromMirrorEngine();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(host.mutex);
    return host.tsPulls >= 3;
  }));
  streamer->setIsStopped(true);
  EXPECT_TRUE(link->messages().empty());
}

// A relay that takes nothing: whole pulls are dropped, oldest first, and the
// queue stays within its bound.
TEST(OONCMAFStreamer, AStalledRelayBoundsTheQueueByDroppingTheOldestPulls) {
  auto link = std::make_shared<test::RecordingRelayLink>();
  link->open = false;
  auto streamer = OONCMAFStreamer::initWithDelegate(link, "player-1");
  const size_t pull = 188 * 700;  // 131600 bytes, 14 pieces
  for (int i = 0; i < 200; ++i) streamer->postDataToWS(bytesOf(pull, uint8_t(i)));
  EXPECT_LE(streamer->queuedBytes(), OONCMAFStreamer::kMaxQueuedBytes);
  EXPECT_LE(streamer->peakQueuedBytes(), OONCMAFStreamer::kMaxQueuedBytes + 14 * 13336);
  EXPECT_GT(streamer->droppedMessages(), 0u);
  EXPECT_EQ(streamer->droppedMessages() % 14, 0u);  // whole pulls only
  // What is left begins with the first piece of a pull and ends with a last piece.
  link->open = true;
  ASSERT_TRUE(eventually([&] { return streamer->queuedMessages() == 0; }, std::chrono::seconds(30)));
  auto sent = link->messages();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.size() % 14, 0u);
  EXPECT_EQ(Value(sent.back())["contenttype"].stringOr(""), "lastvideofragment");
  EXPECT_EQ(Value(sent.back())["sequencenumber"].intOr(0), 200 * 14);
}

}  // namespace
}  // namespace crvn
