// The relay client against the relay service stand-in (tests/peers/relay):
// a TLS websocket with a certificate made for the test, trusted through the
// CA-file option, announcing one player.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"
#include "corvanetvsdk/tvapps/OONTSStreamer.h"
#include "corvanetvsdk/tvapps/RAZFinder.h"
#include "corvanetvsdk/tvapps/RelayMessage.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/websocket/WebSocketClient.h"
#include "tests/support/RelayServicePeer.h"
#include "tests/corvanetvsdk/tvapps/RelayTestSupport.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

using test::eventually;
using test::relayEvent;
using test::RelayServicePeer;

Data readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Data(std::istreambuf_iterator<char>(in), {});
}

size_t residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

class RelayService : public testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = RelayServicePeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  }
  void start(const Dict& properties) {
    peer = std::make_unique<RelayServicePeer>(properties);
    ASSERT_TRUE(peer->ready());
    finder = RAZFinder::create({.serviceHost = peer->hostAndPort(), .caFile = peer->caFile()});
    finder->setRouting({.addMediaRenderer =
                            [this](std::shared_ptr<RAZDevice> device) {
                              std::lock_guard lock(mutex);
                              added.push_back(device);
                            },
                        .removeDeviceWithUUID = [](const std::string&, const std::string&) {},
                        .lgAddDeviceFromRAZ = {},
                        .fireTVAddDeviceFromRAZ = {}});
    finder->connectToDeviceWithSessionID("session-1");
  }
  std::shared_ptr<RAZDevice> registered() {
    std::shared_ptr<RAZDevice> device;
    eventually([&] {
      std::lock_guard lock(mutex);
      if (!added.empty()) device = added.front();
      return device != nullptr;
    });
    return device;
  }
  // The pieces the player got so far.
  size_t pieceCount() { return peer->events("piece").size(); }
  // A report that arrives while the socket closes must not reach the
  // fixture's members once they are gone: the routing goes first.
  void TearDown() override {
    if (!finder) return;
    finder->setRouting({});
    finder->disconnectWS();
    finder->queue()->sync([] {});
  }

  test::TempHome home;
  test::FakeStreamDelegate& host = test::FakeStreamDelegate::outlivingTheTest();
  test::StreamHostScope hostScope{&host};
  std::unique_ptr<RelayServicePeer> peer;
  std::shared_ptr<RAZFinder> finder;
  std::mutex mutex;
  std::vector<std::shared_ptr<RAZDevice>> added;
};

TEST_F(RelayService, ThePlayerBecomesADeviceAndPlayPauseSeekAndStopReachIt) {
  start(Dict{{"friendlyName", "Relay TV"}, {"manufacturer", "Maker"}, {"modelName", "RelayPlayer"},
             {"modelNumber", "2"}, {"uuid", "relay-uuid-1"}, {"modelDescription", "A relay player"},
             {"rotateOnDevice", 1}, {"proxyrequired", "NO"}});
  auto connect = peer->waitFor(relayEvent("connect"));
  ASSERT_TRUE(connect);
  EXPECT_EQ((*connect)["session"].stringOr(""), "session-1");
  auto device = registered();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->friendlyName(), "Relay TV");
  EXPECT_EQ(device->manufacturer(), "Maker");
  EXPECT_EQ(device->modelName(), "RelayPlayer");
  EXPECT_EQ(device->modelNumber(), "2");
  EXPECT_EQ(device->modelDescription(), "A relay player");
  EXPECT_EQ(device->uuid(), "relay-uuid-1");
  EXPECT_EQ(device->alias(), "OONTS");
  EXPECT_EQ(device->mrType(), CRVNRendererType::RAZ);
  EXPECT_EQ(device->remoteID(), "player-1");
  EXPECT_FALSE(device->proxyrequired());

  // The registry hands the finder a device record with the player's uuid.
  auto record = std::make_shared<CRVNRendererDevice>();
  record->setUuid(std::string("relay-uuid-1"));
  auto command = [&](const std::string& text) {
    return peer->waitFor([text](const Value& e) {
      return e["event"].stringOr("") == "send" && e["contenttype"].stringOr("") == "PLAYBACKCONTROL" &&
             e["content"].stringOr("") == text;
    });
  };
  finder->playMedia("mirror://RizEvuzed", "video/mp2t", record);
  ASSERT_TRUE(command("PLAY"));
  EXPECT_TRUE(eventually([&] { return device->playbackState() == ReceiverPlaybackState::playing; }));
  finder->pauseMediaOnDevice(record);
  ASSERT_TRUE(command("PAUSE"));
  EXPECT_TRUE(eventually([&] { return device->playbackState() == ReceiverPlaybackState::paused; }));
  finder->seekMedia(75, record);
  ASSERT_TRUE(command("SEEK_75"));
  finder->resumeMediaOnDevice(record);
  ASSERT_TRUE(command("RESUME"));
  finder->stopMediaOnDevice(device);
  ASSERT_TRUE(command("STOP"));
  EXPECT_TRUE(eventually([&] { return device->playbackState() == ReceiverPlaybackState::stopped; }));
}

