#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvanetvsdk/streaming/CRVNHLSPlaylist.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

CRVNHLSPlaylist parse(const std::string& text,
                      std::optional<std::string> url = "http://tv.example/live/index.m3u8") {
  return CRVNHLSPlaylist(std::move(url), Data(text.begin(), text.end()));
}

TEST(CRVNHLSPlaylistTest, AMediaPlaylistGivesItsTagsAndAbsoluteEntries) {
  const auto playlist = parse(
      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:100\n"
      "#EXT-X-PLAYLIST-TYPE:EVENT\n#EXTINF:5.5,first\nseg100.ts\n\n#EXTINF:6.0,\n/abs/seg101.ts\r\n"
      "#EXTINF:4,\nhttp://other.example/seg102.ts\n# a comment\n");
  EXPECT_TRUE(playlist.isValid());
  EXPECT_FALSE(playlist.isEndlist());
  EXPECT_TRUE(playlist.isStreamPlaylist());
  EXPECT_EQ(playlist.protocolVersion(), 3);
  EXPECT_EQ(playlist.targetDuration(), 6);
  EXPECT_EQ(playlist.mediaSequence(), 100);
  EXPECT_EQ(playlist.type(), CRVNHLSPlaylist::kTypeEvent);
  ASSERT_EQ(playlist.items().size(), 3u);
  EXPECT_EQ(playlist.items()[0].URL(), "http://tv.example/live/seg100.ts");
  EXPECT_DOUBLE_EQ(playlist.items()[0].duration(), 5.5);
  EXPECT_EQ(playlist.items()[1].URL(), "http://tv.example/abs/seg101.ts");
  EXPECT_EQ(playlist.items()[2].URL(), "http://other.example/seg102.ts");
  EXPECT_TRUE(playlist.containsSequenceNumber(100));
  EXPECT_TRUE(playlist.containsSequenceNumber(102));
  EXPECT_FALSE(playlist.containsSequenceNumber(99));
  EXPECT_FALSE(playlist.containsSequenceNumber(103));
  EXPECT_EQ(playlist.mediaSegmentURLWithSequenceNumber(101), "http://tv.example/abs/seg101.ts");
  EXPECT_EQ(playlist.stringRepresentation(),
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:100\n"
            "#EXT-X-PLAYLIST-TYPE:EVENT\n#EXTINF:5.5,first\nhttp://tv.example/live/seg100.ts\n#EXTINF:6.0,\n"
            "http://tv.example/abs/seg101.ts\n#EXTINF:4,\nhttp://other.example/seg102.ts\n# a comment\n");
}

TEST(CRVNHLSPlaylistTest, AMasterPlaylistIsSortedByBandwidthAndQuotedListsKeepTheBandwidth) {
  const auto playlist = parse(
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlow.m3u8\n"
      "#EXT-X-STREAM-INF:CODECS=\"avc1.4d401f,mp4a.40.2\",BANDWIDTH=2000000\nhigh.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1200000\nmid.m3u8\n"
      "#EXT-X-STREAM-INF:PROGRAM-ID=1, BANDWIDTH=4000000\ntop.m3u8\n");
  EXPECT_FALSE(playlist.isStreamPlaylist());
  ASSERT_EQ(playlist.items().size(), 4u);
  std::vector<int64_t> bandwidths;
  for (const auto& item : playlist.items()) {
    bandwidths.push_back(item.bandwidth());
    EXPECT_EQ(item.itemType(), CRVNHLSPlaylistItem::kVariantPlaylist);
  }
  EXPECT_EQ(bandwidths, (std::vector<int64_t>{800000, 1200000, 2000000, 4000000}));
  EXPECT_EQ(playlist.items()[2].URL(), "http://tv.example/live/high.m3u8");
}

TEST(CRVNHLSPlaylistTest, TheFilteredTextFallsBackToTheTextFormWithoutAnyURL) {
  const auto relative = parse("#EXTM3U\n#EXTINF:2,\na.ts\n", std::nullopt);
  EXPECT_EQ(relative.filteredString(), relative.stringRepresentation());
  const auto absolute = parse("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\na.ts\n");
  EXPECT_NE(absolute.filteredString().find("http://tv.example/live/a.ts"), std::string::npos);
}

