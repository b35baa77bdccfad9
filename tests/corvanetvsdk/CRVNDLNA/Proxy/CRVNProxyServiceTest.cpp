#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNSecurityUtils.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyBufferPool.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyConnection.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyContext.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyService.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyTokenMap.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/net/HttpClient.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr char kUpstream[] = "http://10.77.0.1:8000";

std::filesystem::path peerScript(const char* name = "range_file_server.py") {
  const std::filesystem::path relative = std::filesystem::path("tests/peers") / name;
  if (const char* source = std::getenv("CRVN_SOURCE_DIR"); source && *source) return source / relative;
  return std::filesystem::path(__FILE__)
             .parent_path()
             .parent_path()
             .parent_path()
             .parent_path()
             .parent_path() /
         relative;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool canConnect(const char* address, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, address, &target.sin_addr);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  ::close(fd);
  return ok;
}

// Bounds every wait for a real event; generous enough for a ThreadSanitizer
// build on a loaded machine, and ended as soon as the event happened.
constexpr auto kEventWait = 60s;

template <class Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = kEventWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What the television got through a streamed request.
struct Download {
  std::mutex mutex;
  std::condition_variable changed;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<HttpStreamResult> result;

  size_t received() {
    std::lock_guard lock(mutex);
    return body.size();
  }
  bool waitDone(std::chrono::seconds limit = kEventWait) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return result.has_value(); });
  }
  std::optional<std::string> header(std::string_view name) {
    std::lock_guard lock(mutex);
    for (const auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
    return std::nullopt;
  }
};

// The device layer's log file in a private HOME, read while the test runs.
class LogFile {
 public:
  LogFile() {
    CRVNLogger::instance().reloadPathsForTesting();
    CRVNLogger::instance().prepare();
  }
  ~LogFile() {
    CRVNLogger::instance().waitUntilWritten();
    CRVNLogger::instance().closeLogFile();
  }
  size_t count(std::string_view text) {
    CRVNLogger::instance().waitUntilWritten();
    const std::string lines = readFile(CRVNLogger::instance().logDirURL() / "corvanetv.log");
    size_t found = 0;
    for (auto at = lines.find(text); at != std::string::npos; at = lines.find(text, at + text.size()))
      ++found;
    return found;
  }

 private:
  test::TempHome home;
};

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
    veth = std::make_unique<test::VethPair>("pxa0", "pxb0", "10.77.0.1/24");
    ASSERT_TRUE(veth->ok());
    movie = dir.path() / "movie.mp4";
    ASSERT_EQ(test::runCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=duration=4:size=320x240:rate=25,noise=alls=30:allf=t", "-c:v",
                                "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags",
                                "+faststart", movie.string()}),
              0);
    bytes = readFile(movie);
    ASSERT_GT(bytes.size(), 200000u);
    peerLog = dir.path() / "peer.log";
    peer =
        test::ChildProcess::start({"python3", peerScript().string(), "--bind", "10.77.0.1", "--port", "8000",
                                   "--file", movie.string(), "--log", peerLog.string(), "--cut", "65536"},
                                  {});
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitUntil([] { return canConnect("10.77.0.1", 8000); }));
    service = CRVNProxyService::create();
    ASSERT_TRUE(service->start());
  }

  void TearDown() override {
    if (service) service->stop();
    if (peer) peer->stop();
  }

  std::shared_ptr<CRVNProxyContext> contextFor(const std::string& url) {
    auto item = std::make_shared<CRVNMediaItem>(url, std::string("Movie"));
    auto context = service->createContextForMediaItem(item);
    contexts.push_back(context);
    return context;
  }

  std::string proxyURL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(service->portNumber()) + path;
  }

  std::shared_ptr<Download> fetch(const std::string& path,
                                  std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto download = std::make_shared<Download>();
    HttpStreamRequest request;
    request.request.url = proxyURL(path);
    request.request.headers = std::move(headers);
    request.request.timeout = 60s;
    request.onHeaders = [download](int status, const auto& received) {
      std::lock_guard lock(download->mutex);
      download->status = status;
      download->headers = received;
      return true;
    };
    request.onBody = [download](std::string_view bytes) {
      std::lock_guard lock(download->mutex);
      download->body.append(bytes);
      download->changed.notify_all();
      return true;
    };
    request.onComplete = [download](HttpStreamResult result) {
      std::lock_guard lock(download->mutex);
      download->result = std::move(result);
      download->changed.notify_all();
    };
    HttpClient::stream(std::move(request));
    return download;
  }

  // The "Range" header of each request the upstream peer got.
  std::vector<std::string> upstreamRanges() const {
    std::vector<std::string> ranges;
    std::ifstream in(peerLog);
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"path\"") == std::string::npos) continue;
      const auto at = line.find("\"range\": ");
      std::string value = line.substr(at + 9);
      value = value.substr(0, value.find_last_of('}'));
      ranges.push_back(value == "null" ? "" : value.substr(1, value.size() - 2));
    }
    return ranges;
  }
  bool peerLogged(const std::string& text) const { return readFile(peerLog).find(text) != std::string::npos; }

  // A proxy_upstream.py peer on the address and port, logging to `log`.
  std::unique_ptr<test::ChildProcess> startUpstream(const char* address, uint16_t port,
                                                    const std::filesystem::path& log) {
    auto process = test::ChildProcess::start({"python3", peerScript("proxy_upstream.py").string(), "--bind",
                                              address, "--port", std::to_string(port), "--log", log.string()},
                                             {});
    if (process && !waitUntil([&] { return canConnect(address, port); })) process.reset();
    return process;
  }

  test::FakeMainLoop loop;
  test::TempDir dir;
  std::unique_ptr<test::VethPair> veth;
  std::filesystem::path movie;
  std::filesystem::path peerLog;
  std::string bytes;
  std::unique_ptr<test::ChildProcess> peer;
  std::shared_ptr<CRVNProxyService> service;
  std::vector<std::shared_ptr<CRVNProxyContext>> contexts;
};

