#include "platform/net/TcpClientConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "tests/platform/RecordingClient.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreePorts.h"

using namespace crvn;

namespace {

constexpr int kPeerWaitMs = 10000;

bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, kPeerWaitMs) == 1;
}

// The server side of one accepted connection; every wait gives up after ten
// seconds so that a broken client fails a test instead of hanging it.
class PeerSocket {
 public:
  explicit PeerSocket(int fd) : fd_(fd) {}
  ~PeerSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  PeerSocket(const PeerSocket&) = delete;
  PeerSocket& operator=(const PeerSocket&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return false;
      sent += size_t(count);
    }
    return true;
  }
  // Exactly n bytes, or fewer when the client closes or stays silent.
  std::string readBytes(size_t n) {
    std::string bytes;
    char buffer[16384];
    while (bytes.size() < n && readable(fd_)) {
      const ssize_t count = ::recv(fd_, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
      if (count <= 0) break;
      bytes.append(buffer, size_t(count));
    }
    return bytes;
  }
  // True once the client has closed its side (a read returns end of stream).
  bool clientClosed() {
    char byte;
    return readable(fd_) && ::recv(fd_, &byte, 1, 0) == 0;
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset instead of an orderly end.
  void reset() {
    linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
  }

 private:
  int fd_;
};

// A listening socket on 127.0.0.1 with the given backlog.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 8) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
          ::listen(fd_, backlog) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  std::unique_ptr<PeerSocket> accept() {
    return std::make_unique<PeerSocket>(readable(fd_) ? ::accept(fd_, nullptr, nullptr) : -1);
  }
  // Connections the kernel has completed and that wait to be accepted.
  uint32_t waiting() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    return info.tcpi_unacked;
  }

 private:
  int fd_;
  bool ok_ = false;
  uint16_t port_ = 0;
};

using Client = test::RecordingClient<TcpClientConnection>;

// Opens the client to the listener and accepts the connection there.
std::unique_ptr<PeerSocket> openAndAccept(Client& client, LoopbackListener& listener) {
  client.open("127.0.0.1", listener.port());
  if (!client.waitUntil([&] { return client.opened; })) return std::make_unique<PeerSocket>(-1);
  return listener.accept();
}

std::string pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(seed + i % 61);
  return bytes;
}

}  // namespace

TEST(TcpClientConnectionTest, WritesInOrderAndReadsEverythingALoopbackServerSends) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  Client client;
  // Written before the connection is open: they wait and go out first.
  client.write("action/pause\n");
  auto peer = openAndAccept(client, listener);
  ASSERT_TRUE(peer->ok());

  const std::string large = pattern(3 * 256 * 1024, 'A');
  client.write("action/seek 120\n");
  client.write(large);
  client.write("GET position\n");
  const std::string expected = "action/pause\naction/seek 120\n" + large + "GET position\n";
  EXPECT_EQ(peer->readBytes(expected.size()), expected);

  const std::string status = "{\"status\":\"playing\"}\n" + pattern(200 * 1024, 'a');
  ASSERT_TRUE(peer->send(status));
  ASSERT_TRUE(client.waitUntil([&] { return client.received.size() >= status.size(); }));
  EXPECT_EQ(client.read(client.received), status);
  EXPECT_TRUE(client.read(client.errors).empty());
}

TEST(TcpClientConnectionTest, AConnectionThatCannotBeMadeReportsAnError) {
  const uint16_t unused = test::freePortRange(1);
  struct Case {
    std::string host;
    uint16_t port;
    std::string error;  // empty: any error but a time-out
  };
  const Case cases[] = {
      {"127.0.0.1", unused, ""},  // refused: nothing listens
      {"roku.local", 8085, "invalid address"},
      {"127.0.0.1", 0, "invalid address"},
      {"", 8085, "invalid address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
    test::FakeMainLoop loop;  // no time passes: only the failure can end it
    Client client;
    client.open(c.host, c.port);
    ASSERT_TRUE(client.waitUntil([&] { return !client.errors.empty(); }));
    const auto errors = client.read(client.errors);
    ASSERT_EQ(errors.size(), 1u);
    if (c.error.empty())
      EXPECT_NE(errors[0], "connection timed out");
    else
      EXPECT_EQ(errors[0], c.error);
    EXPECT_FALSE(client.read(client.opened));
  }
}

TEST(TcpClientConnectionTest, AConnectThatGetsNoAnswerTimesOutOnTheClock) {
  test::FakeMainLoop loop;
  // A listener whose one-place queue is taken: the kernel drops further
  // connection requests, so the connect waits for an answer that never comes.
  LoopbackListener listener(0);
  ASSERT_TRUE(listener.ok());
  Client filler;
  filler.open("127.0.0.1", listener.port());
  ASSERT_TRUE(filler.waitUntil([&] { return filler.opened; }));
  for (int i = 0; i < 1000 && listener.waiting() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(listener.waiting(), 1u);

  Client client;
  client.open("127.0.0.1", listener.port(), std::chrono::seconds(30));
  loop.advance(std::chrono::seconds(30) - std::chrono::milliseconds(1));
  client.queue->sync([] {});
  EXPECT_TRUE(client.read(client.errors).empty());
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(client.waitUntil([&] { return !client.errors.empty(); }));
  EXPECT_EQ(client.read(client.errors), std::vector<std::string>{"connection timed out"});
  EXPECT_FALSE(client.read(client.opened));
}

TEST(TcpClientConnectionTest, CloseDuringAReadRunsNoCallbackAndReleasesTheConnection) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  Client client;
  auto peer = openAndAccept(client, listener);
  ASSERT_TRUE(peer->ok());

  std::weak_ptr<TcpClientConnection> weak = client.connection;
  client.queue->sync([&] {
    client.connection->close();
    client.connection->write("after close\n");
  });
  EXPECT_TRUE(peer->clientClosed());
  peer->send("{\"status\":\"paused\"}\n");
  peer->close();
  client.queue->sync([&] { client.connection.reset(); });
  client.queue->sync([] {});
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(client.read(client.received), "");
  EXPECT_FALSE(client.read(client.ended));
  EXPECT_TRUE(client.read(client.errors).empty());
}

TEST(TcpClientConnectionTest, APeerThatClosesMidStreamEndsOrFailsTheConnection) {
  struct Case {
    const char* name;
    bool reset;
  };
  for (const Case c : {Case{"orderly close", false}, Case{"reset", true}}) {
    SCOPED_TRACE(c.name);
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    Client client;
    auto peer = openAndAccept(client, listener);
    ASSERT_TRUE(peer->ok());

    // A status line cut in two, then the peer goes away.
    const std::string half = "{\"status\":\"play";
    ASSERT_TRUE(peer->send(half));
    ASSERT_TRUE(client.waitUntil([&] { return client.received == half; }));
    if (c.reset)
      peer->reset();
    else
      peer->close();
    ASSERT_TRUE(client.waitUntil([&] { return client.ended || !client.errors.empty(); }));
    client.queue->sync([] {});
    EXPECT_EQ(client.read(client.ended), !c.reset);
    EXPECT_EQ(client.read(client.errors).size(), c.reset ? 1u : 0u);
    EXPECT_EQ(client.read(client.received), half);
    bool open = true;
    client.queue->sync([&] {
      open = client.connection->isOpen();
      client.connection->write("action/stop\n");  // dropped: the connection is over
    });
    EXPECT_FALSE(open);
    client.queue->sync([] {});
    EXPECT_EQ(client.read(client.errors).size(), c.reset ? 1u : 0u);
  }
}
