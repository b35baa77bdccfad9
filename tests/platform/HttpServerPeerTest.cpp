#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPServer.h"
#include "platform/text/PeerLogScope.h"
#include "tests/support/ConnectionAttempt.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/OneProcessor.h"
#include "tests/support/SocketOptionMemory.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStranger = "10.77.0.9";
constexpr const char* kOtherStranger = "10.77.0.10";
constexpr const char* kThirdStranger = "10.77.0.11";
constexpr const char* kTelevision = "10.77.0.8";
constexpr const char* kThisComputer = "10.77.0.7";  // this computer's LAN address

// Notes whether its thread worked for a stranger when it answered a request,
// the newest connection, and the server and peer address of each connection
// that ended.
class PeerConnection : public HTTPConnection {
 public:
  using HTTPConnection::HTTPConnection;
  static inline std::atomic<int> strangers{0};
  static inline std::atomic<int> others{0};
  static inline std::mutex mutex;
  static inline std::condition_variable ended;
  static inline std::vector<std::pair<const HTTPServer*, std::string>> endedPeers;
  static inline std::weak_ptr<HTTPConnection> newest;

 protected:
  std::shared_ptr<HTTPResponse> httpResponseForMethod(const std::string& method,
                                                      const std::string& uri) override {
    ++(PeerLogScope::isStrangerAtWork() ? strangers : others);
    return HTTPConnection::httpResponseForMethod(method, uri);
  }
  void die() override {
    {
      std::lock_guard lock(mutex);
      endedPeers.emplace_back(server().get(), remoteAddress());
    }
    ended.notify_all();
    HTTPConnection::die();
  }
};

