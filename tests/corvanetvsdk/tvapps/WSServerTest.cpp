#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/tvapps/ReceiverInstruction.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "corvanetvsdk/tvapps/WSServerHost.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/values/Json.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"
#include "tests/support/WebSocketTestClient.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr char kLan[] = "10.77.0.1";
constexpr char kTV[] = "10.77.0.2";
constexpr char kOtherTV[] = "10.77.0.3";
constexpr char kThirdTV[] = "10.77.0.4";
// Hosts of the local network that are no television.
const std::vector<std::string> kIntruders = {"10.77.0.10", "10.77.0.11", "10.77.0.12", "10.77.0.13",
                                             "10.77.0.14", "10.77.0.15", "10.77.0.16", "10.77.0.17"};

// A receiver-app television as its family's device class presents itself.
class FakeReceiverDevice : public CRVNRendererDevice, public WSReceiverDevice {
 public:
  FakeReceiverDevice(WSReceiverFamily family, std::string uuid, std::string host) : family_(family) {
    setUuid(std::move(uuid));
    setHost(std::move(host));
    setMrType(CRVNRendererType::NativeApp);
  }
  CRVNRendererType mrType() const override { return storedMrType(); }
  bool isActive() const override { return active; }
  WSReceiverFamily receiverFamily() const override { return family_; }
  void processMessage(const Dict& message) override { messages.push_back(message); }
  std::optional<std::string> alternateHost() const override { return alternate; }
  void setAlternateHost(const std::string& host) override { alternate = host; }
  void sendAppInformationUpdate(const Dict& update) override { updates.push_back(update); }
  std::function<void()> socketServerReady() const override { return ready; }
  bool isReceiverAppLaunched() const override { return launched; }
  void reconnectReceiverApp() override { ++reconnects; }
  // The addresses discovery gave: its host and the others listed.
  std::vector<std::string> addresses() const override {
    std::vector<std::string> all = {host().value_or("")};
    all.insert(all.end(), otherAddresses.begin(), otherAddresses.end());
    return all;
  }

  std::vector<std::string> otherAddresses;
  bool launched = false;
  int reconnects = 0;
  std::vector<Dict> messages;
  std::vector<Dict> updates;
  std::optional<std::string> alternate;
  std::function<void()> ready;
  bool active = true;

 private:
  WSReceiverFamily family_;
};

class FakeHost : public WSServerHost {
 public:
  std::shared_ptr<CRVNRendererDevice> currentDevice() override { return device; }
  bool setCurrentDeviceWithUUID(const std::string& uuid, bool) override {
    selected.push_back(uuid);
    return true;
  }
  std::shared_ptr<CRVNRendererDevice> device;
  std::vector<std::string> selected;
};

class FakeRegistry : public WSReceiverRegistry {
 public:
  std::shared_ptr<CRVNRendererDevice> deviceWithHost(const std::string& host) override {
    for (auto& device : devices)
      if (device->host() == host) return device;
    return nullptr;
  }
  std::shared_ptr<CRVNRendererDevice> deviceWithUUID(const std::string& uuid) override {
    for (auto& device : devices)
      if (device->uuid() == uuid) return device;
    return nullptr;
  }
  void deviceDidBecomeActive(const std::shared_ptr<CRVNRendererDevice>& device) override {
    activated.push_back(device);
  }
  std::vector<std::shared_ptr<CRVNRendererDevice>> devices;
  std::vector<std::shared_ptr<CRVNRendererDevice>> activated;
};

class WSServerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
    link_ = std::make_unique<test::VethPair>("crvnws0", "crvnws0p", std::string(kLan) + "/24");
    ASSERT_TRUE(link_->ok());
    std::vector<std::string> peers = {kTV, kOtherTV, kThirdTV};
    peers.insert(peers.end(), kIntruders.begin(), kIntruders.end());
    for (const auto& peer : peers)
      ASSERT_EQ(test::runCommand({"ip", "addr", "add", peer + "/24", "dev", "crvnws0p"}), 0);
    WSServerHost::install(host_);
  }
  void TearDown() override {
    if (server_) {
      server_->stop();
      pump([] { return false; }, 50ms);
    }
    WSServerHost::install(nullptr);
  }

  // Runs the main queue until the condition holds (bounded).
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      loop_.runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  void startServer() {
    server_ = WSServer::create();
    server_->_updateServerURLWithIPAddress(std::string(kLan));
    ASSERT_TRUE(pump([&] { return server_->started(); }));
  }

  std::unique_ptr<test::WebSocketTestClient> connect(const std::string& from) {
    auto client = std::make_unique<test::WebSocketTestClient>();
    std::string error;
    EXPECT_TRUE(client->connect(from, kLan, uint16_t(server_->port()), true, &error)) << error;
    EXPECT_TRUE(pump([&] {
      auto socket = server_->socket();
      return socket && socket->peerAddress() == from;
    }));
    return client;
  }

  // A connection that the server may still turn away while it closes others:
  // tried again for a bounded time.
  std::unique_ptr<test::WebSocketTestClient> connectOnceThereIsRoom(const std::string& from) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto client = std::make_unique<test::WebSocketTestClient>();
      if (client->connect(from, kLan, uint16_t(server_->port()))) return client;
      pump([] { return false; }, 10ms);
    }
    return nullptr;
  }

  bool waitForEndWhilePumping(test::WebSocketTestClient& client) {
    auto ended = std::async(std::launch::async, [&] { return client.waitForEnd(); });
    pump([&] { return ended.wait_for(0ms) == std::future_status::ready; }, 6s);
    return ended.get();
  }

  // Reads the client's next message while the main queue runs.
  std::optional<std::string> readWhilePumping(test::WebSocketTestClient& client) {
    auto reply = std::async(std::launch::async, [&] { return client.readText(5s); });
    pump([&] { return reply.wait_for(0ms) == std::future_status::ready; }, 6s);
    return reply.get();
  }

  // Sends the texts, then a ping, and waits for the pong: by then every text was routed.
  void sendAndSettle(test::WebSocketTestClient& client, const std::vector<std::string>& texts) {
    for (const auto& text : texts) ASSERT_TRUE(client.sendText(text));
    ASSERT_TRUE(client.sendText("__ping__"));
    ASSERT_EQ(readWhilePumping(client), "__pong__");
  }

  static std::string status(const std::string& uuid, const std::string& statusText,
                            const std::string& msg = "") {
    Dict message{{"status", statusText}};
    if (!msg.empty()) message.set("msg", msg);
    return *writeJson(Value(Dict{{"uuid", uuid}, {"message", message}}));
  }

  test::FakeMainLoop loop_;
  std::unique_ptr<test::VethPair> link_;
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::shared_ptr<WSServer> server_;
};

