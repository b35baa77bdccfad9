#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "corvanetvsdk/streaming/CRVNStreamRoutes.h"
#include "platform/http/HTTPDataResponse.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/RawHttp.h"
#include "tests/support/SyntheticVideo.h"

using namespace crvn;
using namespace crvn::test;
using testing::ElementsAre;

namespace {

std::string pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char('A' + (i * 11 + i / 26) % 26);
  return bytes;
}

Data toData(const std::string& text) { return Data(text.begin(), text.end()); }

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FakeRoutes : public CRVNStreamRoutes {
 public:
  std::shared_ptr<HTTPResponse> screenClientResponse(const std::string& contextID, CRVNHTTPConnection&,
                                                     bool reset) override {
    lastContextID = contextID;
    lastReset = reset;
    return std::make_shared<HTTPDataResponse>(toData(pattern(1000)));
  }
  std::shared_ptr<HTTPResponse> hlsWrapperResponse(const std::string& contextID, CRVNHTTPConnection&,
                                                   bool) override {
    lastContextID = contextID;
    return std::make_shared<HTTPDataResponse>(toData("#EXTM3U\n#EXT-X-VERSION:3\n"));
  }
  std::optional<Data> dashManifest() override { return toData("<MPD/>"); }
  std::string lastContextID;
  bool lastReset = false;
};

class CRVNHTTPRouteTableTest : public StreamingServerFixture {
 protected:
  void SetUp() override {
    StreamingServerFixture::SetUp();
    CRVNStreamRoutes::install(routes);
    std::ofstream(media.path() / "movie.mp4") << pattern(3000);
    std::ofstream(media.path() / "clip.mov") << pattern(10);
    std::ofstream(outside.path() / "secret.txt") << "secret";
    std::ofstream(outside.path() / "played.mp4") << pattern(200);
    std::filesystem::create_symlink(outside.path() / "secret.txt", media.path() / "link.txt");
  }
  // The request target under which the server serves a file it was given to play.
  std::string served(const std::filesystem::path& file) {
    server->_updateServerURLWithIPAddress("127.0.0.1");
    const auto address = server->URLForLocalPath(file.string());
    EXPECT_TRUE(address) << file;
    return address ? targetOf(*address) : std::string();
  }
  std::shared_ptr<FakeRoutes> routes = std::make_shared<FakeRoutes>();
};

std::string get(const std::string& target, const std::string& extra = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n" + extra + "\r\n";
}

TEST_F(CRVNHTTPRouteTableTest, PingAnswersPongWithItsExactHeaderSet) {
  for (const std::string target : {"/ping", "/pingpong", "/ping?x=1"}) {
    SCOPED_TRACE(target);
    // A kept connection; the body without a length ends it all the same.
    const auto response = rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: tv\r\n\r\n");
    EXPECT_EQ(response.status, 200);
    EXPECT_THAT(response.headerNames(), ElementsAre("Access-Control-Allow-Origin", "Accept-Ranges",
                                                    "transferMode.dlna.org", "Connection", "Date"));
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(response.header("transferMode.dlna.org"), "Streaming");
    EXPECT_EQ(response.header("Connection"), "Keep-Alive");
    EXPECT_EQ(response.body, "pong");
  }
}

// "Keep-Alive" is said of a connection that is kept; a request that asks to
// close (as HTTP/1.0 does unless it asks to keep alive) hears "close", and
// the connection ends after its answer.
TEST_F(CRVNHTTPRouteTableTest, TheConnectionHeaderSaysWhetherTheConnectionIsKept) {
  const struct {
    const char* version;
    const char* connection;  // the request's header, if any
    const char* answer;
  } cases[] = {{"HTTP/1.1", nullptr, "Keep-Alive"},
               {"HTTP/1.1", "close", "close"},
               {"HTTP/1.0", nullptr, "close"},
               {"HTTP/1.0", "keep-alive", "Keep-Alive"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " Connection: " + (c.connection ? c.connection : "-"));
    // The playlist has a length, so that only the request decides whether the connection is kept.
    const std::string request = std::string("GET /hls_native/0123abcd ") + c.version + "\r\nHost: tv\r\n" +
                                (c.connection ? std::string("Connection: ") + c.connection + "\r\n" : "") +
                                "\r\n";
    RawHttpConnection connection(port);
    ASSERT_TRUE(connection.send(request));
    const auto response = connection.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header("Connection"), c.answer);
    EXPECT_EQ(response->body, "#EXTM3U\n#EXT-X-VERSION:3\n");
    if (std::string_view(c.answer) == "close") {
      EXPECT_TRUE(connection.peerClosed());
    } else {
      ASSERT_TRUE(connection.send(request));
      EXPECT_TRUE(connection.readResponse());
    }
  }
}