TEST_F(ProxyTest, RelaysTheWholeFileWithDLNAHeaders) {
  auto context = contextFor(std::string(kUpstream) + "/movie.mp4");
  EXPECT_EQ(context->token().size(), 32u + 4u);
  auto download = fetch("/proxy/" + context->token());
  ASSERT_TRUE(download->waitDone());
  EXPECT_TRUE(download->result->transportOk()) << download->result->error;
  EXPECT_EQ(download->status, 200);
  EXPECT_TRUE(download->body == bytes);
  EXPECT_EQ(download->header("transferMode.dlna.org"), "Streaming");
  EXPECT_EQ(download->header("Accept-Ranges"), "bytes");
  EXPECT_EQ(download->header("Content-type"), "video/mp4");
  EXPECT_TRUE(download->header("contentFeatures.dlna.org").has_value());
  EXPECT_FALSE(download->header("ETag").has_value());
}

TEST_F(ProxyTest, SeekByRangeResumesAtThatByte) {
  auto context = contextFor(std::string(kUpstream) + "/movie.mp4");
  auto download = fetch("/proxy/" + context->token(), {{"Range", "bytes=50000-"}});
  ASSERT_TRUE(download->waitDone());
  EXPECT_EQ(download->status, 206);
  EXPECT_TRUE(download->body == bytes.substr(50000));
  EXPECT_EQ(download->header("Content-Range"),
            "bytes 50000-" + std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()));
  EXPECT_EQ(upstreamRanges(), std::vector<std::string>{"bytes=50000-"});
}

