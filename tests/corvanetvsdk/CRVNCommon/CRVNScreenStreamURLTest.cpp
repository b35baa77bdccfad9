#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNScreenStreamURL.h"

namespace crvn {
namespace {

constexpr const char* kStreamTestServer = "http://10.0.0.5:8080";
const std::string kStreamTestContext(40, 'a');

// The screen stream is told by its URL as the program makes it: the
// mirroring's scheme, or the server's own stream route with a context id;
// never by a word in a file's name, folder or query.
TEST(CRVNScreenStreamURL, TheScreenStreamIsToldByItsURLNeverByAWordInIt) {
  const struct {
    std::string url;
    bool screenStream;
  } cases[] = {
      {"mirror://RizEvuzed", true},
      {"mirror://RizEvuzed?alias=CAST", true},
      {"MIRROR://RizEvuzed?noHWEncoder=true", true},
      {std::string(kStreamTestServer) + "/mirror/" + kStreamTestContext, true},
      {std::string(kStreamTestServer) + "/mirror/ws/" + kStreamTestContext, true},
      {std::string(kStreamTestServer) + "/mirror-holiday.mp4?token=0123", false},
      {std::string(kStreamTestServer) + "/black_mirror_s01e01.mkv?token=0123", false},
      {std::string(kStreamTestServer) + "/mirror/holiday.mp4?token=0123", false},
      {std::string(kStreamTestServer) + "/mirror/ws/holiday.mp4?token=0123", false},
      {std::string(kStreamTestServer) + "/spiegel.mp4?token=0123", false},
      {std::string(kStreamTestServer) + "/holiday.mp4?token=0123&from=mirror://RizEvuzed", false},
      {"http://example.com/mirror/" + kStreamTestContext, false},  // another server's
      {std::string(kStreamTestServer) + "/mirror/" + kStreamTestContext + "?token=0123", false},
      {std::string(kStreamTestServer) + "/mirror/" + kStreamTestContext.substr(1), false},
      {std::string(kStreamTestServer) + "/mirror/" + std::string(40, 'A'), false},
      {"mirrors://RizEvuzed", false},
      {"file:///home/user/mirror/holiday.mp4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CRVNScreenStreamURL::isScreenStream(c.url, std::string(kStreamTestServer)), c.screenStream);
    EXPECT_EQ(CRVNScreenStreamURL::isScreenStream(c.url, std::string(kStreamTestServer) + "/"),
              c.screenStream);
  }
  // Without a server URL only the mirroring's own URL is the screen stream.
  EXPECT_TRUE(CRVNScreenStreamURL::isScreenStream("mirror://RizEvuzed", std::nullopt));
  EXPECT_FALSE(CRVNScreenStreamURL::isScreenStream(
      std::string(kStreamTestServer) + "/mirror/" + kStreamTestContext, std::nullopt));
}

TEST(CRVNScreenStreamURL, TheSoftwareEncodersMirroringByItsQueryItem) {
  EXPECT_TRUE(CRVNScreenStreamURL::isWithoutHWEncoder("mirror://RizEvuzed?noHWEncoder=true"));
  EXPECT_TRUE(CRVNScreenStreamURL::isWithoutHWEncoder("mirror://RizEvuzed?alias=CAST&noHWEncoder=true#x"));
  EXPECT_FALSE(CRVNScreenStreamURL::isWithoutHWEncoder("mirror://RizEvuzed"));
  EXPECT_FALSE(CRVNScreenStreamURL::isWithoutHWEncoder("mirror://RizEvuzed?noHWEncoder=true2"));
  EXPECT_FALSE(CRVNScreenStreamURL::isWithoutHWEncoder("http://h/noHWEncoder=true.mp4?token=0123"));
  EXPECT_FALSE(CRVNScreenStreamURL::isWithoutHWEncoder("http://h/movie.mp4?noHWEncoder=true"));
}

}  // namespace
}  // namespace crvn
