#include <gtest/gtest.h>

#include <set>

#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"

using namespace crvn;

namespace {

TEST(CRVNStreamTokenTest, TokensAre128RandomBitsInHexadecimal) {
  std::set<std::string> made;
  for (int i = 0; i < 1000; ++i) {
    const std::string token = CRVNStreamToken::make();
    ASSERT_EQ(token.size(), CRVNStreamToken::kLength);
    ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    made.insert(token);
  }
  EXPECT_EQ(made.size(), 1000u);
}

TEST(CRVNStreamTokenTest, TheTokenIsAddedAfterTheOtherQueryItems) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h:8080/spiegel?alias=CAST&chunked=true",
       "http://h:8080/spiegel?alias=CAST&chunked=true&token=T"},
      {"http://h:8080/home/u/a%20b.mp4", "http://h:8080/home/u/a%20b.mp4?token=T"},
      {"/spiegel?", "/spiegel?token=T"},
      {"/spiegel?a=1&", "/spiegel?a=1&token=T"},
      {"/a.mp4#t=5", "/a.mp4?token=T#t=5"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(CRVNStreamToken::appendedTo(url, "T"), expected) << url;
}

TEST(CRVNStreamTokenTest, OnlyTheExactTokenItemCounts) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::pair<std::string, bool> cases[] = {
      {"/spiegel?alias=CAST&chunked=true&token=" + token, true},
      {"/spiegel?token=" + token + "&alias=CAST", true},
      {"/a.mp4?token=" + token + "#x", true},
      {"/a.mp4?token=wrong&token=" + token, true},
      {"/spiegel?alias=CAST&chunked=true", false},
      {"/spiegel", false},
      {"/spiegel/token=" + token, false},  // in the path, not the query
      {"/spiegel?token=", false},
      {"/spiegel?token=" + token.substr(1), false},
      {"/spiegel?token=" + token + "0", false},
      {"/spiegel?token=0123456789ABCDEF0123456789ABCDEF", false},
      {"/spiegel?xtoken=" + token, false},
      {"/spiegel?token%3D" + token, false},
      {"/spiegel?Token=" + token, false},
      {"/spiegel#token=" + token, false},
  };
  for (const auto& [target, carried] : cases)
    EXPECT_EQ(CRVNStreamToken::isCarriedBy(target, token), carried) << target;
  EXPECT_FALSE(CRVNStreamToken::isCarriedBy("/spiegel?token=", ""));
}

TEST(CRVNStreamTokenTest, ALogLineKeepsTheStartOfEachToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::pair<std::string, std::string> cases[] = {
      {"GET /spiegel?alias=CAST&chunked=true&token=" + token + " HTTP/1.1",
       "GET /spiegel?alias=CAST&chunked=true&token=0123... HTTP/1.1"},
      {"mediaURL : http://h/a.mp4?token=" + token + "&b=" + "1?token=" + token,
       "mediaURL : http://h/a.mp4?token=0123...&b=1?token=0123..."},
      {"?src=http%3A%2F%2Fh%2Fspiegel%3Ftoken%3D" + token, "?src=http%3A%2F%2Fh%2Fspiegel%3Ftoken%3D0123..."},
      {"TOKEN=" + token, "TOKEN=0123..."},
      {"token=" + token.substr(0, 10), "token=0123..."},
      {"token=0123", "token=0123"},
      {"token=", "token="},
      {"no token here", "no token here"},
      {"token=xyz", "token=xyz"},
  };
  for (const auto& [line, logged] : cases) EXPECT_EQ(CRVNStreamToken::masked(line), logged) << line;
}

// The context ids of the screen and HLS streams and the proxy's tokens are
// secrets of a play as the token is: a log line keeps only their start.
TEST(CRVNStreamTokenTest, ALogLineKeepsTheStartOfEachContextIdAndProxyToken) {
  const std::string id = "0123456789abcdef0123456789abcdef01234567";
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::pair<std::string, std::string> cases[] = {
      {"GET /mirror/" + id + " HTTP/1.1", "GET /mirror/0123... HTTP/1.1"},
      {"WS hls uri : http://10.0.0.2:8080/mirror/ws/" + id,
       "WS hls uri : http://10.0.0.2:8080/mirror/ws/0123..."},
      {"hls uri: http://h:8080/hls/" + id + "/", "hls uri: http://h:8080/hls/0123.../"},
      {"natvive hls uri: http://h:8080/hls_native/" + id,
       "natvive hls uri: http://h:8080/hls_native/0123..."},
      {"GET /proxy/" + token + ".mp4 HTTP/1.1", "GET /proxy/0123....mp4 HTTP/1.1"},
      {"?src=http%3A%2F%2Fh%2Fmirror%2Fws%2F" + id, "?src=http%3A%2F%2Fh%2Fmirror%2Fws%2F0123..."},
      {"%2FHLS%2F" + id + "%2Fproxy%2F" + token, "%2FHLS%2F0123...%2Fproxy%2F0123..."},
      {"GET /mirror/ws/0123 HTTP/1.1", "GET /mirror/ws/0123 HTTP/1.1"},
      {"GET /mirror HTTP/1.1", "GET /mirror HTTP/1.1"},
      {"/hlswrapper/http%3A%2F%2Fh%2Fa.m3u8", "/hlswrapper/http%3A%2F%2Fh%2Fa.m3u8"},
  };
  for (const auto& [line, logged] : cases) EXPECT_EQ(CRVNStreamToken::masked(line), logged) << line;
}

TEST(CRVNStreamTokenTest, EachMirroringHasAScreenTokenOfItsOwn) {
  const std::string first = CRVNStreamToken::screenToken();
  EXPECT_EQ(first.size(), CRVNStreamToken::kLength);
  EXPECT_EQ(CRVNStreamToken::screenToken(), first);
  const std::string next = CRVNStreamToken::renewScreenToken();
  EXPECT_NE(next, first);
  EXPECT_EQ(CRVNStreamToken::screenToken(), next);
}

TEST(CRVNStreamTokenTest, AStoppedMirroringsTokenIsRetiredUntilTheNextOneIsMade) {
  const std::string stopped = CRVNStreamToken::renewScreenToken();
  const std::string url = CRVNStreamToken::appendedTo("/spiegel?alias=CAST", stopped);
  CRVNStreamToken::retireScreenToken();
  // No token at all, and none made on use: no URL carries the current one.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(CRVNStreamToken::screenToken(), "");
    EXPECT_FALSE(CRVNStreamToken::isCarriedBy(url, CRVNStreamToken::screenToken()));
    EXPECT_FALSE(CRVNStreamToken::isCarriedBy("/spiegel?token=", CRVNStreamToken::screenToken()));
  }
  const std::string next = CRVNStreamToken::renewScreenToken();
  EXPECT_EQ(next.size(), CRVNStreamToken::kLength);
  EXPECT_NE(next, stopped);
  EXPECT_EQ(CRVNStreamToken::screenToken(), next);
  EXPECT_FALSE(CRVNStreamToken::isCarriedBy(url, CRVNStreamToken::screenToken()));
}

}  // namespace