// The peer's first answer sends 64 KiB and hangs. The stall timer warns,
// then restarts from the first byte the television has not got: every byte
// arrives once.
TEST_F(ProxyTest, StalledUpstreamRestartsAtTheNextByte) {
  LogFile log;
  auto context = contextFor(std::string(kUpstream) + "/stall/movie.mp4");
  auto download = fetch("/proxy/" + context->token());
  ASSERT_TRUE(waitUntil([&] { return download->received() == 65536; }));
  ASSERT_TRUE(peerLogged("stalled"));
  // Each firing of the connection's timer runs on the connection's queue,
  // arms the next one and logs its transfer figures: the clock moves on only
  // once the previous firing has run. The first firing still sees the bytes
  // that arrived, the second warns, the third restarts.
  loop.advance(CRVNProxyConnection::kFirstTimerFiring);
  for (size_t firing = 1; firing <= 3; ++firing) {
    ASSERT_TRUE(waitUntil([&] { return log.count("] DL ") == firing; })) << "firing " << firing;
    if (firing < 3) loop.advance(CRVNProxyConnection::kTimerPeriod);
  }
  EXPECT_EQ(log.count("There seems to be a problem downloading data from the remote server!"), 1u);
  EXPECT_EQ(log.count("Restarting the download. Range: bytes=65536-"), 1u);
  ASSERT_TRUE(download->waitDone());
  EXPECT_TRUE(download->result->transportOk()) << download->result->error;
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body.size(), bytes.size());
  EXPECT_TRUE(download->body == bytes);
  EXPECT_EQ(upstreamRanges(), (std::vector<std::string>{"", "bytes=65536-"}));
}

// An upstream that breaks off after the header was relayed is continued
// where it stopped; no error answer follows the body.
TEST_F(ProxyTest, BrokenDownloadContinuesInsteadOfAnError) {
  auto context = contextFor(std::string(kUpstream) + "/cut/movie.mp4");
  auto download = fetch("/proxy/" + context->token());
  ASSERT_TRUE(download->waitDone());
  EXPECT_TRUE(download->result->transportOk()) << download->result->error;
  EXPECT_EQ(download->status, 200);
  EXPECT_TRUE(download->body == bytes);
  EXPECT_EQ(upstreamRanges(), (std::vector<std::string>{"", "bytes=65536-"}));
}

// A television asking for the file's last bytes ("bytes=-n") gets them even
// when the download breaks off: the continuation starts at the media offset
// the answer began at, not at the offset the television's header named.
TEST_F(ProxyTest, BrokenSuffixRangeContinuesWithTheFilesTail) {
  auto context = contextFor(std::string(kUpstream) + "/cut/movie.mp4");
  auto download = fetch("/proxy/" + context->token(), {{"Range", "bytes=-150000"}});
  ASSERT_TRUE(download->waitDone());
  EXPECT_TRUE(download->result->transportOk()) << download->result->error;
  EXPECT_EQ(download->status, 206);
  const size_t start = bytes.size() - 150000;
  EXPECT_EQ(download->body.size(), 150000u);
  EXPECT_TRUE(download->body == bytes.substr(start));
  EXPECT_EQ(upstreamRanges(),
            (std::vector<std::string>{"bytes=-150000", "bytes=" + std::to_string(start + 65536) + "-" +
                                                           std::to_string(bytes.size() - 1)}));
}

// A server that ignores the range sends the whole file; when that download
// breaks off, its continuation carries on after the bytes already relayed.
TEST_F(ProxyTest, BrokenDownloadOfAServerIgnoringRangesContinuesItsBody) {
  auto context = contextFor(std::string(kUpstream) + "/cutwhole/movie.mp4");
  auto download = fetch("/proxy/" + context->token(), {{"Range", "bytes=50000-"}});
  ASSERT_TRUE(download->waitDone());
  EXPECT_TRUE(download->result->transportOk()) << download->result->error;
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body.size(), bytes.size());
  EXPECT_TRUE(download->body == bytes);
  EXPECT_EQ(upstreamRanges(), (std::vector<std::string>{"bytes=50000-", "bytes=65536-"}));
}

// The renderer tells by this announcement that its television fetches the
// URL it was handed: it carries the proxy URL and the path asked for.
TEST_F(ProxyTest, EachRequestIsAnnouncedWithTheURLTheTelevisionAskedFor) {
  auto context = contextFor(std::string(kUpstream) + "/movie.mp4");
  std::vector<std::string> announced;
  const int observer = 0;
  NotificationCenter::defaultCenter().addObserver(
      &observer, CRVN_PROXY_CONNECTION_STARTED_NOTIFICATION, nullptr, [&](const Notification& notification) {
        const Value* url = notification.userInfo().find("proxyURL");
        announced.push_back(url && url->asString() ? *url->asString() : "(none)");
      });
  auto download = fetch("/proxy/" + context->token() + "?t=1", {{"Range", "bytes=50000-"}});
  ASSERT_TRUE(download->waitDone());
  loop.runUntilIdle();
  NotificationCenter::defaultCenter().removeObserver(&observer);
  EXPECT_EQ(announced, std::vector<std::string>{context->proxyURL()});
}