TEST_F(RelayService, RelayedCMAFPiecesReassembleIntoTheFramedFragmentsInOrder) {
  start(Dict{{"friendlyName", "Relay LG"}, {"manufacturer", "LG"}, {"CMAF", "YES"}, {"uuid", "relay-lg"},
             {"proxyrequired", "NO"}});
  auto device = registered();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->alias(), "OONCMAFLG");
  Data expected;
  const size_t sizes[] = {1200, 25000, 9960, 40000, 10000, 3};
  size_t pieces = 0;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    test::FakeStreamDelegate::Fragment fragment;
    fragment.bytes.resize(sizes[i]);
    for (size_t b = 0; b < sizes[i]; ++b) fragment.bytes[b] = uint8_t(i * 31 + b);
    fragment.startCTS = int64_t(i * 3000);
    fragment.duration = 3000;
    fragment.sequenceNumber = int64_t(i + 1);
    fragment.flags = i == 0 ? 4 : 1;
    CMAFFragmentFrame frame{uint64_t(fragment.startCTS), uint64_t(fragment.duration),
                            uint64_t(fragment.sequenceNumber), uint64_t(fragment.flags), fragment.bytes};
    const Data framed = frame.serialized();
    expected.insert(expected.end(), framed.begin(), framed.end());
    pieces += (framed.size() + OONCMAFStreamer::kPieceSize - 1) / OONCMAFStreamer::kPieceSize;
    host.deliver(std::move(fragment));
  }
  auto record = std::make_shared<CRVNRendererDevice>();
  record->setUuid(std::string("relay-lg"));
  finder->playMedia("mirror://RizEvuzed", "video/mp4", record);
  ASSERT_TRUE(eventually([&] { return pieceCount() == pieces; }, std::chrono::seconds(20)));
  EXPECT_EQ(readFile(peer->streamFile()), expected);
  auto events = peer->events("piece");
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["seq"].intOr(0), int64_t(i + 1));
    EXPECT_EQ(events[i]["peer"].stringOr(""), "player-1");
  }
  // The frames parse back one after the other.
  size_t offset = 0, frames = 0, consumed = 0;
  while (auto frame = CMAFFragmentFrame::parse(expected.data() + offset, expected.size() - offset, consumed)) {
    offset += consumed;
    ++frames;
  }
  EXPECT_EQ(frames, std::size(sizes));
  finder->stopMediaOnDevice(device);
}

TEST_F(RelayService, TheRelayedTransportStreamIsOneFfprobeReads) {
  test::TempDir dir;
  const auto source = dir.path() / "source.ts";
  int status = -1;
  test::commandOutput("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg2video -f mpegts '" +
                          source.string() + "'",
                      &status);
  ASSERT_EQ(status, 0);
  const Data ts = readFile(source);
  ASSERT_GT(ts.size(), 188u * 10);
  start(Dict{{"friendlyName", "Relay TV"}, {"uuid", "relay-ts"}, {"proxyrequired", "NO"}});
  auto device = registered();
  ASSERT_TRUE(device);
  {
    std::lock_guard lock(host.mutex);
    for (size_t offset = 0; offset < ts.size(); offset += 188 * 200)
      host.chunks.emplace_back(ts.begin() + ptrdiff_t(offset),
                               ts.begin() + ptrdiff_t(std::min(ts.size(), offset + 188 * 200)));
  }
  auto record = std::make_shared<CRVNRendererDevice>();
  record->setUuid(std::string("relay-ts"));
  finder->playMedia("mirror://RizEvuzed", "video/mp2t", record);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(peer->streamFile()) &&
                                      std::filesystem::file_size(peer->streamFile()) == ts.size(); },
                         std::chrono::seconds(30)));
  finder->stopMediaOnDevice(device);
  EXPECT_EQ(readFile(peer->streamFile()), ts);
  const std::string probe = test::commandOutput(
      "ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 '" + peer->streamFile().string() + "'",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(probe.find("mpeg2video,video"), std::string::npos) << probe;
}