TEST_F(WSServerTest, ListensOnTheAdoptedAddressFromPort9001) {
  int startedPosts = 0;
  NotificationCenter::defaultCenter().addObserver(this, WSServerStarted, nullptr,
                                                  [&](const Notification&) { ++startedPosts; });
  startServer();
  EXPECT_EQ(server_->serverURL(), "ws://10.77.0.1:9001");
  EXPECT_EQ(startedPosts, 1);
  test::WebSocketTestClient loopback;
  EXPECT_FALSE(loopback.connect("", "127.0.0.1", 9001));

  server_->_updateServerURLWithIPAddress(std::string(kLan));
  server_->_updateServerURLWithIPAddress(std::nullopt);
  loop_.runUntilIdle();
  EXPECT_EQ(startedPosts, 1);
  EXPECT_TRUE(server_->started());
  NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(WSServerTest, TakenPortMovesTheListenerToTheNext) {
  WebSocketServer::Options options;
  options.address = kLan;
  options.port = 9001;
  auto blocker = WebSocketServer::create(options, {}, nullptr);
  blocker->start();
  ASSERT_TRUE(pump([&] { return blocker->port() == 9001; }));
  startServer();
  EXPECT_EQ(server_->serverURL(), "ws://10.77.0.1:9002");
}

TEST_F(WSServerTest, NewAddressReplacesTheListener) {
  startServer();
  auto client = connect(kTV);
  ASSERT_EQ(test::runCommand({"ip", "addr", "add", "10.77.0.9/24", "dev", "crvnws0"}), 0);
  server_->_updateServerURLWithIPAddress(std::string("10.77.0.9"));
  ASSERT_TRUE(pump([&] { return server_->started(); }));
  EXPECT_EQ(server_->serverURL(), "ws://10.77.0.9:9001");
  EXPECT_TRUE(client->waitForEnd());
  EXPECT_TRUE(server_->started());
}

TEST_F(WSServerTest, RestartKeepsAddressAndPort) {
  startServer();
  server_->restartServer();
  EXPECT_FALSE(server_->started());
  ASSERT_TRUE(pump([&] { return server_->started(); }));
  EXPECT_EQ(server_->serverURL(), "ws://10.77.0.1:9001");
}

TEST_F(WSServerTest, PingIsAnsweredOnItsOwnConnection) {
  startServer();
  auto older = connect(kTV);
  auto newer = connect(kOtherTV);
  EXPECT_TRUE(server_->connectionEstablished());
  ASSERT_TRUE(older->sendText("__ping__"));
  EXPECT_EQ(readWhilePumping(*older), "__pong__");
}

// Another host that connects later gets none of the television's
// instructions, and once it has left it is no longer the newest connection.
TEST_F(WSServerTest, InstructionsGoOnlyToTheConnectionOfTheTelevisionPlayed) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::Samsung, kTV, kTV);
  host_->device = tv;
  startServer();
  EXPECT_FALSE(server_->sendInstruction(ReceiverInstruction::PLAY(), *tv));
  auto real = connect(kTV);
  sendAndSettle(*real, {status(kTV, "none")});
  auto intruder = connect(kIntruders[0]);
  ASSERT_TRUE(
      server_->sendInstruction(ReceiverInstruction::LOAD("http://10.77.0.1:8080/file.mp4", "file"), *tv));
  EXPECT_EQ(readWhilePumping(*real),
            R"({"instruction":"LOAD","url":"http://10.77.0.1:8080/file.mp4","type":"file"})");
  // Frames of one connection arrive in order: nothing came before the pong.
  ASSERT_TRUE(intruder->sendText("__ping__"));
  EXPECT_EQ(readWhilePumping(*intruder), "__pong__");

  intruder->close();
  EXPECT_TRUE(pump([&] {
    auto socket = server_->socket();
    return socket && socket->peerAddress() == kTV;
  }));
  EXPECT_TRUE(server_->sendInstruction(ReceiverInstruction::SEEK(42), *tv));
  EXPECT_EQ(readWhilePumping(*real), R"({"instruction":"SEEK","position":42})");
}

// Hosts that hold every place cannot keep the current television out: it
// takes the place of one of theirs at once, and theirs close when they do
// not identify themselves.
TEST_F(WSServerTest, ConnectionsThatDoNotIdentifyThemselvesAreClosed) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::Samsung, kTV, kTV);
  host_->device = tv;
  startServer();
  std::vector<std::unique_ptr<test::WebSocketTestClient>> idle;
  for (const auto& intruder : kIntruders) idle.push_back(connect(intruder));
  auto real = connect(kTV);
  sendAndSettle(*real, {status(kTV, "playing")});
  EXPECT_EQ(tv->messages.size(), 1u);

  loop_.advance(WSServer::kIdentifyTimeout);
  for (auto& client : idle) EXPECT_TRUE(waitForEndWhilePumping(*client));
  EXPECT_TRUE(server_->sendInstruction(ReceiverInstruction::PAUSE(), *tv));
  EXPECT_EQ(readWhilePumping(*real), R"({"instruction":"PAUSE"})");
}