TEST_F(ProxyTest, UnreachableUpstreamAnswers500Once) {
  auto context = contextFor("http://10.77.0.1:8009/movie.mp4");
  auto download = fetch("/proxy/" + context->token());
  ASSERT_TRUE(download->waitDone());
  EXPECT_EQ(download->status, 500);
  EXPECT_TRUE(download->body.empty());
}

// Upstream's chunked coding is undone by the transfer; the relayed answer
// must not claim it.
TEST_F(ProxyTest, UpstreamTransferEncodingIsNotCopied) {
  auto context = contextFor(std::string(kUpstream) + "/chunked/movie.mp4");
  auto download = fetch("/proxy/" + context->token());
  ASSERT_TRUE(download->waitDone());
  EXPECT_TRUE(download->result->transportOk()) << download->result->error;
  EXPECT_FALSE(download->header("Transfer-Encoding").has_value());
  EXPECT_TRUE(download->body == bytes);
}

TEST_F(ProxyTest, HeadGetsOnlyTheHeader) {
  auto context = contextFor(std::string(kUpstream) + "/movie.mp4");
  HttpRequest request{.method = "HEAD", .url = proxyURL("/proxy/" + context->token())};
  const auto response = HttpClient::perform(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_TRUE(response.body.empty());
}

// Only issued tokens of http or https media on another host are relayed;
// everything else answers 404 without a connection upstream.
TEST_F(ProxyTest, NotAnOpenRelay) {
  const std::vector<std::string> refusedTargets = {"http://127.0.0.1:8000/movie.mp4",
                                                   "http://localhost:8000/movie.mp4",
                                                   "http://127.1:8000/movie.mp4",
                                                   "http://2130706433:8000/movie.mp4",
                                                   "http://[::1]:8000/movie.mp4",
                                                   "http://0.0.0.0:8000/movie.mp4",
                                                   "file:///etc/passwd",
                                                   "ftp://10.77.0.1/movie.mp4",
                                                   "gopher://10.77.0.1:8000/movie.mp4"};
  std::vector<std::string> paths = {"/",          "/proxy",
                                    "/proxy/",    "/proxy/0123456789abcdef0123456789abcdef.mp4",
                                    "/proxy/a/b", "/http/10.77.0.1:8000/movie.mp4",
                                    "/movie.mp4"};
  for (const auto& target : refusedTargets) paths.push_back("/proxy/" + contextFor(target)->token());
  for (const auto& path : paths) {
    const auto response = HttpClient::perform({.url = proxyURL(path)});
    EXPECT_EQ(response.status, 404) << path;
  }
  EXPECT_TRUE(upstreamRanges().empty());
}

// A television that does not finish its request header within a second is
// dropped.
TEST_F(ProxyTest, AnIncompleteRequestHeaderTimesOut) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(service->portNumber());
  inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
  const std::string partial = "GET /proxy/x HTTP/1.1\r\nHost: a\r\n";
  ASSERT_EQ(send(fd, partial.data(), partial.size(), 0), ssize_t(partial.size()));
  ASSERT_TRUE(waitUntil([&] { return service->connectionCount() == 1; }));
  loop.advance(CRVNProxyConnection::kRequestHeaderTimeout);
  timeval limit{.tv_sec = std::chrono::seconds(kEventWait).count(), .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  const ssize_t got = recv(fd, &byte, 1, 0);
  const int error = errno;
  // Dropped: an orderly close, or a reset when the connection was closed
  // before it had read the partial header.
  EXPECT_TRUE(got == 0 || (got < 0 && error == ECONNRESET)) << got << " " << strerror(error);
  ::close(fd);
  EXPECT_TRUE(waitUntil([&] { return service->connectionCount() == 0; }));
}

TEST_F(ProxyTest, DestroyedContextForgetsItsToken) {
  auto context = contextFor(std::string(kUpstream) + "/movie.mp4");
  const std::string token = context->token();
  EXPECT_EQ(service->contextForToken(token), context);
  contexts.clear();
  context.reset();
  for (int i = 0; i < int(CRVNProxyService::kPoolSize); ++i)
    contextFor(std::string(kUpstream) + "/other" + std::to_string(i) + ".mp4");
  EXPECT_EQ(service->contextForToken(token), nullptr);
  EXPECT_EQ(HttpClient::perform({.url = proxyURL("/proxy/" + token)}).status, 404);
}

// Knowing what plays gives no path to it: each context of a URL has a token
// of its own, not one that the URL makes (as the MD5 of the URL was).
TEST_F(ProxyTest, AContextsTokenIsItsOwnAndNotMadeFromItsURL) {
  const std::string url = std::string(kUpstream) + "/movie.mp4";
  const auto first = contextFor(url);
  const auto second = contextFor(url);
  EXPECT_NE(first->token(), second->token());
  for (const auto& context : {first, second}) {
    EXPECT_EQ(context->token().size(), CRVNStreamToken::kLength + 4) << context->token();
    EXPECT_EQ(context->token().substr(CRVNStreamToken::kLength), ".mp4");
  }
  const std::string md5Path = "/proxy/" + CRVNSecurityUtils::stringToMD5(url).value_or("") + ".mp4";
  EXPECT_EQ(HttpClient::perform({.url = proxyURL(md5Path)}).status, 404);
  EXPECT_EQ(HttpClient::perform({.method = "HEAD", .url = proxyURL("/proxy/" + second->token())}).status,
            200);
}

std::string pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char(i % 251);
  return bytes;
}

