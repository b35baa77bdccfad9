#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"
#include "corvanetvsdk/streaming/CRVNHLSWrapperTag.h"
#include "corvanetvsdk/streaming/HLSProxyDataProvider.h"
#include "corvanetvsdk/streaming/HLSm3u8Proxy.h"
#include "platform/net/UrlEncoding.h"
#include "tests/support/FreePorts.h"
#include "tests/support/HttpRecorder.h"

using namespace crvn;
using namespace crvn::test;

namespace {

const std::string kServer = "http://192.168.1.5:8080";

// The local wrapper URL of a remote URL, built independently of the code under test.
std::string local(const std::string& remote, const std::string& name) {
  const std::string source = CRVNBase64::encode(reinterpret_cast<const uint8_t*>(remote.data()), remote.size());
  return kServer + "/hlswrapper/" + name + "?src=" + percentEncode(source, UrlCharacterSet::QueryValue) +
         "&tag=" + CRVNHLSWrapperTag::tagForRemoteURL(remote);
}

// The local URL with its server part taken off, as a television sends it.
std::string requestURI(const std::string& localURL) { return localURL.substr(kServer.size()); }

}  // namespace

TEST(HLSm3u8ProxyTest, EncodesTheLowerCasedLastComponentAndTheSourceInBase64) {
  struct Row {
    std::string remote;
    std::string name;
  };
  const std::vector<Row> rows = {
      {"http://cdn.example/live/Seg1.TS", "seg1.ts"},
      {"http://cdn.example", "data.ts"},
      {"http://cdn.example/", "data.ts"},
      {"https://cdn.example/a/Index.M3U8?token=x+y/z", "index.m3u8"},
      {"http://cdn.example/dir/", "dir"},
      {"http://cdn.example/a%20b.ts", "a%20b.ts"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.remote);
    const std::string encoded = HLSm3u8Proxy::encodeToLocalURL(row.remote, false, kServer);
    EXPECT_EQ(encoded, local(row.remote, row.name));
    EXPECT_EQ(HLSm3u8Proxy::encodeToLocalURL(row.remote, true, kServer + "/"), encoded);
    EXPECT_EQ(HLSm3u8Proxy::decodeTORemoteURL(encoded), row.remote);
    EXPECT_EQ(HLSm3u8Proxy::decodeTORemoteURL(requestURI(encoded)), row.remote);
  }
}

