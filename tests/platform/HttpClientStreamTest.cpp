#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

// A peer on 127.0.0.1 that answers each request with a header block and
// then, when endless, body bytes until the client goes away; with an empty
// head it stays silent.
class StreamingPeer {
 public:
  StreamingPeer(std::string head, bool endless) : head_(std::move(head)), endless_(endless) {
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
  ~StreamingPeer() {
    stop_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int held : held_) close(held);
    if (fd_ >= 0) close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream"; }
  // Bytes of body sent to the client that went away.
  size_t bodyBytesSent() const { return sent_; }

 private:
  void serve() {
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    if (head_.empty()) {
      held_.push_back(connection);
      return;
    }
    char buffer[4096];
    (void)recv(connection, buffer, sizeof buffer, 0);
    sendAll(connection, head_);
    const std::string chunk(4096, 'x');
    while (endless_ && !stop_ && sendAll(connection, chunk)) {
      sent_ += chunk.size();
      std::this_thread::sleep_for(1ms);  // paces the peer, not the test
    }
    close(connection);
  }
  static bool sendAll(int connection, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    return true;
  }

  std::string head_;
  bool endless_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::vector<int> held_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};
};

// Collects the callbacks of one streamed request.
struct Observed {
  std::mutex mutex;
  std::condition_variable changed;
  int completions = 0;
  int headerCalls = 0;
  size_t bodyBytes = 0;
  int bodyCalls = 0;
  std::optional<HttpStreamResult> result;

  bool waitForCompletion() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return completions > 0; });
  }
  bool waitForBody(size_t bytes) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return bodyBytes >= bytes; });
  }
};

HttpStreamRequest requestFor(const std::string& url, Observed& observed, std::function<bool(int)> onHeaders,
                             std::function<bool(size_t)> onBody, Duration timeout = 30s) {
  HttpStreamRequest request;
  request.request.url = url;
  request.request.timeout = timeout;
  request.onHeaders = [&observed, onHeaders](int status, const auto&) {
    std::lock_guard lock(observed.mutex);
    ++observed.headerCalls;
    return onHeaders(status);
  };
  request.onBody = [&observed, onBody](std::string_view bytes) {
    std::lock_guard lock(observed.mutex);
    ++observed.bodyCalls;
    observed.bodyBytes += bytes.size();
    observed.changed.notify_all();
    return onBody(observed.bodyBytes);
  };
  request.onComplete = [&observed](HttpStreamResult result) {
    std::lock_guard lock(observed.mutex);
    ++observed.completions;
    observed.result = std::move(result);
    observed.changed.notify_all();
  };
  return request;
}

constexpr char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nX-Folded: a\r\n b\r\n\r\n";

TEST(HttpClientStreamTest, HeadersCanEndTheTransferBeforeAnyBodyIsRead) {
  StreamingPeer peer(kHead, true);
  Observed observed;
  HttpClient::stream(requestFor(
      peer.url(), observed, [](int) { return false; }, [](size_t) { return true; }));
  ASSERT_TRUE(observed.waitForCompletion());
  std::lock_guard lock(observed.mutex);
  EXPECT_EQ(observed.completions, 1);
  EXPECT_EQ(observed.headerCalls, 1);
  EXPECT_EQ(observed.bodyCalls, 0);
  EXPECT_TRUE(observed.result->stopped);
  EXPECT_FALSE(observed.result->cancelled);
  EXPECT_TRUE(observed.result->error.empty());
  EXPECT_EQ(observed.result->status, 200);
  EXPECT_EQ(observed.result->header("content-type"), "video/mp4");
  EXPECT_EQ(observed.result->header("X-Folded"), "a b");
}

