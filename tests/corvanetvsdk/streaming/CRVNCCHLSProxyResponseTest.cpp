#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"
#include "corvanetvsdk/streaming/CRVNHLSWrapperTag.h"
#include "corvanetvsdk/streaming/HLSm3u8Proxy.h"
#include "platform/net/UrlEncoding.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileServer.h"
#include "tests/support/FreePorts.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string get(const std::string& target, const std::string& extra = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n" + extra + "\r\n";
}

// A remote HLS stream made by ffmpeg (6 s, H.264 and AAC, three 2 s segments),
// served by python's http.server on 127.0.0.1, and the streaming server
// whose URL is http://127.0.0.1:<port>.
class CRVNCCHLSProxyResponseTest : public StreamingServerFixture {
 protected:
  void SetUp() override {
    StreamingServerFixture::SetUp();
    server->_updateServerURLWithIPAddress("127.0.0.1");
    ASSERT_TRUE(server->serverURL());
    serverURL = *server->serverURL();

    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi",
                   "-i", "sine", "-t", "6", "-c:v", "libx264", "-g", "50", "-c:a", "aac", "-f", "hls", "-hls_time", "2",
                   "-hls_playlist_type", "vod", (stream.path() / "out.m3u8").string()}),
              0)
        << output();

    origin = FileServer::start(stream.path(), {.outputFile = (logs.path() / "origin.log").string()});
    ASSERT_TRUE(origin) << readFile(logs.path() / "origin.log");
    remoteBase = origin->baseURL();
  }
  void TearDown() override {
    if (origin) origin->stop();
    StreamingServerFixture::TearDown();
  }

  // Runs a program to its end (at most two minutes); its exit status.
  int run(const std::vector<std::string>& argv) {
    std::filesystem::remove(logs.path() / "out.txt");
    auto child = ChildProcess::start(argv, {.outputFile = (logs.path() / "out.txt").string()});
    if (!child) return -1;
    const int status = child->waitForExit(120s);
    child->stop();
    return status;
  }
  std::string output() const { return readFile(logs.path() / "out.txt"); }
  std::string wrapped(const std::string& remotePath) const {
    return HLSm3u8Proxy::encodeToLocalURL(remoteBase + remotePath, true, serverURL);
  }
  std::string requestURI(const std::string& localURL) const { return localURL.substr(serverURL.size()); }

  TempDir stream;
  TempDir logs;
  std::unique_ptr<FileServer> origin;
  std::string remoteBase;
  std::string serverURL;
};

}  // namespace

TEST_F(CRVNCCHLSProxyResponseTest, FfprobeOpensAndDecodesTheStreamThroughTheWrapper) {
  const std::string playlist = wrapped("/out.m3u8");
  ASSERT_EQ(playlist.rfind(serverURL + "/hlswrapper/out.m3u8?src=", 0), 0u) << playlist;

  ASSERT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0",
                 playlist}),
            0)
      << output();
  const std::string streams = output();
  EXPECT_NE(streams.find("h264,video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac,audio"), std::string::npos) << streams;

  ASSERT_EQ(run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", playlist}),
            0)
      << output();
  EXPECT_EQ(lines(output()).front(), "150");

  EXPECT_EQ(run({"ffmpeg", "-v", "error", "-xerror", "-i", playlist, "-f", "null", "-"}), 0) << output();
}

TEST_F(CRVNCCHLSProxyResponseTest, PlaylistIsServedRewrittenWithItsLength) {
  const auto response = rawExchange(port, get(requestURI(wrapped("/out.m3u8"))));
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
  const auto original = lines(readFile(stream.path() / "out.m3u8"));
  const auto served = lines(response.body);
  ASSERT_EQ(served.size(), original.size());
  int segments = 0;
  for (size_t i = 0; i < served.size(); ++i) {
    SCOPED_TRACE(served[i]);
    if (original[i].starts_with("#")) {
      EXPECT_EQ(served[i], original[i]);
      continue;
    }
    ++segments;
    EXPECT_EQ(served[i].rfind(serverURL + "/hlswrapper/" + original[i] + "?src=", 0), 0u);
    EXPECT_EQ(HLSm3u8Proxy::decodeTORemoteURL(served[i]), remoteBase + "/" + original[i]);
  }
  EXPECT_EQ(segments, 3);
}

TEST_F(CRVNCCHLSProxyResponseTest, SegmentIsRelayedAsItIsAndHonoursARange) {
  const std::string segment = readFile(stream.path() / "out0.ts");
  ASSERT_GT(segment.size(), 1000u);
  const std::string uri = requestURI(wrapped("/out0.ts"));
  const auto whole = rawExchange(port, get(uri));
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Content-Length"), std::to_string(segment.size()));
  EXPECT_EQ(whole.body, segment);

  const auto part = rawExchange(port, get(uri, "Range: bytes=100-199\r\n"));
  ASSERT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Range"), "bytes 100-199/" + std::to_string(segment.size()));
  EXPECT_EQ(part.body, segment.substr(100, 100));
}

