#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/websocket/WebSocketServer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/WebSocketTestClient.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr char kServer[] = "10.77.0.1";
constexpr char kPeerA[] = "10.77.0.2";
constexpr char kPeerB[] = "10.77.0.3";
constexpr char kPeerC[] = "10.77.0.4";
constexpr char kOutsider[] = "192.0.2.9";  // routable here, but on no local subnet

// Records what the server reports, as lines such as "open 10.77.0.2".
class Recorder : public WebSocketServerDelegate {
 public:
  void webSocketServerDidStart(const std::shared_ptr<WebSocketServer>&) override { add("start"); }
  void webSocketServerDidFail(const std::shared_ptr<WebSocketServer>&, const std::string&) override {
    add("fail");
  }
  void webSocketServerDidStop(const std::shared_ptr<WebSocketServer>&) override { add("stop"); }
  void webSocketServerDidRefuse(const std::shared_ptr<WebSocketServer>&, const std::string& peer,
                                const std::string&) override {
    add("refuse " + peer);
  }
  void webSocketDidOpen(const std::shared_ptr<WebSocketServer>&,
                        const std::shared_ptr<WebSocketConnection>& c, const std::string&) override {
    {
      std::lock_guard lock(mutex_);
      connections_.push_back(c);
    }
    add("open " + c->peerAddress());
  }
  void webSocketDidReceiveText(const std::shared_ptr<WebSocketServer>&,
                               const std::shared_ptr<WebSocketConnection>& c,
                               const std::string& text) override {
    add("text " + c->peerAddress() + " " + text);
  }
  void webSocketDidFail(const std::shared_ptr<WebSocketServer>&,
                        const std::shared_ptr<WebSocketConnection>& c, const std::string&) override {
    add("failed " + c->peerAddress());
  }
  void webSocketDidClose(const std::shared_ptr<WebSocketServer>&,
                         const std::shared_ptr<WebSocketConnection>& c, int code, const std::string&,
                         bool) override {
    add("closed " + c->peerAddress() + " " + std::to_string(code));
  }

  bool waitFor(const std::string& line, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return countLocked(line) > 0; });
  }
  size_t count(const std::string& line) {
    std::lock_guard lock(mutex_);
    return countLocked(line);
  }
  std::shared_ptr<WebSocketConnection> connection(size_t index) {
    std::lock_guard lock(mutex_);
    return index < connections_.size() ? connections_[index] : nullptr;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  size_t countLocked(const std::string& line) const {
    return size_t(std::count(lines_.begin(), lines_.end(), line));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::shared_ptr<WebSocketConnection>> connections_;
};

class WebSocketServerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
    link_ = std::make_unique<test::VethPair>("crvnws0", "crvnws0p", std::string(kServer) + "/24");
    ASSERT_TRUE(link_->ok());
    for (const char* peer : {kPeerA, kPeerB, kPeerC})
      ASSERT_EQ(test::runCommand({"ip", "addr", "add", std::string(peer) + "/24", "dev", "crvnws0p"}), 0);
    ASSERT_EQ(test::runCommand({"ip", "addr", "add", std::string(kOutsider) + "/32", "dev", "lo"}), 0);
  }

  std::shared_ptr<WebSocketServer> startServer(WebSocketServer::Options options = {}) {
    options.address = kServer;
    auto server = WebSocketServer::create(std::move(options), recorder_, delegateQueue_);
    server->start();
    EXPECT_TRUE(recorder_->waitFor("start"));
    return server;
  }

  std::unique_ptr<test::WebSocketTestClient> connect(const std::string& from, uint16_t port) {
    auto client = std::make_unique<test::WebSocketTestClient>();
    std::string error;
    EXPECT_TRUE(client->connect(from, kServer, port, true, &error)) << error;
    return client;
  }

  std::unique_ptr<test::VethPair> link_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<SerialQueue> delegateQueue_ = SerialQueue::create("ws.delegate");
};

TEST_F(WebSocketServerTest, CarriesTextBothWays) {
  auto server = startServer();
  auto client = connect(kPeerA, server->port());
  ASSERT_TRUE(recorder_->waitFor("open 10.77.0.2"));
  ASSERT_TRUE(client->sendText("hello"));
  EXPECT_TRUE(recorder_->waitFor("text 10.77.0.2 hello"));
  recorder_->connection(0)->sendText("welcome");
  EXPECT_EQ(client->readText(), "welcome");
  server->stop();
  EXPECT_TRUE(recorder_->waitFor("stop"));
  EXPECT_TRUE(client->waitForEnd());
  EXPECT_EQ(client->closeCode(), 1001);
}