TEST_F(RelayService, ADroppedConnectionIsMadeAgainAndTheSessionJoinedAgain) {
  start(Dict{{"uuid", "relay-1"}});
  ASSERT_TRUE(peer->waitFor(relayEvent("connect")));
  ASSERT_TRUE(eventually([&] { return finder->isConnected(); }));
  peer->command("drop");
  ASSERT_TRUE(peer->waitFor([](const Value& e) {
    return e["event"].stringOr("") == "connection" && e["count"].intOr(0) == 2;
  }));
  ASSERT_TRUE(eventually([&] { return peer->events("connect").size() == 2; }));
  EXPECT_EQ(peer->events("connect")[1]["session"].stringOr(""), "session-1");
  EXPECT_EQ(finder->openCount(), 2u);
}

// Not a timing check: prints how far the queue and the process grow while
// the relay reads nothing, and checks the queue's bound.
TEST_F(RelayService, AStalledRelayBoundsTheQueueAndMemory) {
  start(Dict{{"uuid", "relay-stall"}, {"proxyrequired", "NO"}});
  auto device = registered();
  ASSERT_TRUE(device);
  Data chunk(188 * 1000);
  for (size_t i = 0; i < chunk.size(); i += 188) chunk[i] = 0x47, chunk[i + 1] = 0x01, chunk[i + 2] = uint8_t(i);
  {
    std::lock_guard lock(host.mutex);
    host.endless = chunk;
  }
  peer->command("stall");
  ASSERT_TRUE(peer->waitFor(relayEvent("done")));
  const size_t rssBefore = residentKiB();
  auto record = std::make_shared<CRVNRendererDevice>();
  record->setUuid(std::string("relay-stall"));
  finder->playMedia("mirror://RizEvuzed", "video/mp2t", record);
  auto streamer = device->streamer();
  ASSERT_TRUE(eventually([&] { return streamer->droppedMessages() > 0; }, std::chrono::seconds(90)));
  size_t rssPeak = residentKiB();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rssPeak = std::max(rssPeak, residentKiB());
    EXPECT_LE(streamer->queuedBytes(), OONCMAFStreamer::kMaxQueuedBytes + 19 * 13336);
  }
  std::cout << "[figure] stalled relay: peak queued " << streamer->peakQueuedBytes() << " bytes (bound "
            << OONCMAFStreamer::kMaxQueuedBytes << "), dropped " << streamer->droppedMessages()
            << " pieces, RSS " << rssBefore << " -> " << rssPeak << " KiB" << std::endl;
  EXPECT_LE(streamer->peakQueuedBytes(), OONCMAFStreamer::kMaxQueuedBytes + 19 * 13336);
  finder->stopMediaOnDevice(device);
}

// A relay that stops reading leaves a write that never completes: once it
// has waited for the write time limit the connection counts as lost, and
// the client connects and joins the session again.
TEST_F(RelayService, ARelayThatStopsReadingIsLeftAndJoinedAgain) {
  test::FakeMainLoop loop;
  start(Dict{{"uuid", "relay-stall"}});
  ASSERT_TRUE(peer->waitFor(relayEvent("connect")));
  ASSERT_TRUE(eventually([&] { return finder->isConnected(); }));
  peer->command("stall");
  ASSERT_TRUE(peer->waitFor(relayEvent("done")));
  // Far more than the socket buffers and the client's own bound hold.
  const std::string content(900 * 1000, 'x');
  for (int i = 0; i < 40; ++i)
    finder->sendMesageDict(RelayMessage::send("player-1", content, RelayContentType::SENDERINFO, 0));
  finder->queue()->sync([] {});
  const Duration limit = WebSocketClient::Options{}.writeTimeout;
  ASSERT_TRUE(eventually([&] {
    loop.advance(limit);
    finder->queue()->sync([] {});
    return !finder->isConnected();
  }));
  loop.advance(std::chrono::seconds(1));  // the first reconnection delay
  ASSERT_TRUE(peer->waitFor([](const Value& e) {
    return e["event"].stringOr("") == "connection" && e["count"].intOr(0) == 2;
  }));
  ASSERT_TRUE(eventually([&] { return peer->events("connect").size() == 2; }));
  EXPECT_EQ(peer->events("connect")[1]["session"].stringOr(""), "session-1");
  EXPECT_TRUE(eventually([&] { return finder->openCount() == 2; }));
}