// A client connected from one of this namespace's addresses to another.
class Client {
 public:
  Client(const std::string& source, uint16_t port, const std::string& destination = "127.0.0.1")
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &address.sin_addr);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    address.sin_port = htons(port);
    inet_pton(AF_INET, destination.c_str(), &address.sin_addr);
    connected_ = bound_ && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  // Ends the connection with a reset at once.
  void reset() {
    const linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd_);
    fd_ = -1;
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Reads what arrives within `wait`; the number of answers received so far.
  size_t answers(std::chrono::milliseconds wait) {
    pollfd events{fd_, POLLIN, 0};
    while (poll(&events, 1, int(wait.count())) > 0) {
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received_.append(buffer, size_t(n));
      wait = 0ms;
    }
    size_t count = 0;
    for (size_t at = received_.find("HTTP/1.1 "); at != std::string::npos;
         at = received_.find("HTTP/1.1 ", at + 1))
      ++count;
    return count;
  }
  // Whether nothing has come, neither an answer nor the connection's end.
  bool quiet() {
    pollfd events{fd_, POLLIN, 0};
    return poll(&events, 1, 0) == 0;
  }
  // Waits (boundedly) until the server has closed the connection; false
  // when an answer came first, not read before.
  bool awaitClosedUnanswered() {
    const size_t before = received_.size();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    pollfd events{fd_, POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
      if (poll(&events, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return received_.size() == before;
      received_.append(buffer, size_t(n));
    }
    return false;
  }
  // Waits (boundedly) until `count` answers have come.
  bool awaitAnswers(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (answers(20ms) < count)
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  }

 private:
  int fd_;
  bool bound_ = false, connected_ = false;
  std::string received_;
};

std::string requests(const char* path, int count) {
  std::string requests;
  for (int i = 0; i < count; ++i)
    requests += "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  return requests;
}
std::string missing(int count) { return requests("/missing", count); }
// A file of the server's root (HttpServerPeerTest), which asking for spends no budget of misses.
std::string present(int count) { return requests("/present.txt", count); }

// A server on every address of a loopback-only namespace that peers reach
// from addresses of their own, on a fake clock.
class HttpServerPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
    for (const char* address : {kStranger, kOtherStranger, kThirdStranger, kTelevision, kThisComputer})
      ASSERT_EQ(test::runCommand({"ip", "addr", "add", std::string(address) + "/32", "dev", "lo"}), 0);
    loop = std::make_unique<test::FakeMainLoop>();
    std::ofstream(root.path() / "present.txt") << "here";
    startServer(HTTPServer::kDefaultMaxConnections);
    PeerLogScope::setTelevisionTest([](std::string_view address) { return address == kTelevision; });
  }
  void TearDown() override {
    PeerLogScope::setTelevisionTest(nullptr);
    openGate();
    if (server) {
      server->stop();
      // A connection notes its end before it leaves the server's list: none
      // may note it after the test, in the notes of the next or in none.
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (server->numberOfHTTPConnections() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(PeerConnection::mutex);
    PeerConnection::endedPeers.clear();
  }

  void startServer(size_t maxConnections) {
    if (server) server->stop();
    server = std::make_shared<HTTPServer>();
    server->setMaxConnections(maxConnections);
    server->setDocumentRoot(root.path());
    server->setLogger([lines = lines](const std::string& line) {
      std::lock_guard lock(lines->mutex);
      lines->text.push_back(line);
    });
    // Asked on the listening thread (and by connections), which wait here while the gate is closed.
    server->setPreferredAddresses([gate = gate] {
      std::unique_lock lock(gate->mutex);
      gate->reached = gate->closed;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return !gate->closed; });
      return gate->preferred;
    });
    server->setConnectionFactory([](HTTPConfig config) {
      auto connection = std::make_shared<PeerConnection>(std::move(config));
      std::lock_guard lock(PeerConnection::mutex);
      PeerConnection::newest = connection;
      return connection;
    });
    std::error_code error;
    ASSERT_TRUE(server->start(0, error)) << error.message();
    port = server->listeningPort();
  }

  // Waits (boundedly) until the newest connection, which has answered, waits
  // for its peer again: its thread may mark it so only after the answer left.
  static bool awaitNewestIdle() {
    std::shared_ptr<HTTPConnection> connection;
    {
      std::lock_guard lock(PeerConnection::mutex);
      connection = PeerConnection::newest.lock();
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (connection && !connection->isIdle() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return connection && connection->isIdle();
  }

  // Whether the client's connection was refused and is held: the server
  // holds `count` refused connections (within a bounded wait) and the
  // client has had nothing.
  bool heldUnanswered(Client& client, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server->numberOfHeldConnections() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return server->numberOfHeldConnections() == count && client.quiet();
  }

  // Holds the listening thread at its next look at the preferred addresses.
  void closeGate() {
    std::lock_guard lock(gate->mutex);
    gate->closed = true;
    gate->reached = false;
  }
  bool awaitGateReached() {
    std::unique_lock lock(gate->mutex);
    return gate->changed.wait_for(lock, 20s, [&] { return gate->reached; });
  }
  void openGate() {
    {
      std::lock_guard lock(gate->mutex);
      gate->closed = false;
    }
    gate->changed.notify_all();
  }

  // Whether a new connection from `source` to `destination` is answered (asking for a file that is there).
  bool answered(const char* source, const char* destination = "127.0.0.1") {
    Client client(source, port, destination);
    EXPECT_TRUE(client.connected()) << source;
    client.send(present(1));
    return client.awaitAnswers(1);
  }

  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false, reached = false;
    std::vector<std::string> preferred{kTelevision};
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> text;
  };
  std::shared_ptr<Lines> lines = std::make_shared<Lines>();
  // How many lines the server logged that begin so.
  size_t logged(const std::string& start) {
    std::lock_guard lock(lines->mutex);
    return size_t(std::count_if(lines->text.begin(), lines->text.end(),
                                [&](const std::string& line) { return line.starts_with(start); }));
  }
  test::TempDir root;
  std::unique_ptr<test::FakeMainLoop> loop;
  std::shared_ptr<HTTPServer> server;
  uint16_t port = 0;
};

}  // namespace

// What a connection's thread logs, it logs for its peer: a stranger's lines
// unless the peer is this computer or the television, which it may become.
TEST_F(HttpServerPeerTest, AConnectionWorksForItsPeerAndFollowsThePlay) {
  const struct {
    const char* source;
    bool stranger;
  } peers[] = {{kStranger, true}, {kTelevision, false}, {"127.0.0.1", false}};
  for (const auto& peer : peers) {
    PeerConnection::strangers = 0;
    PeerConnection::others = 0;
    Client client(peer.source, port);
    ASSERT_TRUE(client.connected()) << peer.source;
    client.send(missing(1));
    ASSERT_TRUE(client.awaitAnswers(1)) << peer.source;
    EXPECT_EQ(PeerConnection::strangers, peer.stranger ? 1 : 0) << peer.source;
  }

  PeerConnection::strangers = 0;
  Client client(kStranger, port);
  client.send(missing(1));
  ASSERT_TRUE(client.awaitAnswers(1));
  PeerLogScope::setTelevisionTest([](std::string_view address) { return address == kStranger; });
  client.send(missing(1));
  ASSERT_TRUE(client.awaitAnswers(2));
  EXPECT_EQ(PeerConnection::strangers, 1);
}