TEST_F(CRVNHTTPRouteTableTest, PingCarriesItsLengthForARokuRenderer) {
  host->roku = true;
  host->rendererType = 4;
  const auto response = rawExchange(port, get("/ping"));
  EXPECT_EQ(response.header("Content-Length"), "4");
  EXPECT_EQ(response.body, "pong");
}

TEST_F(CRVNHTTPRouteTableTest, HeadOfPingSendsTheHeadersAlone) {
  const auto response = rawExchange(port, "HEAD /ping HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
}

TEST_F(CRVNHTTPRouteTableTest, MirrorWsIgnoresRangeAndPlainMirrorHonoursIt) {
  auto ws = rawExchange(port, get("/mirror/ws/abc", "Range: bytes=0-9\r\n"));
  EXPECT_EQ(ws.status, 200);
  EXPECT_FALSE(ws.header("Content-Range").has_value());
  EXPECT_EQ(ws.body, pattern(1000));
  EXPECT_EQ(routes->lastContextID, "abc");
  EXPECT_TRUE(routes->lastReset);
  EXPECT_EQ(ws.header("Accept-Ranges"), "bytes");  // the /mirror/ws/ form takes the general header rule

  auto plain = rawExchange(port, get("/mirror/0a1b", "Range: bytes=0-9\r\n"));
  EXPECT_EQ(plain.status, 206);
  EXPECT_EQ(plain.body, pattern(1000).substr(0, 10));
  EXPECT_FALSE(plain.header("Accept-Ranges").has_value());  // "^/mirror/[a-z0-9]*$" skips that rule

  rawExchange(port, "HEAD /mirror/0a1b HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_FALSE(routes->lastReset);
}

// The log of this test's process, from a fresh file.
class CRVNHTTPRouteTableLogTest : public CRVNHTTPRouteTableTest {
 protected:
  void SetUp() override {
    CRVNHTTPRouteTableTest::SetUp();
    CRVNLogger::instance().reloadPathsForTesting();
    CRVNLogger::instance().prepare();
    CRVNLogger::instance().setStderrLoggingEnabled(false);
  }
  void TearDown() override {
    CRVNLogger::instance().waitUntilWritten();
    CRVNLogger::instance().setStderrLoggingEnabled(true);
    CRVNLogger::instance().closeLogFile();
    CRVNHTTPRouteTableTest::TearDown();
  }
  std::filesystem::path logFile() const { return CRVNLogger::instance().logDirURL() / "corvanetv.log"; }
  // What the log gained while the server answered the request on a connection of its own.
  std::string logOf(const std::string& request) {
    CRVNLogger::instance().waitUntilWritten();
    const auto before = std::filesystem::file_size(logFile());
    const int announced = zeroConnectionAnnouncements();
    rawExchange(port, request);
    waitForZeroConnectionsAfter(announced);
    CRVNLogger::instance().waitUntilWritten();
    return withoutNetworkServiceEntries(readFile(logFile()).substr(before));
  }
  // The network service polls the Wi-Fi address on its own thread and may log
  // at any time: its entries are not the request's.
  static std::string withoutNetworkServiceEntries(const std::string& log) {
    // An entry begins with a line that begins with its date, "YYYY-MM-DD ".
    const auto beginsEntry = [&](size_t at) {
      static constexpr std::string_view shape = "dddd-dd-dd ";
      if (log.size() - at < shape.size()) return false;
      for (size_t i = 0; i < shape.size(); ++i) {
        const char c = log[at + i];
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) return false;
      }
      return true;
    };
    std::string kept;
    bool keep = true;
    for (size_t at = 0; at < log.size();) {
      const size_t end = std::min(log.find('\n', at), log.size() - 1) + 1;
      const std::string_view line(log.data() + at, end - at);
      if (beginsEntry(at)) keep = line.find("] [CRVNNetworking:") == std::string_view::npos;
      if (keep) kept.append(line);
      at = end;
    }
    return kept;
  }
  TempHome home;
};

// A request as a television sends it.
std::string tvRequest(const std::string& target, const std::string& extra = {}) {
  return "GET " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: Mozilla/5.0 (X11; Linux armv7l) "
         "AppleWebKit/537.36 "
         "(KHTML, like Gecko) Chrome/90.0.4430.225 Safari/537.36 CrKey/1.56.500000 DeviceType/Chromecast\r\n"
         "Accept: */*\r\nAccept-Encoding: identity;q=1, *;q=0\r\nRange: bytes=0-\r\n"
         "getcontentFeatures.dlna.org: 1\r\n" +
         extra + "Connection: close\r\n\r\n";
}

std::string manyHeaders(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "X-a" + std::to_string(i) + ": v\r\n";
  return lines;
}

// Each fetch is logged as one line: method, path without its query, peer and
// status; neither header block, nor the query, which may carry a secret.
TEST_F(CRVNHTTPRouteTableLogTest, EachRequestIsOneLineWithoutItsHeadersOrQuery) {
  struct Case {
    std::string what, request, line, status;
  };
  for (const Case& c : {
           Case{"a stream", tvRequest("/ping?token=s3cr3t&chunked=true"),
                " : GET /ping from 127.0.0.1:", ": 206 Partial Content"},
           Case{"a missing file", tvRequest("/missing.mp4?token=s3cr3t"),
                " : GET /missing.mp4 from 127.0.0.1:", ": 404 Not Found"},
           Case{"a large header", tvRequest("/ping?token=s3cr3t", "X-Big: " + pattern(12000) + "\r\n"),
                " : GET /ping from 127.0.0.1:", ": 206 Partial Content"},
       }) {
    SCOPED_TRACE(c.what);
    const std::string log = logOf(c.request);
    const size_t at = log.find(c.line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(c.line, at + 1), std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(c.status)) << line;
    for (const char* left : {"s3cr3t", "User-Agent", "Range:", "HTTP/1.1", "X-Big"})
      EXPECT_EQ(log.find(left), std::string::npos) << left << "\n" << log;
  }
}

size_t entries(const std::string& log) {
  size_t count = 0;
  for (size_t at = log.find("] ["); at != std::string::npos; at = log.find("] [", at + 1)) ++count;
  return count;
}

// A request for a path of 15 KB, outside any route and the document root.
std::string longPathRequest() { return get("/" + pattern(15000) + ".mp4"); }

TEST_F(CRVNHTTPRouteTableLogTest, ALongPathCostsTheLogAFewHundredBytes) {
  EXPECT_EQ(rawExchange(port, longPathRequest()).status, 404);
  CRVNLogger::instance().waitUntilWritten();
  const std::string log = readFile(logFile());
  EXPECT_LT(log.size(), 1600u) << log;
  EXPECT_NE(log.find("more bytes)"), std::string::npos);
  EXPECT_EQ(log.find(pattern(CRVNCommon::kMaxLoggedHeaderBytes)), std::string::npos);
}

// Requests from several addresses at once cannot grow the log past the
// logger's budget, and the lines logged before them stay.
TEST_F(CRVNHTTPRouteTableLogTest, AFloodOfRequestsKeepsTheLogBoundedAndItsFirstLines) {
  CRVNLog(server.get(), "start-up line");
  std::vector<std::thread> peers;
  for (int peer = 0; peer < 8; ++peer) {
    peers.emplace_back([this, peer] {
      for (int i = 0; i < 60; ++i) {
        RawHttpConnection connection(port, "127.0.0." + std::to_string(2 + peer));
        if (!connection.connected() || !connection.send(longPathRequest())) return;
        connection.readAll();
      }
    });
  }
  for (auto& peer : peers) peer.join();
  CRVNLogger::instance().waitUntilWritten();
  EXPECT_LT(std::filesystem::file_size(logFile()), CRVNLogRateLimiter::kBurstBytes + 4096);
  EXPECT_FALSE(std::filesystem::exists(CRVNLogger::instance().logDirURL() / "corvanetv.log.1"));
  EXPECT_NE(readFile(logFile()).find("] start-up line"), std::string::npos);
}

TEST_F(CRVNHTTPRouteTableTest, LongScreenClientPathsAreMatchedWithoutRecursion) {
  // A path near the head limit: matching it must not grow the stack with its length.
  const std::string id(HTTPConnection::kMaxHeaderBytes - 200, 'a');
  auto plain = rawExchange(port, get("/mirror/" + id));
  EXPECT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.header("Accept-Ranges").has_value());
  auto other = rawExchange(port, get("/mirror/" + id + "-"));
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.header("Accept-Ranges"), "bytes");
}

