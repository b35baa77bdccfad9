#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPDataResponse.h"
#include "platform/http/HTTPServer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using testing::ElementsAre;

namespace {

std::string pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

// A response that has nothing until a test thread hands it bytes.
class PushedResponse : public HTTPResponse {
 public:
  explicit PushedResponse(bool chunked, bool held = false) : chunked_(chunked), held_(held) {}
  uint64_t contentLength() override { return kUnknownLength; }
  uint64_t offset() override { return 0; }
  void setOffset(uint64_t) override {}
  std::optional<Data> readDataOfLength(uint64_t) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    asked_.notify_all();
    if (queued_.empty()) return std::nullopt;
    Data out(queued_.begin(), queued_.end());
    queued_.clear();
    return out;
  }
  bool isDone() override {
    std::lock_guard lock(mutex_);
    return finished_ && queued_.empty();
  }
  bool isChunked() override { return chunked_; }
  bool delayResponeHeaders() override { return held_; }
  void connectionDidClose() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    asked_.notify_all();
  }

  void push(std::shared_ptr<HTTPConnection> connection, const std::string& bytes, bool finish) {
    {
      std::lock_guard lock(mutex_);
      queued_ += bytes;
      finished_ = finish;
    }
    connection->responseHasAvailableData(this);
  }
  // True once the connection asked `count` times; false when it closed first.
  bool waitForRead(int count) {
    std::unique_lock lock(mutex_);
    asked_.wait(lock, [&] { return reads_ >= count || closed_; });
    return reads_ >= count;
  }
  void waitForClose() {
    std::unique_lock lock(mutex_);
    asked_.wait(lock, [&] { return closed_; });
  }

 private:
  const bool chunked_, held_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::string queued_;
  bool finished_ = false;
  bool closed_ = false;
  int reads_ = 0;
};

class TestConnection : public HTTPConnection {
 public:
  using HTTPConnection::HTTPConnection;
  static inline std::mutex mutex;
  static inline std::shared_ptr<PushedResponse> pushed;
  static inline std::shared_ptr<HTTPConnection> pushedConnection;
  static inline std::condition_variable ready;
  static inline std::weak_ptr<HTTPConnection> lastConnection;
  static inline int pushedCount = 0;

 protected:
  std::shared_ptr<HTTPResponse> httpResponseForMethod(const std::string& method,
                                                      const std::string& uri) override {
    {
      std::lock_guard lock(mutex);
      lastConnection = weak_from_this();
    }
    if (uri == "/data") return std::make_shared<HTTPDataResponse>(toData(pattern(1000)));
    if (uri == "/unknown-length") return std::make_shared<Unknown>(pattern(100));
    if (uri == "/pushed" || uri == "/pushed-chunked" || uri == "/held") {
      auto response = std::make_shared<PushedResponse>(uri == "/pushed-chunked", uri == "/held");
      std::lock_guard lock(mutex);
      pushed = response;
      pushedConnection = shared_from_this();
      ++pushedCount;
      ready.notify_all();
      return response;
    }
    return HTTPConnection::httpResponseForMethod(method, uri);
  }

 private:
  static Data toData(const std::string& text) { return Data(text.begin(), text.end()); }
  struct Unknown : HTTPDataResponse {
    explicit Unknown(const std::string& text) : HTTPDataResponse(toData(text)) {}
    uint64_t contentLength() override { return kUnknownLength; }
  };
};

class HttpServerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root.path() / "media");
    std::ofstream(root.path() / "media" / "movie.mp4") << pattern(5000);
    std::filesystem::create_directories(root.path() / "media" / "folder");
    std::ofstream(root.path() / "media" / "folder" / "index.html") << "<html></html>";
    std::ofstream(root.path() / "secret.txt") << "secret";
    std::filesystem::create_symlink(root.path() / "secret.txt", root.path() / "media" / "link.txt");
    server = std::make_shared<HTTPServer>();
    server->setInterface("127.0.0.1");
    server->setDocumentRoot(root.path() / "media");
    server->setConnectionFactory(
        [](HTTPConfig config) { return std::make_shared<TestConnection>(std::move(config)); });
    std::error_code error;
    ASSERT_TRUE(server->start(0, error)) << error.message();
    port = server->listeningPort();
  }
  void TearDown() override {
    server->stop();
    std::lock_guard lock(TestConnection::mutex);
    TestConnection::pushed.reset();
    TestConnection::pushedConnection.reset();
  }

  std::pair<std::shared_ptr<PushedResponse>, std::shared_ptr<HTTPConnection>> waitForPushed() {
    std::unique_lock lock(TestConnection::mutex);
    TestConnection::ready.wait(lock, [] { return TestConnection::pushed != nullptr; });
    return {TestConnection::pushed, TestConnection::pushedConnection};
  }

  test::TempDir root;
  std::shared_ptr<HTTPServer> server;
  uint16_t port = 0;
};