// A stranger that keeps asking for what is not there gets its budget of
// answers; the request past it is not answered: its connection is held and
// the stranger is kept out, until the bar time has passed. This computer,
// asking as much, is answered every time at once (the television too, at
// its own pace: below).
TEST_F(HttpServerPeerTest, AStrangerPastItsBudgetOfMissesIsHeldAndKeptOut) {
  constexpr int kBudget = int(HTTPServer::kMissBurstPerAddress);
  constexpr int kMore = int(HTTPServer::kStrangerMissBurst);
  for (const char* source : {"127.0.0.1", kThisComputer}) {
    Client client(source, port, std::string(source) == kThisComputer ? kThisComputer : "127.0.0.1");
    ASSERT_TRUE(client.connected()) << source;
    client.send(missing(kBudget + kMore));
    EXPECT_TRUE(client.awaitAnswers(kBudget + kMore)) << source;
  }

  Client stranger(kStranger, port);
  ASSERT_TRUE(stranger.connected());
  stranger.send(missing(kBudget + 1));
  ASSERT_TRUE(stranger.awaitAnswers(kBudget));
  EXPECT_TRUE(heldUnanswered(stranger, 1));
  EXPECT_EQ(stranger.answers(100ms), size_t(kBudget));
  {
    test::OneProcessor oneProcessor;
    test::ConnectionAttempt keptOut(kStranger, "127.0.0.1", port);
    EXPECT_TRUE(answered(kTelevision));
    EXPECT_TRUE(keptOut.unanswered());
  }
  EXPECT_EQ(
      logged("Keeping out " + std::string(kStranger) + " for 10 s: too many requests for what is not here"),
      1u);

  loop->advance(HTTPServer::kRefusedConnectionHoldTime - 1ms);
  EXPECT_TRUE(stranger.quiet());
  loop->advance(1ms);
  EXPECT_TRUE(stranger.awaitClosedUnanswered());
  loop->advance(HTTPServer::kMissBarTime - HTTPServer::kRefusedConnectionHoldTime);
  EXPECT_TRUE(answered(kStranger));
}

// The television is never refused, but its misses past its own budget wait
// their turn, at its rate, however many connections it asks on: a host that
// takes its address costs little. What it asks for that is there is
// answered at once meanwhile, on another connection.
TEST_F(HttpServerPeerTest, TheTelevisionsMissesPastItsBudgetAreAnsweredAtItsPace) {
  constexpr size_t kBurst = size_t(HTTPServer::kPreferredMissBurst);
  const auto interval = std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(1.0 / HTTPServer::kPreferredMissesPerSecond));
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<Client>(kTelevision, port));
    ASSERT_TRUE(clients.back()->connected());
  }
  auto total = [&] {
    size_t total = 0;
    for (auto& client : clients) total += client->answers(0ms);
    return total;
  };
  // A connection can set its answer's timer just after the clock passed the
  // answer's time (the host's clock would fire it at once, this one waits for
  // its next move): the wait moves the clock by nothing while it waits.
  auto awaitTotal = [&](size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (total() < count && std::chrono::steady_clock::now() < deadline) {
      loop->advance(Duration::zero());
      std::this_thread::sleep_for(1ms);
    }
    return total() == count;
  };
  clients[0]->send(missing(int(kBurst)));
  ASSERT_TRUE(clients[0]->awaitAnswers(kBurst));
  for (auto& client : clients) client->send(missing(3));
  EXPECT_TRUE(answered(kTelevision));
  EXPECT_EQ(total(), kBurst);
  // Each later miss is due a turn after the one before; the clock stops half way between turns.
  loop->advance(interval / 2);
  for (size_t turn = 1; turn <= 12; ++turn) {
    loop->advance(interval);
    ASSERT_TRUE(awaitTotal(kBurst + turn)) << turn;
  }
  for (auto& client : clients)
    EXPECT_EQ(client->answers(100ms), clients[0].get() == client.get() ? kBurst + 3 : 3u);
  EXPECT_EQ(server->numberOfHeldConnections(), 0u);
  EXPECT_EQ(logged("Slowing the answers to " + std::string(kTelevision) +
                   ": more than 20 requests a second for what is not here"),
            1u);
}