TEST(HttpClientStreamTest, BodyCallbackStopsAnEndlessBody) {
  StreamingPeer peer(kHead, true);
  Observed observed;
  HttpClient::stream(requestFor(
      peer.url(), observed, [](int) { return true; }, [](size_t total) { return total < 64 * 1024; }));
  ASSERT_TRUE(observed.waitForCompletion());
  std::lock_guard lock(observed.mutex);
  EXPECT_EQ(observed.completions, 1);
  EXPECT_TRUE(observed.result->stopped);
  EXPECT_TRUE(observed.result->error.empty());
  EXPECT_GE(observed.bodyBytes, 64u * 1024);
}

TEST(HttpClientStreamTest, CancelEndsARunningTransferOnce) {
  StreamingPeer peer(kHead, true);
  Observed observed;
  auto handle = HttpClient::stream(requestFor(
      peer.url(), observed, [](int) { return true; }, [](size_t) { return true; }));
  ASSERT_TRUE(observed.waitForBody(16 * 1024));
  handle.cancel();
  handle.cancel();
  ASSERT_TRUE(observed.waitForCompletion());
  std::lock_guard lock(observed.mutex);
  EXPECT_EQ(observed.completions, 1);
  EXPECT_TRUE(observed.result->cancelled);
  EXPECT_FALSE(observed.result->transportOk());
}

TEST(HttpClientStreamTest, CancelBeforeTheTransferStartsSendsNothing) {
  StreamingPeer peer("", false);
  Observed observed;
  auto request = requestFor(
      peer.url(), observed, [](int) { return true; }, [](size_t) { return true; });
  auto handle = HttpClient::stream(std::move(request));
  handle.cancel();
  ASSERT_TRUE(observed.waitForCompletion());
  std::lock_guard lock(observed.mutex);
  EXPECT_EQ(observed.completions, 1);
  EXPECT_TRUE(observed.result->cancelled);
  EXPECT_EQ(observed.headerCalls, 0);
}

TEST(HttpClientStreamTest, SilentPeerEndsWithTheRequestsTimeOut) {
  StreamingPeer peer("", false);
  Observed observed;
  HttpClient::stream(requestFor(
      peer.url(), observed, [](int) { return true; }, [](size_t) { return true; }, 300ms));
  ASSERT_TRUE(observed.waitForCompletion());
  std::lock_guard lock(observed.mutex);
  EXPECT_EQ(observed.completions, 1);
  EXPECT_FALSE(observed.result->error.empty());
  EXPECT_EQ(observed.result->status, 0);
}

TEST(HttpClientStreamTest, RedirectIsHandedOverNotFollowed) {
  StreamingPeer peer(
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n", false);
  Observed observed;
  HttpClient::stream(requestFor(
      peer.url(), observed, [](int) { return true; }, [](size_t) { return true; }));
  ASSERT_TRUE(observed.waitForCompletion());
  std::lock_guard lock(observed.mutex);
  EXPECT_EQ(observed.completions, 1);
  EXPECT_EQ(observed.result->status, 302);
  EXPECT_EQ(observed.result->header("Location"), "http://127.0.0.1:1/elsewhere");
  EXPECT_TRUE(observed.result->transportOk());
}

// The program exits as soon as a stream has reported its end, and its
// thread, which has ended nothing yet, goes on past OpenSSL's exit-time
// cleanup (the last exit step lets it go and waits for it to be gone). Under
// LeakSanitizer, OpenSSL's state of that thread would fail the exit code.
// Never destroyed: the stream's thread may still read them while the process exits.
std::promise<void>& exitStarted = *new std::promise<void>;
std::shared_future<void>& exitStartedFuture = *new std::shared_future<void>(exitStarted.get_future().share());
std::atomic<pid_t> streamThread{0};

[[noreturn]] void exitRightAfterAStreamEnded() {
  std::atexit([] {
    exitStarted.set_value();
    const auto task = "/proc/self/task/" + std::to_string(streamThread.load());
    for (int i = 0; i < 2000 && access(task.c_str(), F_OK) == 0; ++i) std::this_thread::sleep_for(1ms);
  });
  std::promise<void> ended;
  {
    StreamingPeer peer("HTTP/1.1 204 No Content\r\n\r\n", false);
    HttpStreamRequest request;
    request.request.url = peer.url();
    request.onComplete = [&ended](HttpStreamResult) {
      streamThread = gettid();
      ended.set_value();
      exitStartedFuture.wait();
    };
    HttpClient::stream(std::move(request));
    ended.get_future().wait();
  }
  std::exit(0);
}

TEST(HttpClientStreamTest, AStreamThreadLeavesNothingBehindWhenTheProgramExitsRightAfterItsEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitRightAfterAStreamEnded(), ::testing::ExitedWithCode(0), "");
}