TEST_F(CRVNHTTPRouteTableTest, RoutesOfOtherPartsAnswer404UntilInstalled) {
  CRVNStreamRoutes::install(nullptr);
  for (const std::string target :
       {"/hls/abc", "/hls_native/abc", "/hlswrapper/x", "/thinstream/1", "/mirror/abc"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(rawExchange(port, get(target)).status, 404);
  }
}

TEST_F(CRVNHTTPRouteTableTest, StoppedSegmentStoreAnswersTheEmptyPlaylist) {
  CRVNStreamRoutes::install(nullptr);
  const auto playlist = rawExchange(port, get("/corvane_streaming"));
  EXPECT_EQ(playlist.status, 200);
  EXPECT_EQ(playlist.header("Content-type"), "application/vnd.apple.mpegurl");
  EXPECT_EQ(playlist.body, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:0\n#EXT-X-ENDLIST");
}

TEST_F(CRVNHTTPRouteTableTest, RoutesSetTheirContentTypes) {
  const auto dash = rawExchange(port, get("/dash_streaming"));
  EXPECT_EQ(dash.header("Content-type"), "application/dash+xml");
  EXPECT_EQ(dash.body, "<MPD/>");
  const auto playlist = rawExchange(port, get("/hls_native/0123abcd"));
  EXPECT_EQ(playlist.header("Content-Length"), "25");
  EXPECT_EQ(routes->lastContextID, "0123abcd");
}

TEST_F(CRVNHTTPRouteTableTest, AKeepAliveConnectionRepeatsTheLastContentType) {
  RawHttpConnection connection(port);
  // Plain 200 bodies carry no length and end the connection; HEAD keeps it.
  ASSERT_TRUE(connection.send("HEAD /dash_streaming HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(connection.readResponse());
  ASSERT_TRUE(connection.send("HEAD /ping HTTP/1.1\r\n\r\n"));
  const auto ping = connection.readResponse();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->header("Content-type"), "application/dash+xml");
}

TEST_F(CRVNHTTPRouteTableTest, MediaFilesAreServedWithTheirTypeAndWithoutCrossOrigin) {
  const std::string movie = served(media.path() / "movie.mp4");
  const auto response = rawExchange(port, get(movie));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-type"), "video/mp4");
  EXPECT_FALSE(response.header("Access-Control-Allow-Origin").has_value());
  EXPECT_EQ(response.header("transferMode.dlna.org"), "Streaming");
  EXPECT_EQ(response.body, pattern(3000));

  const auto ranged = rawExchange(port, get(movie, "Range: bytes=10-19,2990-\r\n"));
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("Content-Type").value_or("").rfind("multipart/byteranges; boundary=", 0), 0u);
  EXPECT_THAT(ranged.body, testing::HasSubstr(pattern(3000).substr(10, 10)));
  EXPECT_THAT(ranged.body, testing::HasSubstr(pattern(3000).substr(2990, 10)));
}

// The file played is served whatever its name or folder, though its path
// begins as a stream route's does: the whole file, its ranges, and the
// header that says it takes them.
TEST_F(CRVNHTTPRouteTableTest, TheFilePlayedIsServedWhateverItsNameOrFolder) {
  for (const std::string name : {"holiday.mp4", "mirror-holiday.mp4", "black_mirror_s01e01.mkv",
                                 "mirror/holiday.mp4", "mirror/ws/holiday.mp4", "mirror/clip", "spiegel.mp4",
                                 "ping.mp4", "thinstream.mp4", "hls/holiday.mp4", "dash_streaming.mp4",
                                 "corvane_streaming.mp4", "bundle.mp4", "_bundle/holiday.mp4"}) {
    SCOPED_TRACE(name);
    const auto file = media.path() / name;
    std::filesystem::create_directories(file.parent_path());
    const std::string bytes = name + ":" + pattern(100);
    std::ofstream(file) << bytes;
    const std::string target = served(file);
    ASSERT_EQ(target.substr(0, target.find('?')), "/" + name);

    const auto whole = rawExchange(port, get(target));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, bytes);
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    const auto ranged = rawExchange(port, get(target, "Range: bytes=10-19\r\n"));
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.body, bytes.substr(10, 10));
  }
}