// Strangers together share one budget of misses: once the strangers that
// came first have spent it, the next one is held at its first miss, while
// the television is still answered.
TEST_F(HttpServerPeerTest, StrangersShareOneBudgetOfMisses) {
  constexpr int kBudget = int(HTTPServer::kMissBurstPerAddress);
  int left = int(HTTPServer::kStrangerMissBurst);
  for (int host = 20; left > 0; ++host) {
    const std::string source = "10.77.0." + std::to_string(host);
    ASSERT_EQ(test::runCommand({"ip", "addr", "add", source + "/32", "dev", "lo"}), 0);
    Client client(source, port);
    const int spent = std::min(left, kBudget);
    client.send(missing(spent));
    ASSERT_TRUE(client.awaitAnswers(size_t(spent))) << source;
    left -= spent;
  }
  Client late(kStranger, port);
  ASSERT_TRUE(late.connected());
  late.send(missing(1));
  EXPECT_TRUE(heldUnanswered(late, 1));
  EXPECT_TRUE(answered(kTelevision));
}

// A stranger that misses no faster than its rate, or asks for what is there
// as fast as it likes, is answered every time.
TEST_F(HttpServerPeerTest, AStrangerWithinItsBudgetIsAlwaysAnswered) {
  Client hitting(kStranger, port);
  hitting.send(present(200));
  EXPECT_TRUE(hitting.awaitAnswers(200));

  Client missingAtItsRate(kStranger, port);
  const auto interval = std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(1.0 / HTTPServer::kMissesPerSecondPerAddress));
  for (size_t i = 1; i <= 100; ++i) {
    missingAtItsRate.send(missing(1));
    ASSERT_TRUE(missingAtItsRate.awaitAnswers(i)) << i;
    loop->advance(interval);
  }
  EXPECT_EQ(server->numberOfHeldConnections(), 0u);
}

// A stranger that opens connection after connection has its burst, then its
// rate: the connections past it are refused at the accept, unanswered, while
// the television's all get in.
TEST_F(HttpServerPeerTest, AStrangersConnectionsPastItsRateAreRefusedAtTheAccept) {
  constexpr int kBurst = int(HTTPServer::kConnectionBurstPerAddress);
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(answered(kStranger)) << i;
  Client refused(kStranger, port);
  ASSERT_TRUE(refused.connected());
  refused.send(missing(1));
  EXPECT_TRUE(heldUnanswered(refused, 1));
  for (int i = 0; i < kBurst + 10; ++i) ASSERT_TRUE(answered(kTelevision)) << i;
  for (int i = 0; i < kBurst + 10; ++i) ASSERT_TRUE(answered("127.0.0.1")) << i;

  // Its rate gives it one more connection every 1/rate seconds.
  loop->advance(std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(1.0 / HTTPServer::kConnectionsPerSecondPerAddress)));
  EXPECT_TRUE(answered(kStranger));
  Client refusedAgain(kStranger, port);
  refusedAgain.send(missing(1));
  EXPECT_TRUE(heldUnanswered(refusedAgain, 2));
}

// A stranger's refused connection is held open, unread, for the hold time
// and closed then, so that a stranger that reopens each connection closed on
// it at once comes back no sooner; a stop closes what is held.
TEST_F(HttpServerPeerTest, AStrangersRefusedConnectionIsClosedOnlyOnceItsHoldTimeHasPassed) {
  constexpr int kBurst = int(HTTPServer::kConnectionBurstPerAddress);
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(answered(kStranger)) << i;
  Client refused(kStranger, port);
  ASSERT_TRUE(refused.connected());
  refused.send(missing(1));
  ASSERT_TRUE(heldUnanswered(refused, 1));
  loop->advance(HTTPServer::kRefusedConnectionHoldTime - 1ms);
  EXPECT_EQ(server->numberOfHeldConnections(), 1u);
  EXPECT_TRUE(refused.quiet());
  loop->advance(1ms);
  EXPECT_EQ(server->numberOfHeldConnections(), 0u);
  EXPECT_TRUE(refused.awaitClosedUnanswered());

  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(answered(kOtherStranger)) << i;
  Client refusedAtStop(kOtherStranger, port);
  refusedAtStop.send(missing(1));
  ASSERT_TRUE(heldUnanswered(refusedAtStop, 1));
  server->stop();
  EXPECT_TRUE(refusedAtStop.awaitClosedUnanswered());
}

