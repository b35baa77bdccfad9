#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/net/RelaySockets.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/HttpRecorder.h"

using namespace crvn;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Pair;

namespace {

size_t countHeaders(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  return size_t(std::count_if(headers.begin(), headers.end(), [&](const auto& header) {
    return std::equal(name.begin(), name.end(), header.first.begin(), header.first.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  }));
}

bool hasExactHeader(const test::RecordedRequest& request, const std::string& name, const std::string& value) {
  return std::find(request.headers.begin(), request.headers.end(), std::pair(name, value)) !=
         request.headers.end();
}

// A peer on 127.0.0.1 that accepts connections, reads the request head and
// writes a canned reply before closing; with an empty reply it stays silent.
class CannedServer {
 public:
  explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~CannedServer() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);  // ends the accept
    if (thread_.joinable()) thread_.join();
    for (int held : held_) close(held);
    if (fd_ >= 0) close(fd_);
  }

  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    for (;;) {
      const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      if (reply_.empty()) {
        held_.push_back(connection);
        continue;
      }
      readHead(connection);
      for (size_t sent = 0; sent < reply_.size();) {
        const ssize_t n = send(connection, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      close(connection);
    }
  }

  static void readHead(int connection) {
    std::string head;
    char buffer[4096];
    pollfd ready{connection, POLLIN, 0};
    while (head.find("\r\n\r\n") == std::string::npos && poll(&ready, 1, 10'000) == 1) {
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, size_t(n));
    }
  }

  std::string reply_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::vector<int> held_;
};

// Collects async completions: how many times each request's completion ran
// and on which thread. A fake main queue owned by the test's thread stands
// for the main queue meanwhile.
class Completions {
 public:
  std::function<void(HttpResponse)> slot(int id) {
    return [this, id](HttpResponse response) {
      std::lock_guard lock(mutex_);
      ++calls_[id];
      responses_[id] = std::move(response);
      threads_.push_back(std::this_thread::get_id());
      onMain_ = onMain_ || mainQueue().isCurrent();
      changed_.notify_all();
    };
  }

  bool waitForTotal(size_t total) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return threads_.size() >= total; });
  }

  std::map<int, int> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  HttpResponse response(int id) {
    std::lock_guard lock(mutex_);
    return responses_[id];
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  bool ranOnMain() {
    std::lock_guard lock(mutex_);
    return onMain_;
  }

 private:
  test::FakeMainLoop mainLoop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, int> calls_;
  std::map<int, HttpResponse> responses_;
  std::vector<std::thread::id> threads_;
  bool onMain_ = false;
};

struct MethodCase {
  std::string method;
  bool tls;
};

std::string caseName(const testing::TestParamInfo<MethodCase>& info) {
  return info.param.method + (info.param.tls ? "OverHttps" : "OverHttp");
}

class HttpClientMethodTest : public testing::TestWithParam<MethodCase> {};