// A Shoutcast server answers "ICY 200 OK". The television that asked for
// ICY metadata gets that header as it stands, every other one an HTTP
// header; a body follows an empty ID3 tag, and a HEAD gets the header alone.
TEST_F(ProxyTest, AShoutcastAnswerIsRelayedWithItsIcyHeader) {
  auto upstream = startUpstream("10.77.0.1", 8001, dir.path() / "icy.log");
  ASSERT_TRUE(upstream);
  auto context = contextFor("http://10.77.0.1:8001/icy/50000");
  const std::string id3(std::begin(CRVNProxyConnection::kDummyID3Header),
                        std::end(CRVNProxyConnection::kDummyID3Header));
  struct Case {
    std::string method;
    bool icyMetadata;
    std::string statusLine;
    std::string body;
  };
  const Case cases[] = {
      {"GET", true, "ICY 200 OK", id3 + pattern(50000)},
      {"GET", false, "HTTP/1.1 200 OK", id3 + pattern(50000)},
      {"HEAD", true, "ICY 200 OK", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (c.icyMetadata ? " with icy-metadata" : ""));
    test::RawHttpConnection television(service->portNumber());
    ASSERT_TRUE(television.connected());
    television.send(c.method + " /proxy/" + context->token() + " HTTP/1.1\r\nHost: tv\r\n" +
                    (c.icyMetadata ? "Icy-MetaData: 1\r\n" : "") + "\r\n");
    const std::string answer = television.readAll();
    const size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << answer.substr(0, 200);
    const std::string head = answer.substr(0, headEnd + 2);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.statusLine);
    EXPECT_NE(head.find("icy-name: Test Radio\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("transferMode.dlna.org") == std::string::npos, c.statusLine.starts_with("ICY"))
        << head;
    EXPECT_TRUE(answer.substr(headEnd + 4) == c.body) << answer.size();
  }
}

// Whatever the URL's text says (percent-encoded, a name, a redirect), the
// proxy never connects to this computer's loopback, where the streaming
// server trusts its callers.
TEST_F(ProxyTest, NeverFetchesFromThisComputersLoopback) {
  auto redirector = startUpstream("10.77.0.1", 8001, dir.path() / "redirect.log");
  ASSERT_TRUE(redirector);
  const auto loopbackLog = dir.path() / "loopback.log";
  auto loopback =
      test::ChildProcess::start({"python3", peerScript().string(), "--bind", "127.0.0.1", "--port", "8002",
                                 "--file", movie.string(), "--log", loopbackLog.string()},
                                {});
  ASSERT_TRUE(loopback);
  ASSERT_TRUE(waitUntil([] { return canConnect("127.0.0.1", 8002); }));
  std::vector<std::string> targets = {
      "http://%31%32%37.0.0.1:8002/movie.mp4", "http://%6c%6f%63%61%6c%68%6f%73%74:8002/movie.mp4",
      "http://10.77.0.1:8001/redirect?to=http://%2531%2532%2537.0.0.1:8002/movie.mp4",
      "http://10.77.0.1:8001/redirect?to=http://localhost:8002/movie.mp4"};
  // This computer's own name, where it resolves to loopback (as Debian's hosts file has it).
  char name[256] = {};
  addrinfo* found = nullptr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (gethostname(name, sizeof name - 1) == 0 && getaddrinfo(name, nullptr, &hints, &found) == 0) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) {
      targets.push_back(std::string("http://") + name + ":8002/movie.mp4");
      targets.push_back(std::string("http://10.77.0.1:8001/redirect?to=http://") + name + ":8002/movie.mp4");
    }
    freeaddrinfo(found);
  }
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    auto download = fetch("/proxy/" + contextFor(target)->token());
    ASSERT_TRUE(download->waitDone());
    EXPECT_NE(download->status, 200);
    EXPECT_TRUE(download->body.empty());
  }
  EXPECT_EQ(readFile(loopbackLog), "");
  loopback->stop();
  // The television's own media still goes through.
  auto movieDownload = fetch("/proxy/" + contextFor(std::string(kUpstream) + "/movie.mp4")->token());
  ASSERT_TRUE(movieDownload->waitDone());
  EXPECT_TRUE(movieDownload->body == bytes);
}