TEST_F(CRVNHTTPRouteTableTest, AMappedExtensionGivesTheMappedType) {
  host->devices["127.0.0.1"] = CRVNStreamDevice{"MovTV", "Test TV", {}};
  const auto response = rawExchange(port, get(served(media.path() / "clip.mov")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-type"), "video/mp4");
  EXPECT_EQ(response.body, pattern(10));
}

TEST_F(CRVNHTTPRouteTableTest, ToshibaWorkaroundSetsItsContentFeatures) {
  host->devices["127.0.0.1"] = CRVNStreamDevice{"ToshibaTV", "Toshiba", {"ToshibaSpecificContentFeatures"}};
  const auto response = rawExchange(port, get(served(media.path() / "movie.mp4")));
  EXPECT_EQ(response.header("contentFeatures.dlna.org"),
            "DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");
}

TEST_F(CRVNHTTPRouteTableTest, TraversalAndUnregisteredFilesGet404) {
  const std::string escape = outside.path().filename().string();
  const std::vector<std::string> targets = {
      "/../../../../etc/passwd",
      "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "/%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd",
      "/..%2f..%2f..%2fetc%2fpasswd",
      "/../" + escape + "/secret.txt",
      "/link.txt",
      "/etc/passwd",
      "/missing.mp4",
      outside.path().string() + "/played.mp4",
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(rawExchange(port, get(target)).status, 404);
    EXPECT_EQ(commandOutput("curl -s -o /dev/null -w '%{http_code}' --path-as-is '" + url(target) + "'"),
              "404");
  }
}

TEST_F(CRVNHTTPRouteTableTest, TheRegisteredFileIsServedUnderItsURL) {
  server->setDocumentRoot("/");
  server->_updateServerURLWithIPAddress("127.0.0.1");
  const std::string played = (outside.path() / "played.mp4").string();
  const auto address = server->URLForLocalPath(played);
  ASSERT_TRUE(address);
  // Its path, and the token of this play.
  EXPECT_EQ(address->substr(0, address->find('?')), url(played));
  EXPECT_EQ(address->substr(url(played).size(), 7), "?token=");
  EXPECT_EQ(commandOutput("curl -s '" + *address + "'"), pattern(200));
  // Only that one file: its neighbour stays out of reach.
  EXPECT_EQ(commandOutput("curl -s -o /dev/null -w '%{http_code}' '" +
                          url((outside.path() / "secret.txt").string()) + "'"),
            "404");
}

TEST_F(CRVNHTTPRouteTableTest, BundleResourcesByTheirLastPathComponent) {
  TempDir resources;
  std::ofstream(resources.path() / "logo.png") << "png-bytes";
  setenv("CRVN_RESOURCE_DIR", resources.path().c_str(), 1);
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {"/_bundle/logo.png", 200}, {"/bundle/logo.png", 200}, {"/_bundle/a/b/logo.png", 200},
      {"/_bundle/icon.png", 404}, {"/_bundle/..", 404},      {"/_bundle/%2e%2e%2fsecret.txt", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = rawExchange(port, get(c.target));
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response.body, "png-bytes");
      EXPECT_EQ(response.header("Content-type"), "image/png");
    }
  }
  unsetenv("CRVN_RESOURCE_DIR");
}