// A stranger that holds its whole share of refused connections is kept out
// at the listening socket until the first of them is due: its further
// attempts are dropped unseen, so that reopening what is closed on it costs
// the server nothing, while the television gets in meanwhile. Its held
// connections stay held, and once they are closed it gets in again.
TEST_F(HttpServerPeerTest, AStrangerHoldingItsShareIsKeptOutUntilItsHeldConnectionsAreDue) {
  constexpr int kBurst = int(HTTPServer::kConnectionBurstPerAddress);
  constexpr size_t kShare = HTTPServer::kMaxHeldRefusedConnectionsPerAddress;
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(answered(kStranger)) << i;
  std::vector<std::unique_ptr<Client>> refused;
  for (size_t i = 0; i < kShare; ++i) {
    refused.push_back(std::make_unique<Client>(kStranger, port));
    ASSERT_TRUE(refused.back()->connected()) << i;
    refused.back()->send(missing(1));
    ASSERT_TRUE(heldUnanswered(*refused.back(), i + 1)) << i;
  }
  {
    test::OneProcessor oneProcessor;
    test::ConnectionAttempt keptOut(kStranger, "127.0.0.1", port);
    EXPECT_TRUE(answered(kTelevision));
    EXPECT_TRUE(keptOut.unanswered());
  }
  EXPECT_EQ(server->numberOfHeldConnections(), kShare);
  for (auto& client : refused) EXPECT_TRUE(client->quiet());

  loop->advance(HTTPServer::kRefusedConnectionHoldTime);
  EXPECT_EQ(server->numberOfHeldConnections(), 0u);
  EXPECT_TRUE(answered(kStranger));
}

// An address kept out for its misses that becomes the television's is let
// in at once, as soon as the server hears of it: its connection attempts
// are no longer dropped, and it is answered, though its bar has not ended.
TEST_F(HttpServerPeerTest, AnAddressKeptOutIsLetInAtOnceWhenItBecomesTheTelevisions) {
  constexpr int kBudget = int(HTTPServer::kMissBurstPerAddress);
  Client stranger(kStranger, port);
  ASSERT_TRUE(stranger.connected());
  stranger.send(missing(kBudget + 1));
  ASSERT_TRUE(stranger.awaitAnswers(kBudget));
  ASSERT_TRUE(heldUnanswered(stranger, 1));
  {
    test::OneProcessor oneProcessor;
    test::ConnectionAttempt keptOut(kStranger, "127.0.0.1", port);
    EXPECT_TRUE(answered(kTelevision));
    EXPECT_TRUE(keptOut.unanswered());
  }

  {
    std::lock_guard lock(gate->mutex);
    gate->preferred = {kStranger};
  }
  server->preferredAddressesChanged();
  // After the change, on the listening thread; the held connection stays held.
  EXPECT_EQ(server->numberOfHeldConnections(), 1u);
  test::OneProcessor oneProcessor;
  test::ConnectionAttempt letIn(kStranger, "127.0.0.1", port);
  EXPECT_TRUE(answered(kOtherStranger));
  EXPECT_FALSE(letIn.unanswered());
  Client television(kStranger, port);
  ASSERT_TRUE(television.connected());
  television.send(missing(1));
  EXPECT_TRUE(television.awaitAnswers(1));
}

// When the kernel refuses the listening socket the filter of the addresses
// kept out, that is logged once, and the socket is given them again a while
// later: once the kernel takes them, the stranger is kept out after all.
TEST_F(HttpServerPeerTest, AKeptOutAddressTheKernelRefusedIsLoggedAndGivenAgain) {
  // A socket's filter is charged to its option memory: with none, the kernel refuses any.
  test::SocketOptionMemory none("0");
  if (!none.set()) GTEST_SKIP() << "the socket option memory is not this network namespace's";
  constexpr int kBurst = int(HTTPServer::kConnectionBurstPerAddress);
  constexpr size_t kShare = HTTPServer::kMaxHeldRefusedConnectionsPerAddress;
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(answered(kStranger)) << i;
  std::vector<std::unique_ptr<Client>> refused;
  for (size_t i = 0; i < kShare; ++i) {
    refused.push_back(std::make_unique<Client>(kStranger, port));
    refused.back()->send(missing(1));
    ASSERT_TRUE(heldUnanswered(*refused.back(), i + 1)) << i;
  }
  EXPECT_EQ(logged("Addresses kept out: 1; the kernel refused them ("), 1u);

  ASSERT_TRUE(none.restore());
  loop->advance(HTTPServer::kKeptOutFilterRetry);
  EXPECT_EQ(server->numberOfHeldConnections(), kShare);  // after the retry, on the listening thread
  EXPECT_EQ(logged("Addresses kept out: 1; the kernel took them"), 1u);
  test::OneProcessor oneProcessor;
  test::ConnectionAttempt keptOut(kStranger, "127.0.0.1", port);
  EXPECT_TRUE(answered(kTelevision));
  EXPECT_TRUE(keptOut.unanswered());
  EXPECT_EQ(logged("Addresses kept out: 1; the kernel refused them"), 1u);
}