// Peers that open connections and never read cannot hold more than the
// pool, nor every connection: the television is served meanwhile.
TEST_F(ProxyTest, NonReadingPeersNeitherExhaustMemoryNorLockOutTheTelevision) {
  LogFile log;
  auto upstream = startUpstream("10.77.0.1", 8001, dir.path() / "endless.log");
  ASSERT_TRUE(upstream);
  auto endless = contextFor("http://10.77.0.1:8001/endless");
  std::vector<std::unique_ptr<test::RawHttpConnection>> attackers;
  for (size_t i = 0; i < CRVNProxyService::kMaxConnections; ++i) {
    attackers.push_back(std::make_unique<test::RawHttpConnection>(service->portNumber(), "127.0.0.2"));
    if (attackers.back()->connected())
      attackers.back()->send("GET /proxy/" + endless->token() + " HTTP/1.1\r\nHost: tv\r\n\r\n");
  }
  // Every connection let in fills its buffer until its download pauses.
  ASSERT_TRUE(waitUntil([&] { return log.count("Queue full.") == CRVNProxyService::kMaxConnectionsPerHost; }))
      << log.count("Queue full.");
  auto context = contextFor(std::string(kUpstream) + "/movie.mp4");
  auto download = fetch("/proxy/" + context->token());
  ASSERT_TRUE(download->waitDone());
  EXPECT_TRUE(download->result->transportOk()) << download->result->error;
  EXPECT_TRUE(download->body == bytes);
  EXPECT_EQ(log.count("Queue full."), CRVNProxyService::kMaxConnectionsPerHost);
  constexpr uint64_t bound = CRVNProxyBufferPool::kSharedBytes +
                             CRVNProxyService::kMaxConnections * CRVNProxyBufferPool::kGuaranteedBytes;
  static_assert(bound < CRVNProxyConnection::kQueueFullBytes,
                "all connections hold less than one could alone");
  EXPECT_LE(service->bufferPool()->peakBufferedBytes(), bound);
  EXPECT_GE(service->bufferPool()->bufferedBytes(),
            CRVNProxyBufferPool::kSharedBytes);  // the attack still holds its share
  attackers.clear();
}