TEST(HttpClientStreamTest, UnsupportedSchemeFailsWithoutCallbacks) {
  Observed observed;
  HttpClient::stream(requestFor(
      "mirror://RizEvuzed", observed, [](int) { return true; }, [](size_t) { return true; }));
  ASSERT_TRUE(observed.waitForCompletion());
  std::lock_guard lock(observed.mutex);
  EXPECT_EQ(observed.completions, 1);
  EXPECT_EQ(observed.headerCalls, 0);
  EXPECT_FALSE(observed.result->error.empty());
}

// A Shoutcast server's "ICY 200 OK" is an answer only when the request accepts it.
TEST(HttpClientStreamTest, AnIcyStatusLineIsAnAnswerWhenAccepted) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    StreamingPeer peer("ICY 200 OK\r\nicy-name: Radio\r\n\r\nbody", false);
    Observed observed;
    auto request = requestFor(
        peer.url(), observed, [](int) { return true; }, [](size_t) { return true; });
    request.acceptIcy = accept;
    std::string statusLine;
    request.onStatusLine = [&](std::string_view line) { statusLine = line; };
    HttpClient::stream(std::move(request));
    ASSERT_TRUE(observed.waitForCompletion());
    std::lock_guard lock(observed.mutex);
    if (accept) {
      EXPECT_TRUE(observed.result->error.empty()) << observed.result->error;
      EXPECT_EQ(observed.result->status, 200);
      EXPECT_EQ(statusLine, "ICY 200 OK");
      EXPECT_EQ(observed.result->header("icy-name"), "Radio");
      EXPECT_EQ(observed.bodyBytes, 4u);
    } else {
      EXPECT_FALSE(observed.result->error.empty());
      EXPECT_EQ(observed.headerCalls, 0);
    }
  }
}

// A transfer whose body is not admitted reads nothing more until resumed;
// the refused bytes come again then.
TEST(HttpClientStreamTest, ATransferPausesUntilResumed) {
  StreamingPeer peer(kHead, true);
  Observed observed;
  std::atomic<size_t> admitted{0};
  std::atomic<size_t> limit{65536};
  std::atomic<int> refusals{0};
  auto request = requestFor(
      peer.url(), observed, [](int) { return true; }, [](size_t) { return true; });
  request.admitBody = [&](size_t bytes) {
    if (admitted + bytes > limit) {
      ++refusals;
      return false;
    }
    admitted += bytes;
    return true;
  };
  auto handle = HttpClient::stream(std::move(request));
  for (int i = 0; i < 3000 && refusals == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(refusals.load(), 0);
  {
    std::lock_guard lock(observed.mutex);
    EXPECT_LE(observed.bodyBytes, 65536u);
    EXPECT_EQ(observed.bodyBytes, admitted.load());
  }
  limit = 1 << 20;
  handle.resume();
  EXPECT_TRUE(observed.waitForBody(131072));
  handle.cancel();
  ASSERT_TRUE(observed.waitForCompletion());
  std::lock_guard lock(observed.mutex);
  EXPECT_EQ(observed.bodyBytes, admitted.load());
  EXPECT_TRUE(observed.result->cancelled);
}

}  // namespace