std::string get(const std::string& target, const std::string& extra = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
}

TEST_F(HttpServerTest, ServesWholeBodyWithLengthAndCrossOrigin) {
  const auto response = test::rawExchange(port, get("/data"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Length"), "1000");
  EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
  EXPECT_TRUE(response.header("Date").has_value());
  EXPECT_EQ(response.body, pattern(1000));
}

struct RangeCase {
  std::string range;
  int status;
  std::string contentRange;
  size_t first, length;
};

TEST_F(HttpServerTest, SingleRangesReturnTheRightBytes) {
  const std::vector<RangeCase> cases = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
      {"bytes=500-5000", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const auto response = test::rawExchange(port, get("/data", "Range: " + c.range + "\r\n"));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Content-Range"), c.contentRange);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(c.length));
    EXPECT_EQ(response.body, pattern(1000).substr(c.first, c.length));
  }
}

TEST_F(HttpServerTest, MultipleRangesAreSentAsMultipartByteranges) {
  const auto response = test::rawExchange(port, get("/data", "Range: bytes=0-9, 100-104, -3\r\n"));
  ASSERT_EQ(response.status, 206);
  const auto type = response.header("Content-Type").value_or("");
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string body = pattern(1000);
  const std::string expected =
      "\r\n--" + boundary + "\r\nContent-Range: bytes 0-9/1000\r\n\r\n" + body.substr(0, 10) + "\r\n--" +
      boundary + "\r\nContent-Range: bytes 100-104/1000\r\n\r\n" + body.substr(100, 5) + "\r\n--" + boundary +
      "\r\nContent-Range: bytes 997-999/1000\r\n\r\n" + body.substr(997, 3) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(response.body, expected);
  EXPECT_EQ(response.header("Content-Length"), std::to_string(expected.size()));
}

TEST_F(HttpServerTest, OverlappingRangesAreCoalesced) {
  struct Case {
    std::string range, contentRange;
  };
  const std::vector<Case> cases = {
      {"bytes=0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-999,0-"
       "999",
       "bytes 0-999/1000"},
      {"bytes=10-19, 15-29", "bytes 10-29/1000"},
      {"bytes=20-29, 10-19", "bytes 10-29/1000"},  // adjacent
      {"bytes=-100, 850-", "bytes 850-999/1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const auto response = test::rawExchange(port, get("/data", "Range: " + c.range + "\r\n"));
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.header("Content-Range"), c.contentRange);
    EXPECT_LE(response.body.size(), 1000u);
  }
}

TEST_F(HttpServerTest, RangeEdgeCases) {
  struct Case {
    std::string target, range;
    int status;
    std::optional<std::string> contentRange;
  };
  const std::vector<Case> cases = {
      {"/data", "bytes=2000-3000", 416, "bytes */1000"},
      {"/data", "bytes=abc", 200, std::nullopt},            // malformed: the whole body
      {"/data", "items=0-5", 200, std::nullopt},            // another unit
      {"/data", "bytes=5-1", 200, std::nullopt},            // reversed
      {"/unknown-length", "bytes=0-9", 200, std::nullopt},  // no length: plain 200
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.range);
    const auto response = test::rawExchange(port, get(c.target, "Range: " + c.range + "\r\n"));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Content-Range"), c.contentRange);
  }
  EXPECT_EQ(test::rawExchange(port, get("/unknown-length", "Range: bytes=0-9\r\n")).body, pattern(100));
}

TEST_F(HttpServerTest, HeadSendsTheHeadersAlone) {
  test::RawHttpConnection connection(port);
  ASSERT_TRUE(connection.send("HEAD /data HTTP/1.1\r\nHost: x\r\n\r\n" + get("/data")));
  const std::string all = connection.readAll();
  const auto head = test::parseRawResponse(all);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "1000");
  // The second answer follows the first head at once: HEAD had no body.
  const auto next = test::parseRawResponse(head.body);
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, pattern(1000));
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  test::RawHttpConnection connection(port);
  ASSERT_TRUE(connection.send("GET /data HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto first = connection.readResponse();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, pattern(1000));
  ASSERT_TRUE(connection.send("GET /data HTTP/1.1\r\nHost: x\r\nRange: bytes=1-2\r\n\r\n"));
  const auto second = connection.readResponse();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 206);
  EXPECT_EQ(second->body, pattern(1000).substr(1, 2));
}