TEST(CRVNHLSPlaylistTest, ADiscontinuityKeepsTheNumbersOfTheKeptEntries) {
  const std::string before = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:2,\na.ts\n#EXTINF:2,\nb.ts\n";
  const auto first =
      parse(before + "#EXT-X-DISCONTINUITY\n#EXTINF:2,\nc.ts\n#EXTINF:2,\nd.ts\n#EXTINF:2,\ne.ts\n");
  ASSERT_EQ(first.items().size(), 3u);
  EXPECT_EQ(first.mediaSegmentURLWithSequenceNumber(12), "http://tv.example/live/c.ts");
  // The next reload: the window moved on by one; c.ts keeps number 12.
  const auto second = parse(
      "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:11\n#EXTINF:2,\nb.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:2,\nc.ts\n"
      "#EXTINF:2,\nd.ts\n#EXTINF:2,\ne.ts\n#EXTINF:2,\nf.ts\n");
  EXPECT_EQ(second.mediaSegmentURLWithSequenceNumber(12), "http://tv.example/live/c.ts");
  EXPECT_EQ(second.mediaSegmentURLWithSequenceNumber(15), "http://tv.example/live/f.ts");
  EXPECT_FALSE(second.containsSequenceNumber(11));
}

TEST(CRVNHLSPlaylistTest, EndListAddsEveryDurationRead) {
  const auto playlist =
      parse("#EXTM3U\n#EXTINF:2.5,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:3.5,\nb.ts\n#EXT-X-ENDLIST\n");
  EXPECT_TRUE(playlist.isEndlist());
  EXPECT_DOUBLE_EQ(playlist.totalDuration(), 6.0);
}

TEST(CRVNHLSPlaylistTest, HostileInputsAreCutShortWithoutHarm) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    size_t items;
  };
  const Case cases[] = {
      {"no header", "seg.ts\n#EXTM3U\nother.ts\n", false, 1},
      {"empty", "", false, 0},
      {"tag without name", "#EXTM3U\n#EXT:5\nseg.ts\n", false, 0},
      {"bare EXT", "#EXTM3U\na.ts\n#EXT\nb.ts\n", false, 1},
      {"unterminated quote", "#EXTM3U\n#EXT-X-STREAM-INF:CODECS=\"avc1,BANDWIDTH=5\nv.m3u8\n", true, 1},
      {"huge numbers", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:99999999999999999999999\n#EXTINF:1e40,\na.ts\n", true,
       1},
      {"negative sequence", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:-5\n#EXTINF:x,\na.ts\n", true, 1},
      {"nul bytes", std::string("#EXTM3U\n\0\0a.ts\n", 16), true, 0},
      {"entry with spaces", "#EXTM3U\n#EXTINF:1,\nnot a url with spaces\n", true, 0},
      {"discontinuity at the top of the numbers",
       "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:9223372036854775807\n#EXTINF:1,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:"
       "1,\nb.ts\n",
       true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto playlist = parse(c.text);
    EXPECT_EQ(playlist.isValid(), c.valid);
    EXPECT_EQ(playlist.items().size(), c.items);
  }
  EXPECT_FALSE(parse("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:9223372036854775807\n#EXTINF:1,\na.ts\n")
                   .containsSequenceNumber(-9223372036854775807LL - 1));
  const std::string huge = "#EXTM3U\n" + std::string(CRVNHLSPlaylist::kMaxPlaylistBytes, '#');
  const auto tooLarge = parse(huge);
  EXPECT_FALSE(tooLarge.isValid());
  EXPECT_TRUE(tooLarge.items().empty());
}

TEST(CRVNHLSPlaylistTest, TheTwoPlaylistsOfFfmpegsHlsMuxerParse) {
  test::TempDir dir;
  const auto master = dir.path() / "master.m3u8";
  int status = -1;
  test::commandOutput(
      "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -t 5 -c:v libx264 -b:v 200k -g 10 "
      "-f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename " +
          (dir.path() / "seg%03d.ts").string() + " -master_pl_name master.m3u8 " +
          (dir.path() / "index.m3u8").string(),
      &status);
  ASSERT_EQ(status, 0);
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const auto media = parse(read(dir.path() / "index.m3u8"), "http://127.0.0.1:8080/stream/index.m3u8");
  EXPECT_TRUE(media.isValid());
  EXPECT_TRUE(media.isEndlist());
  EXPECT_TRUE(media.isStreamPlaylist());
  EXPECT_GE(media.items().size(), 4u);
  EXPECT_EQ(media.items().front().URL(), "http://127.0.0.1:8080/stream/seg000.ts");
  EXPECT_NEAR(media.totalDuration(), 5.0, 0.5);
  EXPECT_GT(media.targetDuration(), 0);
  ASSERT_TRUE(std::filesystem::exists(master));
  const auto variants = parse(read(master), "http://127.0.0.1:8080/stream/master.m3u8");
  EXPECT_TRUE(variants.isValid());
  ASSERT_EQ(variants.items().size(), 1u);
  EXPECT_GT(variants.items()[0].bandwidth(), 0);
  EXPECT_EQ(variants.items()[0].URL(), "http://127.0.0.1:8080/stream/index.m3u8");
}

}  // namespace
}  // namespace crvn