TEST_P(HttpClientMethodTest, RequestReachesThePeerAndTheAnswerComesBack) {
  const auto& c = GetParam();
  test::HttpRecorder recorder({.tls = c.tls, .body = "hello", .responseHeaders = {"X-Reply-Header: yes"}});
  ASSERT_TRUE(recorder.running()) << recorder.error();

  HttpRequest request;
  request.method = c.method;
  request.url = recorder.baseUrl() + "/path/file?x=1&y=2";
  request.caFile = recorder.caFile();
  if (c.method == "POST" || c.method == "PUT") request.body = "payload";
  const auto response = HttpClient::perform(request);

  ASSERT_TRUE(response.transportOk()) << response.error;
  EXPECT_TRUE(response.ok());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, c.method == "HEAD" ? "" : "hello");
  EXPECT_EQ(response.header("content-LENGTH"), "5");
  EXPECT_EQ(response.header("x-reply-header"), "yes");
  EXPECT_THAT(response.headers, testing::Contains(Pair("X-Reply-Header", "yes")));
  EXPECT_EQ(response.header("X-Absent"), std::nullopt);

  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, c.method);
  EXPECT_EQ(requests[0].path, "/path/file?x=1&y=2");
  EXPECT_EQ(requests[0].body, request.body);
  EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(recorder.port()));
  EXPECT_EQ(countHeaders(requests[0].headers, "Expect"), 0u);
  EXPECT_EQ(countHeaders(requests[0].headers, "Content-Type"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Methods, HttpClientMethodTest,
                         testing::Values(MethodCase{"GET", false}, MethodCase{"POST", false},
                                         MethodCase{"HEAD", false}, MethodCase{"PUT", false},
                                         MethodCase{"GET", true}, MethodCase{"POST", true},
                                         MethodCase{"HEAD", true}, MethodCase{"PUT", true}),
                         caseName);

TEST(HttpClientTest, HeadersGoOnTheWireSpelledAsGivenAndReplaceCurlsOwn) {
  test::HttpRecorder recorder;
  ASSERT_TRUE(recorder.running()) << recorder.error();
  HttpRequest request;
  request.method = "POST";
  request.url = recorder.baseUrl() + "/upload";
  request.body = std::string("\x1f\x8b\0\0binary\0\xff", 12);
  request.headers = {
      {"Content-type", "application/json"}, {"Content-length", "12"}, {"Content-encoding", "gzip"},
      {"x-lower-CASE", "Mixed Value"},      {"X-Empty", ""},          {"X-Latin1", "caf\xE9"}};
  const auto response = HttpClient::perform(request);
  ASSERT_TRUE(response.ok()) << response.error;

  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  for (const auto& [name, value] : request.headers) {
    EXPECT_TRUE(hasExactHeader(seen, name, value)) << name;
    EXPECT_EQ(countHeaders(seen.headers, name), 1u) << name;
  }
  EXPECT_EQ(countHeaders(seen.headers, "Expect"), 0u);
  EXPECT_EQ(seen.body, request.body);
}

TEST(HttpClientTest, LargeBinaryBodyArrivesIntactWithoutExpectContinue) {
  test::HttpRecorder recorder({.tls = true});
  ASSERT_TRUE(recorder.running()) << recorder.error();
  std::string body(2 * 1024 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char((i * 131) % 256);
  HttpRequest request{.method = "POST", .url = recorder.baseUrl() + "/big", .body = body};
  request.caFile = recorder.caFile();
  const auto response = HttpClient::perform(request);
  ASSERT_TRUE(response.ok()) << response.error;

  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].body == body) << "body of " << requests[0].body.size() << " bytes differs";
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(countHeaders(requests[0].headers, "Expect"), 0u);
  EXPECT_EQ(countHeaders(requests[0].headers, "Content-Type"), 0u);
}

class HttpClientStatusTest : public testing::TestWithParam<int> {};

TEST_P(HttpClientStatusTest, NonSuccessStatusIsATransportSuccessButNotOk) {
  test::HttpRecorder recorder({.status = GetParam(), .body = "why"});
  ASSERT_TRUE(recorder.running()) << recorder.error();
  const auto response = HttpClient::perform({.url = recorder.baseUrl() + "/"});
  EXPECT_TRUE(response.transportOk()) << response.error;
  EXPECT_FALSE(response.ok());
  EXPECT_EQ(response.status, GetParam());
  EXPECT_EQ(response.body, "why");
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpClientStatusTest, testing::Values(300, 302, 404, 500, 503));

TEST(HttpClientTest, HttpsWithoutTrustingThePeerFailsVerification) {
  test::HttpRecorder recorder({.tls = true});
  ASSERT_TRUE(recorder.running()) << recorder.error();
  const auto response = HttpClient::perform({.url = recorder.baseUrl() + "/"});
  EXPECT_FALSE(response.transportOk());
  EXPECT_EQ(response.status, 0);
  EXPECT_THAT(response.error, HasSubstr("certificate"));
  EXPECT_TRUE(recorder.requests().empty());
}

TEST(HttpClientTest, StoppedPeerGivesATransportErrorAndAsyncCompletesOnce) {
  test::HttpRecorder recorder;
  ASSERT_TRUE(recorder.running()) << recorder.error();
  const std::string url = recorder.baseUrl() + "/";
  recorder.stop();

  const auto response = HttpClient::perform({.url = url});
  EXPECT_FALSE(response.transportOk());
  EXPECT_FALSE(response.ok());
  EXPECT_EQ(response.status, 0);
  EXPECT_EQ(response.errorKind, HttpErrorKind::CouldNotConnect);

  // More requests than the pool has threads, so some wait in its queue.
  constexpr int kRequests = 12;
  Completions completions;
  for (int id = 0; id < kRequests; ++id) HttpClient::performAsync({.url = url}, completions.slot(id));
  ASSERT_TRUE(completions.waitForTotal(kRequests));
  // One more request through the same pool, so a late duplicate would have had time to land.
  HttpClient::performAsync({.url = url}, completions.slot(kRequests));
  ASSERT_TRUE(completions.waitForTotal(kRequests + 1));

  for (int id = 0; id <= kRequests; ++id) {
    EXPECT_EQ(completions.calls()[id], 1) << id;
    EXPECT_FALSE(completions.response(id).transportOk()) << id;
  }
  for (auto thread : completions.threads()) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_FALSE(completions.ranOnMain());
}