// Eight addresses of the local network hold every connection with requests
// they never read; the television of the current play still gets its own,
// in place of the connection of another address that has been quiet longest.
TEST_F(ProxyTest, TheTelevisionOfTheCurrentPlayAlwaysGetsAConnection) {
  constexpr char kTelevision[] = "10.77.0.2";
  std::vector<std::string> attackerAddresses;
  for (int i = 10; i < 18; ++i) attackerAddresses.push_back("10.77.0." + std::to_string(i));
  for (const auto& address : attackerAddresses)
    ASSERT_EQ(test::runCommand({"ip", "addr", "add", address + "/24", "dev", "pxb0"}), 0);
  ASSERT_EQ(test::runCommand({"ip", "addr", "add", std::string(kTelevision) + "/24", "dev", "pxb0"}), 0);
  auto upstream = startUpstream("10.77.0.1", 8001, dir.path() / "endless.log");
  ASSERT_TRUE(upstream);
  auto endless = contextFor("http://10.77.0.1:8001/endless");
  std::vector<std::unique_ptr<test::RawHttpConnection>> attackers;
  for (const auto& address : attackerAddresses)
    for (size_t i = 0; i < CRVNProxyService::kMaxConnectionsPerHost; ++i) {
      attackers.push_back(
          std::make_unique<test::RawHttpConnection>(service->portNumber(), address, "10.77.0.1"));
      attackers.back()->send("GET /proxy/" + endless->token() + " HTTP/1.1\r\nHost: tv\r\n\r\n");
    }
  ASSERT_TRUE(waitUntil([&] { return service->connectionCount() == CRVNProxyService::kMaxConnections; }));

  auto context = contextFor(std::string(kUpstream) + "/movie.mp4");
  auto television = std::make_shared<CRVNRendererDevice>();
  television->setHost(kTelevision);
  context->setRequestingRendererDevice(television);
  test::RawHttpConnection fetch(service->portNumber(), kTelevision, "10.77.0.1");
  ASSERT_TRUE(fetch.send("GET /proxy/" + context->token() + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
  const auto response = fetch.readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body == bytes) << response->body.size() << " of " << bytes.size();
  EXPECT_LE(service->connectionCount(), CRVNProxyService::kMaxConnections);
  attackers.clear();
}

// The device layer's current device, as the streaming server's host gives it.
class CurrentDeviceHost : public CRVNStreamHost {
 public:
  explicit CurrentDeviceHost(std::string address) : address_(std::move(address)) {}
  std::vector<std::string> currentDeviceAddresses() override { return {address_}; }

 private:
  std::string address_;
};

// During a mirroring, the TV being played to asks the proxy while many
// addresses of the local network hold its places with requests they never
// read and fill the hold with refused connections, enough to be kept out.
// The TV is treated as the streaming server treats it: never refused, held
// nor kept out, it gets every request answered, though no play of the proxy
// names it; each place it takes is taken again by the flood.
TEST_F(ProxyTest, TheTVBeingPlayedToIsAnsweredThroughAFloodOfManyAddresses) {
  constexpr char kTelevision[] = "10.77.0.2";
  CRVNStreamHost::install(std::make_shared<CurrentDeviceHost>(kTelevision));
  struct Uninstall {
    ~Uninstall() { CRVNStreamHost::install(nullptr); }
  } uninstall;
  ASSERT_EQ(test::runCommand({"ip", "addr", "add", std::string(kTelevision) + "/24", "dev", "pxb0"}), 0);
  constexpr int kRequests = 10;
  std::vector<std::string> flood, refill;
  for (int i = 1; i <= 80; ++i) flood.push_back("10.77.1." + std::to_string(i));
  for (int i = 1; i <= kRequests; ++i) refill.push_back("10.77.2." + std::to_string(i));
  const auto addresses = dir.path() / "addresses.batch";
  {
    std::ofstream batch(addresses);
    for (const auto& list : {flood, refill})
      for (const auto& address : list) batch << "addr add " << address << "/16 dev pxb0\n";
  }
  ASSERT_EQ(test::runCommand({"ip", "-batch", addresses.string()}), 0);
  auto upstream = startUpstream("10.77.0.1", 8001, dir.path() / "endless.log");
  ASSERT_TRUE(upstream);
  auto endless = contextFor("http://10.77.0.1:8001/endless");
  std::vector<std::unique_ptr<test::RawHttpConnection>> attackers;
  const auto attack = [&](const std::string& address) {
    attackers.push_back(
        std::make_unique<test::RawHttpConnection>(service->portNumber(), address, "10.77.0.1"));
    attackers.back()->send("GET /proxy/" + endless->token() + " HTTP/1.1\r\nHost: tv\r\n\r\n");
  };
  // Each address its share; past the places, the refused ones are held and
  // their addresses kept out.
  for (const auto& address : flood)
    for (size_t i = 0; i < CRVNProxyService::kMaxConnectionsPerHost; ++i) attack(address);
  ASSERT_TRUE(waitUntil([&] { return service->connectionCount() == CRVNProxyService::kMaxConnections; }));

  auto movie = contextFor(std::string(kUpstream) + "/movie.mp4");
  const auto received = dir.path() / "received.mp4";
  const std::string url =
      "http://10.77.0.1:" + std::to_string(service->portNumber()) + "/proxy/" + movie->token();
  for (int request = 0; request < kRequests; ++request) {
    SCOPED_TRACE(request);
    std::filesystem::remove(received);
    ASSERT_EQ(test::runCommand({"curl", "--silent", "--fail", "--interface", kTelevision, "--max-time", "45",
                                "--output", received.string(), url}),
              0);
    EXPECT_TRUE(readFile(received) == bytes);
    // The place it took is taken again, from an address of the flood's that is not kept out.
    ASSERT_TRUE(waitUntil([&] { return service->connectionCount() < CRVNProxyService::kMaxConnections; }));
    attack(refill[size_t(request)]);
    ASSERT_TRUE(waitUntil([&] { return service->connectionCount() == CRVNProxyService::kMaxConnections; }));
  }
  attackers.clear();
}

// Guessed tokens get one log line for the whole run of them, and an
// upstream header block of any size is neither logged whole nor relayed.
TEST_F(ProxyTest, GuessesAndHugeHeaderBlocksDoNotFloodTheLog) {
  LogFile log;
  auto movie = contextFor(std::string(kUpstream) + "/movie.mp4");
  std::shared_ptr<Download> television;
  for (int i = 0; i < 200; ++i) {
    if (i == 100) television = fetch("/proxy/" + movie->token());  // in the middle of the run
    const auto response = HttpClient::perform(
        {.url = proxyURL("/proxy/" + std::to_string(1000000 + i) + "0123456789abcdef.mp4")});
    ASSERT_EQ(response.status, 404);
    // Each guess comes on a connection of its own, which the proxy lets go on
    // its own queue: gone before the next, so that the guesses never hold
    // this host's places (the television's download holds one of them).
    ASSERT_TRUE(waitUntil([&] { return service->connectionCount() <= 1; }));
  }
  ASSERT_TRUE(television->waitDone());
  EXPECT_TRUE(television->body == bytes);
  EXPECT_EQ(log.count("Invalid URL. Sending 404 response."), 1u);
  EXPECT_EQ(log.count("/proxy/1000150"), 0u);

  auto upstream = startUpstream("10.77.0.1", 8001, dir.path() / "big.log");
  ASSERT_TRUE(upstream);
  auto download = fetch("/proxy/" + contextFor("http://10.77.0.1:8001/bigheader/200000")->token());
  ASSERT_TRUE(download->waitDone());
  EXPECT_EQ(download->status, 500);
  EXPECT_FALSE(download->header("X-Filler-1").has_value());
  EXPECT_LT(log.count("X-Filler-"), 5u);
}

}  // namespace

// Without a network: the token map and range parsing.
TEST(ProxyTokenMap, ANewerContextKeepsItsEntryWhenTheOlderGoes) {
  auto map = std::make_shared<CRVNProxyTokenMap>();
  auto item = std::make_shared<CRVNMediaItem>(std::string("http://10.0.0.1/a.mp4"), std::string("A"));
  auto first = std::make_shared<CRVNProxyContext>(item, "t.mp4");
  first->setMappingDict(map);
  map->set("t.mp4", first);
  auto second = std::make_shared<CRVNProxyContext>(item, "t.mp4");
  second->setMappingDict(map);
  map->set("t.mp4", second);
  first.reset();
  EXPECT_EQ(map->contextForToken("t.mp4"), second);
  second.reset();
  EXPECT_EQ(map->count(), 0u);
}