TEST_F(CRVNHTTPRouteTableTest, OnlyGetAndHeadAreServed) {
  EXPECT_EQ(commandOutput("curl -s -o /dev/null -w '%{http_code}' -X POST '" + url("/ping") + "'"), "405");
  EXPECT_EQ(commandOutput("curl -s -o /dev/null -w '%{http_code}' -X OPTIONS '" + url("/ping") + "'"), "405");
  EXPECT_EQ(rawExchange(port, "GET /ping HTTP/3.0\r\n\r\n").status, 505);
  EXPECT_EQ(commandOutput("curl -s '" + url("/ping") + "'"), "pong");
}

}  // namespace

// A path, query or header a peer makes huge costs the log a few hundred
// bytes more than the television's own request.
TEST_F(CRVNHTTPRouteTableLogTest, AHugePathOrHeaderCostsAFewHundredBytesMoreThanATelevisionsRequest) {
  const std::string ordinary = logOf(tvRequest("/missing.mp4"));
  EXPECT_NE(ordinary.find(" : GET /missing.mp4 from 127.0.0.1:"), std::string::npos) << ordinary;
  struct Case {
    std::string name, request;
  };
  for (const Case& c : {
           Case{"path", tvRequest("/" + pattern(15000) + ".mp4")},
           Case{"query", tvRequest("/missing.mp4?" + pattern(15000))},
           Case{"header value", tvRequest("/missing.mp4", "X-Big: " + pattern(15000) + "\r\n")},
           Case{"header name", tvRequest("/missing.mp4", pattern(8000) + ": v\r\n")},
           Case{"many headers", tvRequest("/missing.mp4", manyHeaders(1000))},
           Case{"path and many headers", tvRequest("/" + pattern(8000), manyHeaders(500))},
       }) {
    SCOPED_TRACE(c.name);
    const std::string log = logOf(c.request);
    EXPECT_LT(log.size(), ordinary.size() + 600) << log;
    EXPECT_EQ(log.find(pattern(1000)), std::string::npos);
  }
}