TEST(HttpClientTest, AsyncRequestDeliversTheAnswerOffTheCallersThread) {
  test::HttpRecorder recorder({.tls = true, .status = 201, .body = "made"});
  ASSERT_TRUE(recorder.running()) << recorder.error();
  Completions completions;
  HttpClient::performAsync(
      {.method = "POST", .url = recorder.baseUrl() + "/a", .body = "x", .caFile = recorder.caFile()},
      completions.slot(0));
  ASSERT_TRUE(completions.waitForTotal(1));
  const auto response = completions.response(0);
  EXPECT_TRUE(response.ok()) << response.error;
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "made");
  EXPECT_NE(completions.threads().at(0), std::this_thread::get_id());
  EXPECT_EQ(recorder.requests().size(), 1u);
}

TEST(HttpClientTest, RefusesBadRequestsWithoutSendingAnything) {
  test::HttpRecorder recorder;
  ASSERT_TRUE(recorder.running()) << recorder.error();
  const std::string authority = "127.0.0.1:" + std::to_string(recorder.port());
  const HttpRequest refused[] = {
      {.url = "file:///etc/hostname"},
      {.url = "ftp://" + authority + "/"},
      {.url = "gopher://" + authority + "/"},
      {.url = "dict://" + authority + "/"},
      {.url = authority + "/"},
      {.url = ""},
      {.method = "GET / HTTP/1.1\r\n", .url = recorder.baseUrl() + "/"},
      {.method = "", .url = recorder.baseUrl() + "/"},
      {.url = recorder.baseUrl() + "/", .headers = {{"X-A", "1\r\nX-Injected: 2"}}},
      {.url = recorder.baseUrl() + "/", .headers = {{"X-A: 1", "2"}}},
  };
  for (const auto& request : refused) {
    const auto response = HttpClient::perform(request);
    EXPECT_FALSE(response.transportOk()) << request.method << " " << request.url;
    EXPECT_EQ(response.status, 0);
  }
  Completions completions;
  HttpClient::performAsync({.url = "ftp://" + authority + "/"}, completions.slot(0));
  ASSERT_TRUE(completions.waitForTotal(1));
  EXPECT_EQ(completions.response(0).error, "unsupported URL scheme");
  EXPECT_NE(completions.threads().at(0), std::this_thread::get_id());

  // The peer is alive and saw none of the above.
  ASSERT_TRUE(HttpClient::perform({.url = recorder.baseUrl() + "/alive"}).ok());
  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/alive");
}

struct SizeCase {
  size_t bodyBytes;
  size_t maxResponseBytes;
  bool lengthKnown;  // Content-Length in the answer, or a body ended by closing
  bool fits;
};

class HttpClientSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(HttpClientSizeTest, AnswersAboveTheLimitFail) {
  const auto& c = GetParam();
  const std::string body(c.bodyBytes, 'b');
  std::unique_ptr<test::HttpRecorder> recorder;
  std::unique_ptr<CannedServer> canned;
  std::string url;
  if (c.lengthKnown) {
    recorder = std::make_unique<test::HttpRecorder>(test::HttpRecorderOptions{.body = body});
    ASSERT_TRUE(recorder->running()) << recorder->error();
    url = recorder->baseUrl() + "/";
  } else {
    canned = std::make_unique<CannedServer>("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    ASSERT_NE(canned->port(), 0);
    url = canned->url();
  }
  const auto response = HttpClient::perform({.url = url, .maxResponseBytes = c.maxResponseBytes});
  if (c.fits) {
    EXPECT_TRUE(response.ok()) << response.error;
    EXPECT_EQ(response.body, body);
  } else {
    EXPECT_EQ(response.error, "response too large");
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, HttpClientSizeTest,
                         testing::Values(SizeCase{2000, 2000, true, true}, SizeCase{2000, 1999, true, false},
                                         SizeCase{100000, 1000, true, false},
                                         SizeCase{2000, 2000, false, true},
                                         SizeCase{100000, 1000, false, false}));

TEST(HttpClientTest, KeepsOnlyTheFinalAnswersHeadersAndJoinsFoldedLines) {
  CannedServer canned(
      "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
      "HTTP/1.1 207 Multi-Status\r\nContent-Length: 2\r\nX-Folded: first\r\n   second\r\n"
      "Set-Cookie: a=1\r\nset-cookie: b=2\r\n\r\nok");
  ASSERT_NE(canned.port(), 0);
  const auto response = HttpClient::perform({.url = canned.url()});
  ASSERT_TRUE(response.ok()) << response.error;
  EXPECT_EQ(response.status, 207);
  EXPECT_EQ(response.body, "ok");
  EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Length", "2"},
                                                                                {"X-Folded", "first second"},
                                                                                {"Set-Cookie", "a=1"},
                                                                                {"set-cookie", "b=2"}}));
}