// What a fetch brings decides: a segment whose path holds "m3u8" is relayed
// byte for byte, and a playlist is rewritten whatever its URL says.
TEST_F(CRVNCCHLSProxyResponseTest, WhatTheRemoteServesDecidesWhetherItIsRewritten) {
  const std::string segment = readFile(stream.path() / "out0.ts");
  std::filesystem::create_directories(stream.path() / "m3u8-cache");
  std::filesystem::copy_file(stream.path() / "out0.ts", stream.path() / "m3u8-cache" / "out0.ts");
  std::filesystem::copy_file(stream.path() / "out0.ts", stream.path() / "seg.m3u8.ts");
  std::filesystem::copy_file(stream.path() / "out.m3u8", stream.path() / "playlist");
  for (const std::string path : {"/m3u8-cache/out0.ts", "/seg.m3u8.ts", "/out0.ts?format=m3u8"}) {
    SCOPED_TRACE(path);
    const auto response = rawExchange(port, get(requestURI(wrapped(path))));
    ASSERT_EQ(response.status, 200);
    EXPECT_TRUE(response.body == segment) << "the segment was not relayed as it is";
  }
  for (const std::string path : {"/playlist", "/playlist?format=m3u8"}) {
    SCOPED_TRACE(path);
    const auto response = rawExchange(port, get(requestURI(wrapped(path))));
    ASSERT_EQ(response.status, 200);
    const auto served = lines(response.body);
    ASSERT_EQ(served.size(), lines(readFile(stream.path() / "out.m3u8")).size());
    EXPECT_EQ(std::count_if(served.begin(), served.end(),
                            [&](const std::string& line) {
                              return line.rfind(serverURL + "/hlswrapper/out", 0) == 0 &&
                                     HLSm3u8Proxy::decodeTORemoteURL(line).value_or("").starts_with(
                                         remoteBase + "/out");
                            }),
              3);
  }
}

TEST_F(CRVNCCHLSProxyResponseTest, SourceNotIssuedByThisProgramIs404AndNothingIsFetched) {
  HttpRecorder target;
  ASSERT_TRUE(target.running()) << target.error();
  const std::string remote = target.baseUrl() + "/admin.m3u8";
  const std::string source = percentEncode(
      CRVNBase64::encode(reinterpret_cast<const uint8_t*>(remote.data()), remote.size()), UrlCharacterSet::QueryValue);
  for (const std::string& uri : {"/hlswrapper/admin.m3u8?src=" + source,
                                "/hlswrapper/admin.m3u8?src=" + source + "&tag=" +
                                    CRVNHLSWrapperTag::tagForRemoteURL(remote + "x"),
                                std::string("/hlswrapper/x")}) {
    SCOPED_TRACE(uri);
    const auto response = rawExchange(port, get(uri));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.header("Content-Length"), "0");
    EXPECT_EQ(response.body, "");
  }
  EXPECT_TRUE(target.requests().empty());
  // The same source, issued by the program, is fetched.
  EXPECT_EQ(rawExchange(port, get(requestURI(HLSm3u8Proxy::encodeToLocalURL(remote, true, serverURL)))).status, 200);
  EXPECT_EQ(target.requests().size(), 1u);
}

TEST_F(CRVNCCHLSProxyResponseTest, FailedFetchAnswers502) {
  HttpRecorder failing({.status = 500, .body = "broken"});
  ASSERT_TRUE(failing.running()) << failing.error();
  const std::string closed = "http://127.0.0.1:" + std::to_string(freePortRange(1));
  for (const std::string& local : {wrapped("/missing.ts"), wrapped("/missing.m3u8"),
                                  HLSm3u8Proxy::encodeToLocalURL(failing.baseUrl() + "/live.m3u8", true, serverURL),
                                  HLSm3u8Proxy::encodeToLocalURL(closed + "/seg.ts", true, serverURL)}) {
    SCOPED_TRACE(local);
    const auto response = rawExchange(port, get(requestURI(local)));
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(response.header("Content-Length"), "0");
    EXPECT_EQ(response.body, "");
  }
}

TEST_F(CRVNCCHLSProxyResponseTest, PlaylistThatIsNotUTF8Answers502) {
  std::ofstream(stream.path() / "bad.m3u8", std::ios::binary) << "#EXTM3U\n\xff\xfe.ts\n";
  EXPECT_EQ(rawExchange(port, get(requestURI(wrapped("/bad.m3u8")))).status, 502);
}
