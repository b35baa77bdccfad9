#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "corvanetvsdk/streaming/CRVNHLSClient.h"
#include "corvanetvsdk/streaming/CRVNHLSStreamReader.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/FileServer.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/RawHttp.h"
#include "tests/support/SyntheticVideo.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

TEST(CRVNHLSStreamReaderTest, NullPacketsComeInWholeBatchesOfSixteen) {
  struct Case {
    uint64_t length;
    size_t bytes;
  };
  // 341 packets fit in 65,536 bytes, cut down to 336.
  for (const Case& c :
       {Case{65536, 64512}, Case{2000, 0}, Case{3071, 0}, Case{3072, 3072}, Case{524288, 522240}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(CRVNHLSStreamReader::nullPacketsForLength(c.length).size(), c.bytes);
  }
  const Data packets = CRVNHLSStreamReader::dataWithNullPackets(18);
  ASSERT_EQ(packets.size(), 18u * 192);
  for (size_t i = 0; i < 18; ++i) {
    const uint8_t* packet = packets.data() + i * 192;
    SCOPED_TRACE(i);
    EXPECT_EQ(packet[0] | packet[1] | packet[2] | packet[3], 0);
    EXPECT_EQ(packet[4], 0x47);
    EXPECT_EQ(packet[5], 0x1F);
    EXPECT_EQ(packet[6], 0xFF);
    EXPECT_EQ(packet[7], 0x10 | (i % 16));
    EXPECT_TRUE(std::all_of(packet + 8, packet + 192, [](uint8_t b) { return b == 0xFF; }));
  }
}

// A remote HLS stream (a master playlist of a 360p and a 720p variant, each
// with AAC, as ffmpeg's HLS muxer writes it) served by a plain HTTP server.
class CRVNHLSClientResponseTest : public StreamingServerFixture {
 protected:
  void SetUp() override {
    StreamingServerFixture::SetUp();
    const auto failure = writeTwoVariantHLS(remote.path().string(), 6);
    ASSERT_FALSE(failure) << *failure;
    files = FileServer::start(remote.path(), {});
    ASSERT_TRUE(files);
    masterURL = files->baseURL() + "/master.m3u8";
    startServer();
  }
  void TearDown() override {
    for (const auto& id : CRVNHLSClient::sharedClient().contextIDs())
      CRVNHLSClient::sharedClient().closeContextWithID(id);
    if (files) files->stop();
    StreamingServerFixture::TearDown();
  }
  std::shared_ptr<CRVNHLSClientContext> open(bool native) {
    auto context = CRVNHLSClient::sharedClient().createContextWithPlaylistURL(masterURL, "DLNA");
    std::promise<std::optional<CRVNHLSClientError>> opened;
    auto done = [&](std::optional<CRVNHLSClientError> error) { opened.set_value(error); };
    if (native)
      context->openNativeHLS(done);
    else
      context->openWithCompletionBlock(done);
    EXPECT_FALSE(opened.get_future().get());
    return context;
  }
  // Runs the command on another thread while the fake clock follows real
  // time (the reader's pauses run on it); bounded by a minute.
  std::string runWhileTicking(const std::string& command, int& status) {
    std::string output;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      output = commandOutput(command, &status);
      finished = true;
    });
    for (int i = 0; i < 6000 && !finished; ++i) {
      loop.advance(50ms);
      std::this_thread::sleep_for(10ms);
    }
    worker.join();
    return output;
  }

  TempDir remote;
  TempDir work;
  std::unique_ptr<FileServer> files;
  std::string masterURL;
};

// Walks ADTS frames; the number of frames, or -1 when one is not an MPEG-2
// header (ID bit) or the frames do not follow each other.
int mpeg2ADTSFrames(const std::string& bytes) {
  int frames = 0;
  size_t at = 0;
  while (at + 7 <= bytes.size()) {
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0 || !(h[1] & 0x08)) return -1;
    const size_t length = size_t((h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5);
    if (length < 7) return -1;
    at += length;
    ++frames;
  }
  return frames;
}