TEST(HttpClientTest, SilentPeerTimesOut) {
  CannedServer silent("");
  ASSERT_NE(silent.port(), 0);
  Completions completions;
  HttpClient::performAsync({.url = silent.url(), .timeout = 300ms}, completions.slot(0));
  const auto response = HttpClient::perform({.url = silent.url(), .timeout = 300ms});
  EXPECT_FALSE(response.transportOk());
  EXPECT_THAT(response.error, HasSubstr("timed out"));
  EXPECT_EQ(response.errorKind, HttpErrorKind::TimedOut);
  EXPECT_EQ(response.status, 0);
  ASSERT_TRUE(completions.waitForTotal(1));
  EXPECT_THAT(completions.response(0).error, HasSubstr("timed out"));
}

// Requests on workers of their own (Cast descriptions and heartbeats) do not
// wait behind the shared workers, even while every one of those is held.
TEST(HttpClientTest, OwnWorkersAnswerWhileEverySharedWorkerIsHeld) {
  CannedServer silent("");
  CannedServer answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  ASSERT_NE(silent.port(), 0);
  ASSERT_NE(answering.port(), 0);
  constexpr int kHeld = 10;  // more than the shared workers: some wait in their queue
  Completions completions;
  for (int id = 0; id < kHeld; ++id)
    HttpClient::performAsync({.url = silent.url(), .timeout = 1s}, completions.slot(id));
  static HttpWorkers& own = HttpWorkers::create(1);
  own.performAsync({.url = answering.url()}, completions.slot(kHeld));
  ASSERT_TRUE(completions.waitForTotal(1));
  EXPECT_EQ(completions.calls().count(kHeld), 1u) << "the own worker's request did not finish first";
  EXPECT_EQ(completions.response(kHeld).body, "ok");
  ASSERT_TRUE(completions.waitForTotal(kHeld + 1));  // the held ones have timed out
}

TEST(HttpClientTest, RedirectsAreFollowedOnlyWhenAskedAndOnlyToHttp) {
  test::HttpRecorder target({.body = "landed"});
  ASSERT_TRUE(target.running()) << target.error();
  test::HttpRecorder redirecting(
      {.status = 302, .responseHeaders = {"Location: " + target.baseUrl() + "/next"}});
  ASSERT_TRUE(redirecting.running()) << redirecting.error();
  test::HttpRecorder toFile({.status = 302, .responseHeaders = {"Location: file:///etc/hostname"}});
  ASSERT_TRUE(toFile.running()) << toFile.error();
  test::HttpRecorder looping({.status = 301, .responseHeaders = {"Location: /again"}});
  ASSERT_TRUE(looping.running()) << looping.error();

  const auto kept = HttpClient::perform({.url = redirecting.baseUrl() + "/"});
  EXPECT_TRUE(kept.transportOk()) << kept.error;
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.header("location"), target.baseUrl() + "/next");
  EXPECT_TRUE(target.requests().empty());

  const auto followed = HttpClient::perform({.url = redirecting.baseUrl() + "/", .followRedirects = true});
  EXPECT_TRUE(followed.ok()) << followed.error;
  EXPECT_EQ(followed.body, "landed");
  EXPECT_EQ(followed.header("Location"), std::nullopt);
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_EQ(target.requests()[0].path, "/next");

  EXPECT_FALSE(HttpClient::perform({.url = toFile.baseUrl() + "/", .followRedirects = true}).transportOk());

  const auto loop = HttpClient::perform({.url = looping.baseUrl() + "/", .followRedirects = true});
  EXPECT_FALSE(loop.transportOk());
  EXPECT_EQ(looping.requests().size(), 6u);  // the first request and five redirects
}

// A fetch on behalf of a peer checks the address it connects to, whatever
// the URL's text says, and never reaches this computer's loopback.
TEST(HttpClientTest, AFetchOnBehalfOfAPeerNeverConnectsToLoopback) {
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  const std::string port = std::to_string(server.port());
  ASSERT_EQ(HttpClient::perform({.url = server.url()}).status, 200);
  for (const std::string host :
       {"127.0.0.1", "localhost", "%31%32%37.0.0.1", "127.1", "[::ffff:127.0.0.1]"}) {
    SCOPED_TRACE(host);
    const auto response =
        HttpClient::perform({.url = "http://" + host + ":" + port + "/", .onBehalfOfPeer = true});
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.empty());
  }
  EXPECT_EQ(RelaySockets::count(), 0u);
}

}  // namespace