// This computer has no rate at its LAN address either: a peer that connects
// from the very address it reaches us at is this computer, since no other
// host can send from it; a stranger that reaches that address keeps its rate.
TEST_F(HttpServerPeerTest, ThisComputerAtItsLanAddressHasNoConnectionRate) {
  constexpr int kBurst = int(HTTPServer::kConnectionBurstPerAddress);
  for (int i = 0; i < kBurst + 10; ++i) ASSERT_TRUE(answered(kThisComputer, kThisComputer)) << i;
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(answered(kStranger, kThisComputer)) << i;
  Client refused(kStranger, port, kThisComputer);
  ASSERT_TRUE(refused.connected());
  refused.send(missing(1));
  EXPECT_TRUE(heldUnanswered(refused, 1));
}

// A peer that resets its connection before the server takes it is still
// known by its address, which the accept gave: the socket no longer has it.
TEST_F(HttpServerPeerTest, AConnectionResetBeforeItIsTakenKeepsItsPeersAddress) {
  closeGate();
  Client holder("127.0.0.1", port);
  ASSERT_TRUE(holder.connected());
  ASSERT_TRUE(awaitGateReached());
  Client resetting(kStranger, port);
  ASSERT_TRUE(resetting.connected());
  resetting.reset();
  openGate();
  // Only the reset connection of this server ends.
  auto ended = [&]() -> const std::string* {
    for (const auto& [endedOn, address] : PeerConnection::endedPeers)
      if (endedOn == server.get()) return &address;
    return nullptr;
  };
  std::unique_lock lock(PeerConnection::mutex);
  ASSERT_TRUE(PeerConnection::ended.wait_for(lock, 20s, [&] { return ended() != nullptr; }));
  EXPECT_EQ(*ended(), kStranger);
}

// Strangers that find the server full close others' connections for room
// only within the budget they share, from however many addresses they come;
// past it they are refused at the accept, while the television and this
// computer still make room. The budget comes back at its rate.
TEST_F(HttpServerPeerTest, StrangersCloseConnectionsForRoomOnlyWithinTheirSharedBudget) {
  startServer(2);
  std::vector<std::unique_ptr<Client>> held;
  auto keep = [&](const char* source) {
    held.push_back(std::make_unique<Client>(source, port));
    held.back()->send(present(1));
    return held.back()->awaitAnswers(1) && awaitNewestIdle();
  };
  ASSERT_TRUE(keep(kStranger));
  ASSERT_TRUE(keep(kOtherStranger));
  // Each newcomer closes the connection idle longest.
  for (int i = 0; i < int(HTTPServer::kStrangerEvictionBurst); ++i)
    ASSERT_TRUE(keep(i % 2 ? kStranger : kOtherStranger)) << i;
  std::vector<std::unique_ptr<Client>> refused;
  auto refusedAtTheAccept = [&](const char* source) {
    refused.push_back(std::make_unique<Client>(source, port));
    refused.back()->send(missing(1));
    return heldUnanswered(*refused.back(), refused.size());
  };
  EXPECT_TRUE(refusedAtTheAccept(kThirdStranger));
  EXPECT_TRUE(keep(kTelevision));
  EXPECT_TRUE(keep("127.0.0.1"));
  EXPECT_TRUE(refusedAtTheAccept(kStranger));

  loop->advance(std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(1.0 / HTTPServer::kStrangerEvictionsPerSecond)));
  EXPECT_TRUE(keep(kThirdStranger));
  EXPECT_TRUE(refusedAtTheAccept(kThirdStranger));
}