TEST_F(HttpServerTest, BadRequestsGetTheirStatus) {
  struct Case {
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"POST /data HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", 405},
      {"PUT /data HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
      {"DELETE /data HTTP/1.1\r\nConnection: close\r\n\r\n", 405},
      {"GET /data HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"GET /data HTTP/0.9\r\nHost: x\r\n\r\n", 505},
      {"G(T /data HTTP/1.1\r\n\r\n", 400},
      {"GET /da ta HTTP/1.1\r\n\r\n", 400},
      {"GET /data HTTP/1.1\r\nBroken header line\r\n\r\n", 400},
      {"GET /data HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 400},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 400},
      {"GET /missing.mp4 HTTP/1.1\r\nConnection: close\r\n\r\n", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    const auto response = test::rawExchange(port, c.request);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 405) {
      EXPECT_EQ(response.header("Allow"), "GET, HEAD");
    }
  }
  // The server still serves after all that.
  EXPECT_EQ(test::rawExchange(port, get("/data")).status, 200);
}

TEST_F(HttpServerTest, FilesComeOnlyFromBelowTheDocumentRoot) {
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {"/movie.mp4", 200},
      {"/folder/", 200},
      {"/folder", 200},
      {"/mov%69e.mp4", 200},
      {"/../secret.txt", 404},
      {"/../../../../etc/passwd", 404},
      {"/%2e%2e/secret.txt", 404},
      {"/%2e%2e%2fsecret.txt", 404},
      {"/folder/../../secret.txt", 404},
      {"/link.txt", 404},  // a symbolic link that leaves the root
      {"/movie.mp4%00.txt", 404},
      {"/bad%zzescape", 404},
      {"/nothing-here", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(test::rawExchange(port, get(c.target)).status, c.status);
  }
  EXPECT_EQ(test::rawExchange(port, get("/movie.mp4")).body, pattern(5000));
}

TEST_F(HttpServerTest, APullWaitsForTheResponsesWakeUp) {
  test::RawHttpConnection client(port);
  ASSERT_TRUE(client.send(get("/pushed")));
  auto [response, connection] = waitForPushed();
  response->waitForRead(1);
  std::thread producer([response = response, connection = connection] {
    response->push(connection, "first ", false);
    response->waitForRead(3);
    response->push(connection, "second", true);
  });
  const auto reply = test::parseRawResponse(client.readAll());
  producer.join();
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.header("Content-Length").has_value());
  EXPECT_EQ(reply.body, "first second");
}

TEST_F(HttpServerTest, AHalfClosedClientStillReceivesItsResponse) {
  test::RawHttpConnection client(port);
  ASSERT_TRUE(client.send(get("/pushed")));
  client.shutdownWrite();
  auto [response, connection] = waitForPushed();
  response->waitForRead(1);
  response->push(connection, "after the half-close", true);
  EXPECT_EQ(test::parseRawResponse(client.readAll()).body, "after the half-close");
}

TEST_F(HttpServerTest, ChunkedResponsesUseChunkedCoding) {
  test::RawHttpConnection client(port);
  ASSERT_TRUE(client.send(get("/pushed-chunked")));
  auto [response, connection] = waitForPushed();
  response->push(connection, "abc", false);
  response->waitForRead(2);
  response->push(connection, std::string(70000, 'z'), true);
  const auto reply = test::parseRawResponse(client.readAll());
  EXPECT_EQ(reply.header("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(reply.header("Access-Control-Allow-Origin").has_value());
  EXPECT_EQ(test::dechunk(reply.body), "abc" + std::string(70000, 'z'));
}

TEST_F(HttpServerTest, HeldHeadersWaitForTheFirstWakeUp) {
  test::RawHttpConnection client(port);
  ASSERT_TRUE(client.send(get("/held")));
  auto [response, connection] = waitForPushed();
  response->push(connection, "late", true);
  const auto reply = test::parseRawResponse(client.readAll());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "late");
}

TEST_F(HttpServerTest, AClosingClientTellsTheResponse) {
  {
    test::RawHttpConnection client(port);
    ASSERT_TRUE(client.send(get("/pushed")));
    waitForPushed().first->waitForRead(1);
  }
  auto [response, connection] = waitForPushed();
  // A write after the peer went away fails and ends the connection.
  for (int i = 0;; ++i) {
    response->push(connection, std::string(100000, 'x'), false);
    if (!response->waitForRead(i + 2)) break;
  }
  response->waitForClose();
}

TEST_F(HttpServerTest, TheConnectionCapRefusesExtraConnections) {
  server->stop();
  server = std::make_shared<HTTPServer>();
  server->setInterface("127.0.0.1");
  server->setMaxConnections(1);
  server->setConnectionFactory(
      [](HTTPConfig config) { return std::make_shared<TestConnection>(std::move(config)); });
  std::error_code error;
  ASSERT_TRUE(server->start(0, error));
  test::RawHttpConnection first(server->listeningPort());
  ASSERT_TRUE(first.send("GET /pushed HTTP/1.1\r\n\r\n"));
  waitForPushed();
  test::RawHttpConnection second(server->listeningPort());
  second.send(get("/data"));
  EXPECT_TRUE(second.peerClosed());
}

// A peer that floods the server over its limit is logged once per episode,
// with the count of the previous one, while another client is served.
TEST_F(HttpServerTest, RefusedConnectionsAreLoggedOnceAnEpisode) {
  test::FakeMainLoop loop;
  server->stop();
  server = std::make_shared<HTTPServer>();
  server->setInterface("127.0.0.1");
  server->setMaxConnectionsPerAddress(1);
  server->setConnectionFactory(
      [](HTTPConfig config) { return std::make_shared<TestConnection>(std::move(config)); });
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> refusals;
  };
  auto lines = std::make_shared<Lines>();  // the server may log after the test body
  server->setLogger([lines](const std::string& line) {
    std::lock_guard lock(lines->mutex);
    if (line.rfind("Refusing a connection", 0) == 0) lines->refusals.push_back(line);
  });
  std::error_code error;
  ASSERT_TRUE(server->start(0, error));
  test::RawHttpConnection held(server->listeningPort(), "127.0.0.2");
  ASSERT_TRUE(held.send("GET /pushed HTTP/1.1\r\n\r\n"));
  waitForPushed();
  const auto flood = [&](int count) {
    for (int i = 0; i < count; ++i) {
      test::RawHttpConnection extra(server->listeningPort(), "127.0.0.2");
      extra.send(get("/data"));
      ASSERT_TRUE(extra.peerClosed());
    }
  };
  flood(20);
  test::RawHttpConnection other(server->listeningPort());
  ASSERT_TRUE(other.send(get("/data")));
  EXPECT_EQ(test::parseRawResponse(other.readAll()).status, 200);
  loop.advance(RefusalLog::kQuietPeriod - std::chrono::seconds(1));
  flood(5);  // the same episode
  loop.advance(RefusalLog::kQuietPeriod);
  flood(3);
  std::lock_guard lock(lines->mutex);
  EXPECT_THAT(lines->refusals, ElementsAre("Refusing a connection: 127.0.0.2 holds 1 connections already",
                                           "Refusing a connection: 127.0.0.2 holds 1 connections already (25 "
                                           "connections refused in the previous episode)"));
}

// Eight addresses of the local network that are no television, each
// holding as many connections as one address may.
const std::vector<std::string> kAttackers = {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13",
                                             "127.0.0.14", "127.0.0.15", "127.0.0.16", "127.0.0.17"};

// Waits (bounded) until the server holds that many connections.
bool waitForConnections(const HTTPServer& server, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.numberOfHTTPConnections() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits (bounded) until the server holds that many connections, each idle:
// a response its client has read has ended on the server's side too.
bool waitForIdleConnections(const HTTPServer& server, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto live = server.liveConnections();
    if (live.size() == count &&
        std::all_of(live.begin(), live.end(), [](const auto& connection) { return connection->isIdle(); }))
      return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Opens every place the attackers may hold; `opening` is what each sends
// first (and whether it reads a response to it). Each one that reads its
// response is idle on the server's side before the next one opens, so they
// have been idle the longer the earlier they opened.
std::vector<std::unique_ptr<test::RawHttpConnection>> occupy(const HTTPServer& server,
                                                             const std::string& opening, bool readsAnswer) {
  std::vector<std::unique_ptr<test::RawHttpConnection>> held;
  for (const auto& address : kAttackers)
    for (size_t i = 0; i < HTTPServer::kDefaultMaxConnectionsPerAddress; ++i) {
      held.push_back(std::make_unique<test::RawHttpConnection>(server.listeningPort(), address));
      EXPECT_TRUE(held.back()->send(opening));
      if (readsAnswer) {
        EXPECT_EQ(held.back()->readResponse()->status, 200);
        EXPECT_TRUE(waitForIdleConnections(server, held.size()));
      }
    }
  return held;
}

// Idle keep-alive connections and trickled request heads from many
// addresses fill the server; a newcomer still gets in, in place of the
// longest-idle connection.
TEST_F(HttpServerTest, IdleConnectionsOfManyAddressesMakeRoomForANewcomer) {
  const struct {
    const char* name;
    std::string opening;
    bool readsAnswer;
  } attacks[] = {{"idle keep-alive", "GET /data HTTP/1.1\r\nHost: tv\r\n\r\n", true},
                 {"slowloris", "GET /data HTTP/1.1\r\nHost: tv\r\nX-Slow: a", false}};
  for (const auto& attack : attacks) {
    auto held = occupy(*server, attack.opening, attack.readsAnswer);
    ASSERT_TRUE(waitForConnections(*server, HTTPServer::kDefaultMaxConnections)) << attack.name;
    if (!attack.readsAnswer)
      for (auto& connection : held) connection->send("a");  // the trickle goes on
    const auto response = test::rawExchange(port, get("/data"));
    EXPECT_EQ(response.status, 200) << attack.name;
    EXPECT_EQ(response.body, pattern(1000)) << attack.name;
    EXPECT_TRUE(held.front()->peerClosed()) << attack.name << ": the longest-idle one made room";
    held.clear();
    ASSERT_TRUE(waitForConnections(*server, 0)) << attack.name;
  }
}

// Connections busy with responses that never end fill the server: another
// newcomer is refused, but the preferred address (the television) takes the
// place of another address's connection.
TEST_F(HttpServerTest, APreferredAddressGetsInWhenEveryConnectionIsBusy) {
  server->stop();
  server = std::make_shared<HTTPServer>();
  server->setInterface("127.0.0.1");
  server->setPreferredAddresses([] { return std::vector<std::string>{"127.0.0.2"}; });
  server->setConnectionFactory(
      [](HTTPConfig config) { return std::make_shared<TestConnection>(std::move(config)); });
  std::error_code error;
  ASSERT_TRUE(server->start(0, error));
  {
    std::lock_guard lock(TestConnection::mutex);
    TestConnection::pushedCount = 0;
  }
  auto held = occupy(*server, "GET /pushed HTTP/1.1\r\nHost: tv\r\n\r\n", false);
  {
    // Every one of them is busy with its response.
    std::unique_lock lock(TestConnection::mutex);
    ASSERT_TRUE(TestConnection::ready.wait_for(lock, std::chrono::seconds(10), [] {
      return TestConnection::pushedCount == int(HTTPServer::kDefaultMaxConnections);
    }));
  }
  test::RawHttpConnection stranger(server->listeningPort(), "127.0.0.3");
  stranger.send(get("/data"));
  EXPECT_TRUE(stranger.peerClosed());
  test::RawHttpConnection television(server->listeningPort(), "127.0.0.2");
  ASSERT_TRUE(television.send(get("/data")));
  const auto response = test::parseRawResponse(television.readAll());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, pattern(1000));
}

TEST_F(HttpServerTest, AnOccupiedPortFailsToStart) {
  HTTPServer other;
  other.setInterface("127.0.0.1");
  std::error_code error;
  EXPECT_FALSE(other.start(port, error));
  EXPECT_EQ(error, std::errc::address_in_use);
}

}  // namespace

namespace {

// A fake clock that counts what is scheduled on it and how often it is read,
// so that a test sees a deadline being armed again even when it keeps its
// timer or falls on the same instant.
class CountingClock final : public Clock {
 public:
  TimePoint now() const override {
    ++readings_;
    return fake_.now();
  }
  uint64_t scheduleAt(TimePoint deadline, std::function<void()> fire) override {
    ++scheduled_;
    return fake_.scheduleAt(deadline, std::move(fire));
  }
  void unschedule(TimePoint deadline, uint64_t entry) override { fake_.unschedule(deadline, entry); }
  void advance(Duration by) { fake_.advance(by); }
  uint64_t readings() const { return readings_; }
  // Wait (bounded) until something was scheduled, or until the clock was read more than `count` times.
  bool waitForSchedule() const {
    return waitFor([&] { return scheduled_ > 0; });
  }
  bool waitForReadingsBeyond(uint64_t count) const {
    return waitFor([&] { return readings_ > count; });
  }

 private:
  template <class Condition>
  static bool waitFor(Condition condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
  }
  FakeClock fake_;
  std::atomic<uint64_t> scheduled_{0};
  mutable std::atomic<uint64_t> readings_{0};
};

TEST_F(HttpServerTest, ANewConnectionThatSendsNoWholeHeadInTimeIsClosed) {
  for (const std::string sent : {"", "GET /da", "G"}) {
    SCOPED_TRACE(sent);
    test::FakeMainLoop loop;  // the main queue; its clock is replaced below and put back after
    auto clock = std::make_shared<CountingClock>();
    setCurrentClock(clock);
    test::RawHttpConnection connection(port);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(clock->waitForSchedule());
    if (!sent.empty()) {
      // The first byte of a head arms the deadline again; the clock moves
      // only once the server has seen it.
      const uint64_t read = clock->readings();
      ASSERT_TRUE(connection.send(sent));
      ASSERT_TRUE(clock->waitForReadingsBeyond(read));
    }
    clock->advance(HTTPConnection::kRequestHeadTimeout / 2);
    if (!sent.empty()) connection.send("E");  // trickling
    clock->advance(HTTPConnection::kRequestHeadTimeout / 2);
    EXPECT_TRUE(connection.peerClosed());
  }
}

TEST_F(HttpServerTest, AnIdleKeepAliveConnectionIsClosedAfterItsTimeOut) {
  test::FakeMainLoop loop;
  test::RawHttpConnection connection(port);
  ASSERT_TRUE(connection.send("GET /data HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(connection.readResponse());
  std::shared_ptr<HTTPConnection> serverSide;
  {
    std::lock_guard lock(TestConnection::mutex);
    serverSide = TestConnection::lastConnection.lock();
  }
  ASSERT_TRUE(serverSide);
  // Twice: the last write's completion is queued before the second round.
  serverSide->queue().sync([] {});
  serverSide->queue().sync([] {});
  loop.advance(HTTPConnection::kRequestHeadTimeout + std::chrono::seconds(1));
  serverSide->queue().sync([] {});
  EXPECT_EQ(server->numberOfHTTPConnections(), 1u);  // idle, but within the keep-alive time
  loop.advance(HTTPConnection::kKeepAliveTimeout);
  EXPECT_TRUE(connection.peerClosed());
}

TEST_F(HttpServerTest, AStreamingResponseIsNotAnIdleConnection) {
  test::FakeMainLoop loop;
  test::RawHttpConnection connection(port);
  ASSERT_TRUE(connection.send("GET /pushed-chunked HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto [response, serverSide] = waitForPushed();
  response->push(serverSide, "abc", false);
  ASSERT_TRUE(response->waitForRead(2));
  loop.advance(HTTPConnection::kKeepAliveTimeout * 3);
  serverSide->queue().sync([] {});
  EXPECT_EQ(server->numberOfHTTPConnections(), 1u);
  response->push(serverSide, "def", true);
  const std::string all = connection.readAll();
  EXPECT_NE(all.find("def"), std::string::npos);
}

}  // namespace