TEST_F(WebSocketServerTest, ListensOnlyOnItsAddress) {
  auto server = startServer();
  test::WebSocketTestClient client;
  EXPECT_FALSE(client.connect("", "127.0.0.1", server->port()));
}

TEST_F(WebSocketServerTest, TurnsAwayPeersOutsideTheLocalNetwork) {
  auto server = startServer();
  test::WebSocketTestClient outsider;
  EXPECT_FALSE(outsider.connect(kOutsider, kServer, server->port()));
  EXPECT_TRUE(recorder_->waitFor("refuse 192.0.2.9"));
  EXPECT_EQ(recorder_->count("open 192.0.2.9"), 0u);
  auto insider = connect(kPeerA, server->port());
  EXPECT_TRUE(recorder_->waitFor("open 10.77.0.2"));
}

TEST_F(WebSocketServerTest, OversizedMessageEndsItsConnectionOnly) {
  WebSocketServer::Options options;
  options.limits.maxMessageBytes = 1024;
  auto server = startServer(options);
  auto big = connect(kPeerA, server->port());
  auto small = connect(kPeerB, server->port());
  ASSERT_TRUE(recorder_->waitFor("open 10.77.0.3"));
  big->sendText(std::string(4096, 'x'));
  EXPECT_TRUE(big->waitForEnd());
  EXPECT_TRUE(recorder_->waitFor("failed 10.77.0.2"));
  EXPECT_TRUE(small->sendText(std::string(1024, 'y')));
  EXPECT_TRUE(recorder_->waitFor("text 10.77.0.3 " + std::string(1024, 'y')));
}

// A peer that sends faster than the delegate handles its messages is not read
// ahead of the delegate: one message at a time waits for it, and the rest of
// a flood stays in the peer's socket instead of piling up in memory.
TEST_F(WebSocketServerTest, AFloodWaitsForTheDelegateInsteadOfPilingUp) {
  auto delegateQueue = ManualQueue::create();
  auto waitForTask = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (delegateQueue->pendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return delegateQueue->pendingCount() > 0;
  };
  WebSocketServer::Options options;
  options.address = kServer;
  auto server = WebSocketServer::create(options, recorder_, delegateQueue);
  server->start();
  ASSERT_TRUE(waitForTask());
  delegateQueue->runUntilIdle();
  auto client = connect(kPeerA, server->port());
  ASSERT_TRUE(waitForTask());
  delegateQueue->runUntilIdle();
  ASSERT_EQ(recorder_->count("open 10.77.0.2"), 1u);
  constexpr size_t kMessages = 50;
  for (size_t i = 0; i < kMessages; ++i) ASSERT_TRUE(client->sendText("message " + std::to_string(i)));
  // Handling a message lets the next one in, possibly while the queue still
  // runs; never are two waiting at once.
  for (size_t handled = 0; handled < kMessages;) {
    ASSERT_TRUE(waitForTask()) << handled;
    ASSERT_EQ(delegateQueue->pendingCount(), 1u) << handled;
    handled += delegateQueue->runUntilIdle();
  }
  for (size_t i = 0; i < kMessages; ++i)
    EXPECT_EQ(recorder_->count("text 10.77.0.2 message " + std::to_string(i)), 1u) << i;
  server->stop();
  // Reports of the stop and of the closed connection may still be on their
  // way to the queue, each holding the server: run them until it is gone.
  std::weak_ptr<WebSocketServer> stopped = server;
  server.reset();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!stopped.expired() && std::chrono::steady_clock::now() < deadline) {
    delegateQueue->runUntilIdle();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(stopped.expired());
}

TEST_F(WebSocketServerTest, ReconnectingPeerReplacesItsOlderConnection) {
  auto server = startServer();
  auto first = connect(kPeerA, server->port());
  ASSERT_TRUE(recorder_->waitFor("open 10.77.0.2"));
  auto other = connect(kPeerB, server->port());
  auto second = connect(kPeerA, server->port());
  EXPECT_TRUE(first->waitForEnd());
  EXPECT_EQ(first->closeCode(), 1000);
  EXPECT_TRUE(recorder_->waitFor("closed 10.77.0.2 1000"));
  EXPECT_TRUE(second->sendText("still here"));
  EXPECT_TRUE(recorder_->waitFor("text 10.77.0.2 still here"));
  EXPECT_TRUE(other->sendText("me too"));
  EXPECT_TRUE(recorder_->waitFor("text 10.77.0.3 me too"));
}