TEST(HLSm3u8ProxyTest, OnlyHttpAndHttpsURLsAreWrapped) {
  for (const std::string url : {"skd://key-1", "file:///etc/passwd", "data:text/plain,x", "relative/seg.ts", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(HLSm3u8Proxy::encodeToLocalURL(url, false, kServer), url);
  }
}

TEST(HLSm3u8ProxyTest, RefusesSourcesThisProcessDidNotIssue) {
  const std::string remote = "http://127.0.0.1:9/internal/secret.ts";
  const std::string good = local(remote, "secret.ts");
  ASSERT_EQ(HLSm3u8Proxy::decodeTORemoteURL(good), remote);
  const std::string source = percentEncode(
      CRVNBase64::encode(reinterpret_cast<const uint8_t*>(remote.data()), remote.size()), UrlCharacterSet::QueryValue);
  const std::string otherTag = CRVNHLSWrapperTag::tagForRemoteURL("http://127.0.0.1:9/other.ts");
  const std::vector<std::string> refused = {
      "/hlswrapper/secret.ts?src=" + source,                                  // no tag
      "/hlswrapper/secret.ts?src=" + source + "&tag=",                        // empty tag
      "/hlswrapper/secret.ts?src=" + source + "&tag=" + otherTag,             // another URL's tag
      "/hlswrapper/secret.ts?src=" + source + "&tag=" + otherTag.substr(1),   // short tag
      "/hlswrapper/secret.ts",                                                // no query
      "/hlswrapper/secret.ts?src=",                                           // no value
      "/hlswrapper/secret.ts?src=%%%&tag=" + otherTag,                        // undecodable escapes
      "/hlswrapper/x?src=" + percentEncode("ZmlsZTovLy9ldGMvcGFzc3dk", UrlCharacterSet::QueryValue) + "&tag=" +
          CRVNHLSWrapperTag::tagForRemoteURL("file:///etc/passwd"),  // issued-looking, but not http
  };
  for (const auto& uri : refused) {
    SCOPED_TRACE(uri);
    EXPECT_FALSE(HLSm3u8Proxy::decodeTORemoteURL(uri));
    EXPECT_EQ(HLSProxyDataProvider::proxyURL(uri, kServer).outcome,
              HLSProxyDataProvider::Result::Outcome::NotIssued);
  }
}

// A playlist is what begins with "#EXTM3U"; a segment, whatever its URL, is not.
TEST(HLSm3u8ProxyTest, PlaylistsAreRecognisedByWhatTheyHold) {
  struct Row {
    const char* what;
    std::string body;
    bool playlist;
  };
  const std::vector<Row> rows = {
      {"a media playlist", "#EXTM3U\n#EXTINF:2,\nseg.ts\n", true},
      {"after a byte-order mark", "\xEF\xBB\xBF#EXTM3U\n", true},
      {"after blank lines", "\r\n \t\n#EXTM3U\r\n", true},
      {"a transport-stream segment", std::string("\x47\x40\x00\x10\x00#EXTM3U", 12), false},
      {"a tag without the header", "#EXTINF:2,\nseg.ts\n", false},
      {"the header further on", "<html>#EXTM3U</html>", false},
      {"the header in lower case", "#extm3u\n", false},
      {"nothing", "", false},
      {"only blanks", " \r\n", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(HLSProxyDataProvider::isPlaylistText(row.body), row.playlist);
  }
}

TEST(HLSm3u8ProxyTest, RewritesEveryURIOfAPlaylist) {
  const std::string base = "http://cdn.example/live/index.m3u8";
  struct Row {
    const char* what;
    std::string input;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"relative segment, upper case",
       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nSeg1.TS\n#EXT-X-ENDLIST\n",
       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + local("http://cdn.example/live/Seg1.TS", "seg1.ts") +
           "\n#EXT-X-ENDLIST\n"},
      {"absolute segment on another host",
       "#EXTINF:2,\nhttps://other.example/v/seg2.ts?t=1\n",
       "#EXTINF:2,\n" + local("https://other.example/v/seg2.ts?t=1", "seg2.ts") + "\n"},
      {"root-relative and dot segments",
       "/x/seg.ts\n../up/seg.ts\n./here.ts\n",
       local("http://cdn.example/x/seg.ts", "seg.ts") + "\n" + local("http://cdn.example/up/seg.ts", "seg.ts") +
           "\n" + local("http://cdn.example/live/here.ts", "here.ts") + "\n"},
      {"scheme-relative variant",
       "#EXT-X-STREAM-INF:BANDWIDTH=1\n//mirror.example/hi.m3u8\n",
       "#EXT-X-STREAM-INF:BANDWIDTH=1\n" + local("http://mirror.example/hi.m3u8", "hi.m3u8") + "\n"},
      {"variants relative and absolute",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nhi/index.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=200000\nhttps://other.example/lo.m3u8\n",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n" +
           local("http://cdn.example/live/hi/index.m3u8", "index.m3u8") +
           "\n#EXT-X-STREAM-INF:BANDWIDTH=200000\n" + local("https://other.example/lo.m3u8", "lo.m3u8") + "\n"},
      {"media rendition: the rest of the line stays",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",URI=\"a/b.m3u8\",NAME=\"English\"\n",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",URI=\"" + local("http://cdn.example/live/a/b.m3u8", "b.m3u8") +
           "\",NAME=\"English\"\n"},
      {"key with blanks around the equals sign and a lower-case name",
       "#EXT-X-KEY:METHOD=AES-128,uri = \"../keys/k.bin\",IV=0x1\n",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"" + local("http://cdn.example/keys/k.bin", "k.bin") + "\",IV=0x1\n"},
      {"a second URI attribute takes the first one's local URL",
       "#EXT-X-X:URI=\"one.ts\",OTHER-URI=\"two.ts\"\n",
       "#EXT-X-X:URI=\"" + local("http://cdn.example/live/one.ts", "one.ts") + "\",OTHER-URI=\"" +
           local("http://cdn.example/live/one.ts", "one.ts") + "\"\n"},
      {"a key URI of another scheme stays",
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key-1\"\n",
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key-1\"\n"},
      {"blank lines dropped, CRLF and blanks trimmed, comments kept",
       "#EXTM3U\r\n\r\n   \r\n# a comment\r\n  seg.ts  \r\n\n",
       "#EXTM3U\n# a comment\n" + local("http://cdn.example/live/seg.ts", "seg.ts") + "\n"},
      {"a URI that does not parse stays", "seg ment.ts\n", "seg ment.ts\n"},
      {"no final line break", "#EXTINF:2,\nlast.ts",
       "#EXTINF:2,\n" + local("http://cdn.example/live/last.ts", "last.ts") + "\n"},
      {"empty playlist", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(HLSm3u8Proxy::rewritePlaylist(row.input, base, kServer), row.expected);
  }
}

TEST(HLSm3u8ProxyTest, MarkedURLIsHandedOutUnchangedOnlyWhenItsServerAllowsEveryOrigin) {
  HttpRecorder open({.responseHeaders = {"Access-Control-Allow-Origin: *"}});
  HttpRecorder closed({.responseHeaders = {"Access-Control-Allow-Origin: https://example.com"}});
  ASSERT_TRUE(open.running()) << open.error();
  ASSERT_TRUE(closed.running()) << closed.error();

  const std::string allowed = open.baseUrl() + "/CRVNNoProxy/live.m3u8";
  EXPECT_EQ(HLSm3u8Proxy::encodeToLocalURL(allowed, true, kServer), allowed);
  const auto requests = open.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "OPTIONS");
  EXPECT_EQ(requests[0].header("Origin"), HLSm3u8Proxy::kCORSProbeOrigin);
  EXPECT_EQ(requests[0].header("Access-Control-Request-Method"), "GET");

  const std::string refused = closed.baseUrl() + "/live.m3u8?CRVNNoProxy=1";
  EXPECT_EQ(HLSm3u8Proxy::encodeToLocalURL(refused, true, kServer), local(refused, "live.m3u8"));

  const std::string silent = "http://127.0.0.1:" + std::to_string(freePortRange(1)) + "/CRVNNoProxy.m3u8";
  EXPECT_EQ(HLSm3u8Proxy::encodeToLocalURL(silent, true, kServer), local(silent, "crvnnoproxy.m3u8"));

  // Without the marker nothing is asked.
  HLSm3u8Proxy::encodeToLocalURL(open.baseUrl() + "/plain.m3u8", true, kServer);
  EXPECT_EQ(open.requests().size(), 1u);
}

TEST(HLSm3u8ProxyTest, RewriteProbesEachOriginOnce) {
  HttpRecorder open({.responseHeaders = {"Access-Control-Allow-Origin: *"}});
  ASSERT_TRUE(open.running()) << open.error();
  const std::string base = open.baseUrl() + "/CRVNNoProxy/index.m3u8";
  const std::string playlist = "#EXTM3U\n#EXTINF:2,\ns1.ts\n#EXTINF:2,\ns2.ts\n#EXTINF:2,\ns3.ts\n";
  EXPECT_EQ(HLSm3u8Proxy::rewritePlaylist(playlist, base, kServer),
            "#EXTM3U\n#EXTINF:2,\n" + open.baseUrl() + "/CRVNNoProxy/s1.ts\n#EXTINF:2,\n" + open.baseUrl() +
                "/CRVNNoProxy/s2.ts\n#EXTINF:2,\n" + open.baseUrl() + "/CRVNNoProxy/s3.ts\n");
  EXPECT_EQ(open.requests().size(), 1u);
}

TEST(HLSm3u8ProxyTest, HostileLinesAreKeptOrWrappedWithoutFailing) {
  const std::string base = "http://cdn.example/live/index.m3u8";
  struct Row {
    const char* what;
    std::string input;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"unclosed attribute", "#EXT-X-KEY:URI=\"k.bin\n", "#EXT-X-KEY:URI=\"k.bin\n"},
      {"empty attribute resolves to the playlist", "#EXT-X-MAP:URI=\"\"\n",
       "#EXT-X-MAP:URI=\"" + local(base, "index.m3u8") + "\"\n"},
      {"NUL byte in a URI line", std::string("seg\0.ts\n", 8), std::string("seg\0.ts\n", 8)},
      {"lone carriage returns", "\r\r\n", ""},
      {"javascript URI", "javascript:alert(1)\n", "javascript:alert(1)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(HLSm3u8Proxy::rewritePlaylist(row.input, base, kServer), row.expected);
  }
  // Long lines and many attributes: every line comes back, each once.
  const std::string longLine = "#EXT-X-DATA:" + std::string(200000, 'x') + "\n";
  EXPECT_EQ(HLSm3u8Proxy::rewritePlaylist(longLine, base, kServer), longLine);
  std::string many = "#EXT-X-X:";
  for (int i = 0; i < 1000; ++i) many += "URI=\"a.ts\",";
  const std::string rewritten = HLSm3u8Proxy::rewritePlaylist(many + "\n", base, kServer);
  EXPECT_EQ(rewritten.find("URI=\"a.ts\""), std::string::npos);
  EXPECT_EQ(rewritten.back(), '\n');
}

TEST(HLSm3u8ProxyTest, LoopbackAndLinkLocalURIsOfAFetchedPlaylistAreNeverWrapped) {
  struct Row {
    const char* playlist;
    const char* uri;
    bool wrapped;
  };
  const std::vector<Row> rows = {
      {"http://cdn.example/live/index.m3u8", "http://127.0.0.1:8080/ping", false},
      {"http://cdn.example/live/index.m3u8", "http://127.8.9.10/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://localhost:631/", false},
      {"http://cdn.example/live/index.m3u8", "http://LocalHost./a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://0.0.0.0:8080/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://[::1]:8080/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://[::ffff:127.0.0.1]/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://169.254.169.254/latest/meta-data", false},
      {"http://cdn.example/live/index.m3u8", "http://[fe80::1]/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://192.168.1.1/admin", false},
      {"http://cdn.example/live/index.m3u8", "http://10.0.0.8/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://172.20.0.1/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://[fd00::5]/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://nas.local/a.ts", false},
      {"http://cdn.example/live/index.m3u8", "http://172.32.0.1/a.ts", true},
      {"http://cdn.example/live/index.m3u8", "https://other.example/a.ts", true},
      // A playlist of the local network may name the local network, not this machine.
      {"http://192.168.1.20/live/index.m3u8", "http://192.168.1.21/a.ts", true},
      {"http://nas.local/live/index.m3u8", "http://10.1.2.3/a.ts", true},
      {"http://192.168.1.20/live/index.m3u8", "http://127.0.0.1/a.ts", false},
      // A playlist on this machine keeps its own segments.
      {"http://127.0.0.1:9000/index.m3u8", "http://127.0.0.1:9000/a.ts", true},
      {"http://127.0.0.1:9000/index.m3u8", "http://127.0.0.1:9001/a.ts", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.playlist) + " -> " + row.uri);
    const std::string uri = row.uri;
    const std::string name = uri.substr(uri.find_last_of('/') + 1);
    const std::string wrapped = local(uri, name.empty() ? "data.ts" : name);
    EXPECT_EQ(HLSm3u8Proxy::rewritePlaylist(uri + "\n", row.playlist, kServer).find(kServer + "/hlswrapper/") == 0,
              row.wrapped);
    const std::string attribute = "#EXT-X-KEY:METHOD=AES-128,URI=\"" + uri + "\"\n";
    EXPECT_EQ(HLSm3u8Proxy::rewritePlaylist(attribute, row.playlist, kServer),
              row.wrapped ? "#EXT-X-KEY:METHOD=AES-128,URI=\"" + wrapped + "\"\n" : attribute);
  }
}