TEST_F(RelayService, TheWebsocketRefusesAServerItCannotVerify) {
  RelayServicePeer service(Dict{});
  ASSERT_TRUE(service.ready());
  auto queue = SerialQueue::create("websocket test");
  struct Outcome {
    std::mutex mutex;
    bool opened = false, closed = false, clean = true;
    std::string reason;
  };
  auto connectWith = [&](const std::string& caFile, const std::string& url) {
    auto outcome = std::make_shared<Outcome>();
    auto client = WebSocketClient::create(
        queue,
        {.onOpen = [outcome] { std::lock_guard lock(outcome->mutex); outcome->opened = true; },
         .onText = {},
         .onClose = [outcome](uint16_t, const std::string& reason, bool clean) {
           std::lock_guard lock(outcome->mutex);
           outcome->closed = true;
           outcome->clean = clean;
           outcome->reason = reason;
         }},
        {.verifyPeer = true, .caFile = caFile});
    client->open(url);
    eventually([&] {
      std::lock_guard lock(outcome->mutex);
      return outcome->opened || outcome->closed;
    });
    client->close();
    return outcome;
  };
  auto untrusted = connectWith("", "wss://" + service.hostAndPort() + "/");
  EXPECT_FALSE(untrusted->opened);
  EXPECT_TRUE(untrusted->closed);
  EXPECT_FALSE(untrusted->clean);
  EXPECT_NE(untrusted->reason.find("certificate verify failed"), std::string::npos) << untrusted->reason;
  auto trusted = connectWith(service.caFile(), "wss://" + service.hostAndPort() + "/");
  EXPECT_TRUE(trusted->opened);
  // The certificate names 127.0.0.1, not localhost.
  auto wrongName = connectWith(service.caFile(), "wss://localhost:" + service.hostAndPort().substr(10) + "/");
  EXPECT_FALSE(wrongName->opened);
  queue->sync([] {});
}

// A send never waits for the connection: a relay that accepts but never
// completes the handshake times out, and the client tries again after 1 s,
// then after 2 s.
TEST(RelayClient, SendsDoNotWaitAndAnUnansweredConnectionIsTriedAgainWithBackOff) {
  test::TempHome home;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> accepted;
  auto acceptAll = [&] {
    for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;) accepted.push_back(fd);
    return accepted.size();
  };
  test::FakeMainLoop loop;
  auto finder = RAZFinder::create({.serviceHost = "127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                                  .caFile = {},
                                  .isExtension = false});
  for (int i = 0; i < 200; ++i) finder->sendMesageDict(Dict{{"action", "scan"}});
  finder->connectToDeviceWithSessionID("s1");
  ASSERT_TRUE(eventually([&] { return acceptAll() == 1; }));
  finder->queue()->sync([] {});
  loop.advance(std::chrono::seconds(10));  // the handshake's time limit
  finder->queue()->sync([] {});
  EXPECT_FALSE(finder->isConnected());
  loop.advance(std::chrono::seconds(1));
  ASSERT_TRUE(eventually([&] { return acceptAll() == 2; }));
  finder->queue()->sync([] {});
  loop.advance(std::chrono::seconds(10));
  finder->queue()->sync([] {});
  loop.advance(std::chrono::seconds(2));
  ASSERT_TRUE(eventually([&] { return acceptAll() == 3; }));
  finder->disconnectWS();
  finder->queue()->sync([] {});
  for (int fd : accepted) close(fd);
  close(listener);
}

}  // namespace
}  // namespace crvn