TEST_F(CRVNHLSClientResponseTest, AFinishedStreamIsSentWholeAs192BytePacketsWithRepairedAudioAndEnds) {
  auto context = open(false);
  const auto out = work.path() / "stream.m2ts";
  int status = -1;
  // curl ends only when the response does.
  const std::string curl =
      runWhileTicking("curl -sS --max-time 50 -D " + (work.path() / "head.txt").string() + " -o " +
                          out.string() + " " + url("/hls/" + context->contextID()) + " 2>&1",
                      status);
  ASSERT_EQ(status, 0) << curl;
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::ifstream headIn(work.path() / "head.txt");
  const std::string head((std::istreambuf_iterator<char>(headIn)), {});
  EXPECT_NE(head.find("Content-type: video/vnd.dlna.mpeg-tts"), std::string::npos) << head;
  EXPECT_NE(
      head.find("contentFeatures.dlna.org: DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01300000000000000000000000000000"),
      std::string::npos)
      << head;
  ASSERT_GT(bytes.size(), 100'000u);
  ASSERT_EQ(bytes.size() % 192, 0u);
  for (size_t at = 0; at < bytes.size(); at += 192) {
    ASSERT_EQ(bytes.substr(at, 4), std::string(4, '\0')) << at;
    ASSERT_EQ(uint8_t(bytes[at + 4]), 0x47) << at;
  }

  const std::string probe = commandOutput(
      "ffprobe -v error -show_entries stream=codec_name:format=format_name "
      "-of default=nw=1 " +
      out.string() + " 2>&1");
  EXPECT_NE(probe.find("format_name=mpegts"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  // The audio frames keep their ADTS headers, now marked MPEG-2.
  const auto audio = work.path() / "audio.adts";
  ASSERT_EQ(runCommand({"ffmpeg", "-v", "error", "-y", "-i", out.string(), "-map", "0:a", "-c", "copy", "-f",
                        "data", audio.string()}),
            0);
  std::ifstream audioIn(audio, std::ios::binary);
  const std::string adts((std::istreambuf_iterator<char>(audioIn)), {});
  EXPECT_GT(mpeg2ADTSFrames(adts), 200);  // six seconds of 44.1/48 kHz AAC
}

TEST_F(CRVNHLSClientResponseTest, UnknownContextsAnswer404) {
  const std::string id(40, 'a');
  for (const std::string& path : {"/hls/" + id, "/hls_native/" + id}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(
        rawExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").status,
        404);
  }
}

TEST_F(CRVNHLSClientResponseTest, TheNativeRouteServesTheMasterPlaylistWithoutThe360pVariant) {
  auto context = open(true);
  const auto response = rawExchange(port, "GET /hls_native/" + context->contextID() +
                                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-type"), "application/x-mpegurl");
  EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
  EXPECT_EQ(response.body.rfind("#EXTM3U", 0), 0u) << response.body;
  const std::string base = masterURL.substr(0, masterURL.rfind('/') + 1);
  EXPECT_NE(response.body.find("RESOLUTION=1280x720"), std::string::npos) << response.body;
  EXPECT_NE(response.body.find(base + "v1.m3u8"), std::string::npos) << response.body;
  EXPECT_EQ(response.body.find("640x360"), std::string::npos) << response.body;
  EXPECT_EQ(response.body.find("v0.m3u8"), std::string::npos) << response.body;
}

}  // namespace
}  // namespace crvn::test

namespace crvn::test {
namespace {

// A finished playlist whose first segment is missing on the server and
// whose second is a real one.
class CRVNHLSStreamReaderServedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto failure = writeTwoVariantHLS(remote.path().string(), 2);
    ASSERT_FALSE(failure) << *failure;
    files = FileServer::start(remote.path(), {.outputFile = (remote.path() / "server.log").string()});
    ASSERT_TRUE(files);
    const std::string base = files->baseURL() + "/";
    const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:2,\n" +
                             base + "missing.ts\n#EXTINF:2,\n" + base + "v0_0.ts\n#EXT-X-ENDLIST\n";
    context = CRVNHLSClientContext::initWithPlaylistData(Data(text.begin(), text.end()));
    std::promise<std::optional<CRVNHLSClientError>> opened;
    context->openWithCompletionBlock(
        [&](std::optional<CRVNHLSClientError> error) { opened.set_value(error); });
    ASSERT_FALSE(opened.get_future().get());
  }
  void TearDown() override {
    if (context) context->close();
    if (files) files->stop();
  }
  // One read, answered while the fake clock follows real time.
  std::optional<Data> read(CRVNHLSStreamReader& reader, uint64_t length) {
    auto answer = std::make_shared<std::promise<Data>>();
    auto future = answer->get_future();
    reader.readDataOfLength(length, [answer](Data data) { answer->set_value(std::move(data)); });
    for (int i = 0; i < 1000; ++i) {
      if (future.wait_for(10ms) == std::future_status::ready) return future.get();
      loop.advance(100ms);
    }
    return std::nullopt;
  }
  size_t requestsFor(const std::string& name) {
    std::ifstream in(remote.path() / "server.log");
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) count += line.find("GET /" + name) != std::string::npos;
    return count;
  }

  FakeMainLoop loop;
  TempDir remote;
  std::unique_ptr<FileServer> files;
  std::shared_ptr<CRVNHLSClientContext> context;
};

TEST_F(CRVNHLSStreamReaderServedTest, AMissingSegmentIsSkippedAfterThreeTriesAndTheEndEndsTheStream) {
  auto reader = context->streamReader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(context->streamReader(), reader);
  size_t real = 0;
  size_t nulls = 0;
  bool ended = false;
  for (int i = 0; i < 40 && !ended; ++i) {
    // Longer reads than the reader gives are cut to its limit.
    auto data = read(*reader, 64 * 1024 * 1024);
    ASSERT_TRUE(data) << "a read was not answered";
    ASSERT_LE(data->size(), CRVNHLSStreamReader::kMaxReadBytes);
    ASSERT_EQ(data->size() % 192, 0u);
    if (data->empty()) {
      ended = reader->isAtEnd();
      ASSERT_TRUE(ended) << "empty data before the end";
    } else if ((*data)[5] == 0x1F && (*data)[6] == 0xFF) {
      nulls += data->size();
    } else {
      real += data->size();
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(requestsFor("missing.ts"), size_t(CRVNHLSStreamReader::kMaxSegmentAttempts));
  EXPECT_EQ(requestsFor("v0_0.ts"), 1u);
  EXPECT_GT(nulls, 0u);  // while the missing segment was tried
  std::ifstream segment(remote.path() / "v0_0.ts", std::ios::binary | std::ios::ate);
  EXPECT_EQ(real, size_t(segment.tellg()) / 188 * 192);
  // Closing the context stops its reader; a closed context makes none.
  context->close();
  EXPECT_TRUE(reader->stopped());
  EXPECT_EQ(context->streamReader(), nullptr);
}

}  // namespace
}  // namespace crvn::test