TEST_F(WebSocketServerTest, FloodOfConnectionsIsCapped) {
  WebSocketServer::Options options;
  options.maxConnections = 3;
  options.maxConnectionsPerPeer = 2;
  auto server = startServer(options);
  // A flood from one address: each opened connection replaces the one
  // before, and a replaced one that is still closing makes room for the
  // next, so that the address never holds more than its own places.
  std::vector<std::unique_ptr<test::WebSocketTestClient>> opened;
  for (int i = 0; i < 30; ++i) {
    auto client = std::make_unique<test::WebSocketTestClient>();
    if (client->connect(kPeerA, kServer, server->port())) opened.push_back(std::move(client));
    EXPECT_LE(server->connectionCount(), 2u);
  }
  ASSERT_FALSE(opened.empty());
  for (size_t i = 0; i + 1 < opened.size(); ++i) EXPECT_TRUE(opened[i]->waitForEnd()) << i;
  // Another peer gets in at once.
  auto other = connect(kPeerB, server->port());
  EXPECT_TRUE(other->sendText("during the flood"));
  EXPECT_TRUE(recorder_->waitFor("text 10.77.0.3 during the flood"));
}

// Peers that hold every place cannot keep a preferred address out: it takes
// the place of the connection of another address.
TEST_F(WebSocketServerTest, APreferredPeerTakesThePlaceOfAnother) {
  WebSocketServer::Options options;
  options.maxConnections = 2;
  options.preferredPeers = [] { return std::vector<std::string>{kPeerC}; };
  auto server = startServer(options);
  auto a = connect(kPeerA, server->port());
  auto b = connect(kPeerB, server->port());
  ASSERT_TRUE(recorder_->waitFor("open 10.77.0.3"));
  auto preferred = connect(kPeerC, server->port());
  EXPECT_TRUE(a->waitForEnd());
  EXPECT_TRUE(preferred->sendText("c"));
  EXPECT_TRUE(recorder_->waitFor("text 10.77.0.4 c"));
  EXPECT_TRUE(b->sendText("b"));
  EXPECT_TRUE(recorder_->waitFor("text 10.77.0.3 b"));
}

TEST_F(WebSocketServerTest, ConnectionsBeyondTheCapAreTurnedAway) {
  WebSocketServer::Options options;
  options.maxConnections = 2;
  auto server = startServer(options);
  auto a = connect(kPeerA, server->port());
  auto b = connect(kPeerB, server->port());
  ASSERT_TRUE(recorder_->waitFor("open 10.77.0.3"));
  test::WebSocketTestClient c;
  EXPECT_FALSE(c.connect(kPeerC, kServer, server->port()));
  EXPECT_TRUE(recorder_->waitFor("refuse 10.77.0.4"));
  EXPECT_TRUE(a->sendText("a"));
  EXPECT_TRUE(recorder_->waitFor("text 10.77.0.2 a"));
}

TEST_F(WebSocketServerTest, SilentPeerIsDroppedAfterTheHandshakeTimeOut) {
  test::FakeMainLoop loop;
  auto server = startServer();
  test::WebSocketTestClient silent;
  ASSERT_TRUE(silent.connect(kPeerA, kServer, server->port(), false));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The connection arms its time-out as it starts.
  while (loop.clock().pendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(server->connectionCount(), 1u);
  loop.advance(9s);
  EXPECT_EQ(server->connectionCount(), 1u);
  loop.advance(1s);
  EXPECT_TRUE(silent.waitForEnd());
  EXPECT_EQ(recorder_->count("open 10.77.0.2"), 0u);
}

TEST_F(WebSocketServerTest, TakenPortIsReportedAsFailure) {
  auto first = startServer();
  WebSocketServer::Options options;
  options.address = kServer;
  options.port = first->port();
  auto second = WebSocketServer::create(options, recorder_, delegateQueue_);
  second->start();
  EXPECT_TRUE(recorder_->waitFor("fail"));
}

}  // namespace