// Eight hosts open connections again and again and never answer the close
// frames of the ones replaced: each holds only a few places, which end with
// the closing handshake's time-out, and the television of the current play
// is served all the while.
TEST_F(WSServerTest, ConnectionFloodsOfManyHostsLeaveTheTelevisionServed) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::Samsung, kTV, kTV);
  host_->device = tv;
  startServer();
  std::vector<std::unique_ptr<test::WebSocketTestClient>> flood;
  for (int round = 0; round < 3; ++round)
    for (const auto& intruder : kIntruders) {
      flood.push_back(std::make_unique<test::WebSocketTestClient>());
      flood.back()->connect(intruder, kLan, uint16_t(server_->port()));
      pump([] { return false; }, 1ms);
    }
  auto real = connect(kTV);
  sendAndSettle(*real, {status(kTV, "playing")});
  EXPECT_EQ(tv->messages.size(), 1u);
  EXPECT_TRUE(server_->sendInstruction(ReceiverInstruction::PLAY(), *tv));
  EXPECT_EQ(readWhilePumping(*real), R"({"instruction":"PLAY"})");
}

// One host opens a connection five times a second and never answers a close
// frame: the connections it replaced make room for its next ones instead of
// filling the server, so that another receiver gets in without waiting.
TEST_F(WSServerTest, OneHostsUnansweredClosesHoldOnlyItsOwnPlaces) {
  startServer();
  std::vector<std::unique_ptr<test::WebSocketTestClient>> flood;
  for (size_t i = 0; i < 3 * WSServer::kMaxConnections; ++i) {
    flood.push_back(std::make_unique<test::WebSocketTestClient>());
    EXPECT_TRUE(flood.back()->connect(kIntruders[0], kLan, uint16_t(server_->port()))) << i;
    loop_.advance(200ms);
  }
  test::WebSocketTestClient other;
  ASSERT_TRUE(other.connect(kOtherTV, kLan, uint16_t(server_->port())));
  ASSERT_TRUE(other.sendText("__ping__"));
  auto reply = std::async(std::launch::async, [&] { return other.readText(5s); });
  pump([&] { return reply.wait_for(0ms) == std::future_status::ready; }, 6s);
  EXPECT_EQ(reply.get(), "__pong__");
}

// One host's opening handshakes that never finish take at most a few of
// the places; the television still gets in.
TEST_F(WSServerTest, PendingHandshakesOfOneHostAreCapped) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::Samsung, kTV, kTV);
  host_->device = tv;
  startServer();
  std::vector<std::unique_ptr<test::WebSocketTestClient>> pending;
  for (size_t i = 0; i < WSServer::kMaxConnections; ++i) {
    pending.push_back(std::make_unique<test::WebSocketTestClient>());
    ASSERT_TRUE(pending.back()->connect(kIntruders[0], kLan, uint16_t(server_->port()), false));
  }
  auto real = connect(kTV);
  sendAndSettle(*real, {status(kTV, "playing")});
  EXPECT_EQ(tv->messages.size(), 1u);
}

TEST_F(WSServerTest, StatusReachesTheCurrentSamsungDeviceOnlyFromItsAddress) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::Samsung, kTV, kTV);
  host_->device = tv;
  startServer();
  auto real = connect(kTV);
  sendAndSettle(*real, {status(kTV, "playing"), "not json", R"({"uuid":"10.77.0.2"})", "[1,2]"});
  ASSERT_EQ(tv->messages.size(), 1u);
  EXPECT_EQ(Value(tv->messages[0])["status"].stringOr(""), "playing");

  auto spoofer = connect(kOtherTV);
  sendAndSettle(*spoofer, {status(kTV, "stopped")});
  EXPECT_EQ(tv->messages.size(), 1u);
}