// A guess at an HLS route logs the request and what became of it; a long
// guess is repeated only by its beginning.
TEST_F(CRVNHTTPRouteTableLogTest, GuessesAtTheHLSRoutesLogTheRequestAndWhatBecameOfIt) {
  CRVNStreamRoutes::install(nullptr);
  const std::string hls = logOf(get("/hls/" + pattern(40)));
  EXPECT_NE(hls.find("No HLS stream for \"" + pattern(40) + "\""), std::string::npos) << hls;
  // That line, the request's and the server's line for its last connection.
  EXPECT_EQ(entries(hls), 3u) << hls;
  EXPECT_LT(logOf(get("/hls/" + pattern(15000))).size(), hls.size() + 200);

  const std::string wrapper = logOf(get("/hlswrapper/" + pattern(40)));
  // The decoder's line, the request's with its status and the server's line.
  EXPECT_EQ(entries(wrapper), 3u) << wrapper;
  EXPECT_NE(wrapper.find("] We should not get here"), std::string::npos) << wrapper;
  EXPECT_NE(wrapper.find(" from 127.0.0.1:"), std::string::npos) << wrapper;
  EXPECT_NE(wrapper.find(": 404 Not Found"), std::string::npos) << wrapper;
  EXPECT_LT(logOf(get("/hlswrapper/" + pattern(15000))).size(), wrapper.size() + 200);
}

// A file whose playback has ended is withdrawn: the TV's transfer of it ends,
// and it gets 404 until it is played again, under a URL of the new play,
// whether it was a file of the user's or a copy in the media folder.
TEST_F(CRVNHTTPRouteTableTest, AWithdrawnFileIsRefusedAndItsTransfersEnd) {
  server->setDocumentRoot("/");
  server->_updateServerURLWithIPAddress("127.0.0.1");
  // Far larger than what the sockets buffer, so that its transfer is under way when withdrawn.
  constexpr uintmax_t kSize = 64 << 20;
  std::filesystem::resize_file(outside.path() / "played.mp4", kSize);
  std::filesystem::resize_file(media.path() / "movie.mp4", kSize);
  for (const auto& file : {outside.path() / "played.mp4", media.path() / "movie.mp4"}) {
    SCOPED_TRACE(file.string());
    const auto address = server->URLForLocalPath(file.string());
    ASSERT_TRUE(address);
    const std::string target = address->substr(url("").size());
    RawHttpConnection transfer(port);
    ASSERT_TRUE(transfer.send("GET " + target + " HTTP/1.1\r\nHost: tv\r\nRange: bytes=0-\r\n\r\n"));
    const std::string start = transfer.readBytes(4096);
    ASSERT_EQ(start.rfind("HTTP/1.1 206", 0), 0u) << start.substr(0, 100);

    server->withdrawFile(file.string());
    const std::string rest = transfer.readAll();
    EXPECT_LT(start.size() + rest.size(), kSize);
    EXPECT_EQ(rawExchange(port, get(target, "Range: bytes=0-9\r\n")).status, 404);

    // Played again: served again, under the new play's URL alone.
    const auto again = server->URLForLocalPath(file.string());
    ASSERT_TRUE(again);
    EXPECT_EQ(rawExchange(port, get(target, "Range: bytes=0-9\r\n")).status, 404);
    EXPECT_EQ(rawExchange(port, get(again->substr(url("").size()), "Range: bytes=0-9\r\n")).status, 206);
  }
}
