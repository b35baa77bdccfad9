#include <gtest/gtest.h>

#include <string>

#include "corvanetvsdk/streaming/CRVVNHLSManifestFilter.h"
#include "corvanetvsdk/streaming/ManifestTag.h"

using namespace crvn;

TEST(CRVVNHLSManifestFilterTest, AMasterPlaylistLosesUnknownTagsAndLowVariantsWithTheirURIs) {
  const std::string master =
      "#EXTM3U\n"
      "# a comment\n"
      "#EXT-X-INDEPENDENT-SEGMENTS\n"
      "#EXT-X-CUSTOM:VALUE=1\n"
      "\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\"\n"
      "low/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2800000,RESOLUTION=1280x720\r\n"
      "mid/index.m3u8\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920x1080\n"
      "high/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\n"
      "audio/index.m3u8\n";
  EXPECT_EQ(CRVVNHLSManifestFilter(master).stringValue(),
            "#EXTM3U\n"
            "#EXT-X-INDEPENDENT-SEGMENTS\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=2800000,RESOLUTION=1280x720\n"
            "mid/index.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920x1080\n"
            "high/index.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\n"
            "audio/index.m3u8");
}

TEST(CRVVNHLSManifestFilterTest, AMediaPlaylistKeepsEveryTagAndItsURI) {
  const std::string media =
      "#EXTM3U\n#EXT-X-TARGETDURATION:6\n# "
      "comment\n#EXTINF:6.0,\nseg0.ts\n\n#EXTINF:6.0,\nseg1.ts\n#EXT-X-ENDLIST\n";
  EXPECT_EQ(CRVVNHLSManifestFilter(media).stringValue(),
            "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nseg0.ts\n#EXTINF:6.0,\nseg1.ts\n#EXT-X-ENDLIST");
  EXPECT_EQ(CRVVNHLSManifestFilter("").stringValue(), "");
  EXPECT_EQ(CRVVNHLSManifestFilter("no tags\nat all\n").stringValue(), "");
}

TEST(CRVVNHLSManifestFilterTest, TagValidity) {
  struct Row {
    const char* tag;
    bool valid;
  };
  const Row rows[] = {
      {"#EXTM3U", true},
      {"#EXT-X-MEDIA-SEQUENCE:4", true},  // a prefix of a known tag
      {"#EXT-X-START:TIME-OFFSET=0", true},
      {"#EXT-X-SESSION-KEY:METHOD=NONE", true},
      {"#EXTINF:6,", false},
      {"#EXT-X-PROGRAM-DATE-TIME:2026", false},
      {"#EXT-X-STREAM-INF:RESOLUTION=640x639", false},
      {"#EXT-X-STREAM-INF:RESOLUTION=640x1", false},
      {"#EXT-X-STREAM-INF:RESOLUTION=1280x640", true},
      {"#EXT-X-STREAM-INF:RESOLUTION=640x0", true},
      {"#EXT-X-STREAM-INF:RESOLUTION=640x", true},
      {"#EXT-X-STREAM-INF:RESOLUTION=x360,RESOLUTION=640x360", false},
      {"#EXT-X-STREAM-INF:RESOLUTION=1x99999999999999999999999", true},
      {"#EXT-X-STREAM-INF:BANDWIDTH=1", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag);
    ManifestTag tag;
    tag.setTag(std::string(row.tag));
    EXPECT_EQ(tag.isValid(), row.valid);
  }
  EXPECT_FALSE(ManifestTag().isValid());
}