TEST_F(WSServerTest, SamsungReadyBlockRunsWhenTheListenerStarts) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::Samsung, kTV, kTV);
  int readyCalls = 0;
  tv->ready = [&] { ++readyCalls; };
  host_->device = tv;
  startServer();
  EXPECT_EQ(readyCalls, 1);
}

// A host of the local network that reports its own address in an "init"
// does not become the television's alternate host, nor gets its
// instructions; a receiver at another address that discovery gave for the
// television does.
TEST_F(WSServerTest, LGAlternateHostIsOnlyAnAddressDiscoveryGaveForTheTelevision) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::LG, "lg-uuid", kTV);
  tv->otherAddresses = {kThirdTV};
  host_->device = tv;
  startServer();
  auto stranger = connect(kOtherTV);
  sendAndSettle(*stranger, {status(kOtherTV, "none", "init"), status(kOtherTV, "ready")});
  EXPECT_FALSE(tv->alternate);
  EXPECT_TRUE(tv->messages.empty());
  EXPECT_FALSE(server_->sendInstruction(ReceiverInstruction::PLAY(), *tv));

  auto receiver = connect(kThirdTV);
  sendAndSettle(*receiver, {status("lg-receiver", "none", "init"), status("lg-receiver", "ready")});
  EXPECT_EQ(tv->alternate, kThirdTV);
  ASSERT_EQ(tv->messages.size(), 2u);
  EXPECT_EQ(Value(tv->messages[1])["status"].stringOr(""), "ready");
  EXPECT_TRUE(server_->sendInstruction(ReceiverInstruction::PLAY(), *tv));
  EXPECT_EQ(readWhilePumping(*receiver), R"({"instruction":"PLAY"})");
  sendAndSettle(*stranger, {status(kThirdTV, "playing")});
  EXPECT_EQ(tv->messages.size(), 2u);
}

// Another host's connection that fails never restarts the listener, which
// would drop the television's connection; the television's own failing one
// has its receiver asked to connect again.
TEST_F(WSServerTest, AConnectionsEndNeverRestartsTheServer) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::LG, "lg-uuid", kTV);
  tv->launched = true;
  host_->device = tv;
  startServer();
  auto real = connect(kTV);
  sendAndSettle(*real, {status("lg-uuid", "playing")});
  auto hostile = connect(kOtherTV);
  ASSERT_TRUE(hostile->sendText(std::string(WSServer::kMaxMessageBytes + 1, ' ')));
  EXPECT_TRUE(waitForEndWhilePumping(*hostile));
  sendAndSettle(*real, {status("lg-uuid", "paused")});
  EXPECT_EQ(tv->messages.size(), 2u);
  EXPECT_TRUE(server_->started());
  EXPECT_EQ(tv->reconnects, 0);

  ASSERT_TRUE(real->sendText(std::string(WSServer::kMaxMessageBytes + 1, ' ')));
  EXPECT_TRUE(waitForEndWhilePumping(*real));
  EXPECT_TRUE(pump([&] { return tv->reconnects == 1; }));
  EXPECT_TRUE(server_->started());
}

TEST_F(WSServerTest, LGRegistryDeviceIsWokenOnlyByItsOwnAddress) {
  auto registry = std::make_shared<FakeRegistry>();
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::LG, "lg-uuid", kTV);
  tv->active = false;
  registry->devices.push_back(tv);
  startServer();
  server_->setReceiverRegistry(WSReceiverFamily::LG, registry);
  auto spoofer = connect(kOtherTV);
  sendAndSettle(*spoofer, {status(kTV, "none", "init")});
  EXPECT_TRUE(registry->activated.empty());
  EXPECT_TRUE(tv->messages.empty());
  auto receiver = connect(kTV);
  sendAndSettle(*receiver, {status(kTV, "none", "init")});
  ASSERT_EQ(registry->activated.size(), 1u);
  EXPECT_EQ(tv->messages.size(), 1u);
  // Active, and no current device: it becomes the current one.
  tv->active = true;
  sendAndSettle(*receiver, {status(kTV, "ready")});
  EXPECT_EQ(host_->selected, std::vector<std::string>{"lg-uuid"});
}

TEST_F(WSServerTest, FireTVStatusIsRoutedByUuidOrHostFromItsAddress) {
  auto registry = std::make_shared<FakeRegistry>();
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::FireTV, "ftv-1", kTV);
  registry->devices.push_back(tv);
  startServer();
  server_->setReceiverRegistry(WSReceiverFamily::FireTV, registry);
  auto receiver = connect(kTV);
  sendAndSettle(*receiver,
                {status("ftv-1", "playing"), R"({"host":"10.77.0.2","message":{"msg":"connected"}})"});
  EXPECT_EQ(tv->messages.size(), 2u);
  auto spoofer = connect(kOtherTV);
  sendAndSettle(*spoofer,
                {status("ftv-1", "stopped"), R"({"host":"10.77.0.2","message":{"status":"error"}})"});
  EXPECT_EQ(tv->messages.size(), 2u);
}

TEST_F(WSServerTest, CurrentFireTVGetsTheAppInformationOnAMessageWithoutUuid) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::FireTV, "ftv-1", kTV);
  tv->setMrType(CRVNRendererType::RAZ);
  host_->device = tv;
  startServer();
  auto receiver = connect(kTV);
  sendAndSettle(*receiver, {R"({"message":{"msg":"connected"}})"});
  ASSERT_EQ(tv->updates.size(), 1u);
  EXPECT_TRUE(tv->updates[0].contains("deviceType"));
  EXPECT_TRUE(tv->updates[0].contains("ABTestScenario"));
}

TEST_F(WSServerTest, OversizedStatusEndsOnlyThatConnection) {
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::Samsung, kTV, kTV);
  host_->device = tv;
  startServer();
  auto hostile = connect(kOtherTV);
  ASSERT_TRUE(hostile->sendText(std::string(WSServer::kMaxMessageBytes + 1, ' ')));
  auto ended = std::async(std::launch::async, [&] { return hostile->waitForEnd(); });
  pump([&] { return ended.wait_for(0ms) == std::future_status::ready; }, 6s);
  EXPECT_TRUE(ended.get());
  auto real = connect(kTV);
  sendAndSettle(*real, {status(kTV, "playing")});
  EXPECT_EQ(tv->messages.size(), 1u);
}

// Any host may send the server messages of up to 64 KiB: a stranger's cost
// the log a few hundred bytes each.
TEST_F(WSServerTest, AStrangersLongMessagesCostTheLogAFewHundredBytesEach) {
  test::TempHome home;
  auto& logger = CRVNLogger::instance();
  logger.reloadPathsForTesting();
  logger.prepare();
  logger.setStderrLoggingEnabled(false);
  auto tv = std::make_shared<FakeReceiverDevice>(WSReceiverFamily::LG, "lg-uuid", kTV);
  host_->device = tv;
  startServer();
  auto stranger = connect(kOtherTV);
  const std::string big(60000, 'x');
  sendAndSettle(*stranger,
                {status(big, "none", "init"), status("someone", big), status("someone", "none", big)});
  logger.waitUntilWritten();
  std::ifstream in(logger.logDirURL() / "corvanetv.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  logger.setStderrLoggingEnabled(true);
  logger.closeLogFile();
  EXPECT_NE(log.find("WSServer: Message from receiver app [{"), std::string::npos) << log;
  EXPECT_EQ(log.find(std::string(1000, 'x')), std::string::npos);
  EXPECT_LT(log.size(), 4096u) << log;
  EXPECT_TRUE(tv->messages.empty());
}

}  // namespace
