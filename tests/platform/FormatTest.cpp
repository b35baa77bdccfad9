#include "platform/text/Format.h"

#include <gtest/gtest.h>

using namespace crvn;

TEST(ClippedForLog, KeepsShortTextAndCutsLongTextAtACharacterWithAMarker) {
  struct Case {
    std::string text;
    size_t maxBytes;
    std::string expected;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  for (const Case& c : {
           Case{"/hls/abc", 128, "/hls/abc"},
           Case{std::string(128, 'a'), 128, std::string(128, 'a')},
           Case{std::string(15000, 'a'), 128, std::string(128, 'a') + "... (14872 more bytes)"},
           // A character that would be cut in two is left out whole.
           Case{"ab" + euro + "cd", 3, "ab... (5 more bytes)"},
           Case{"ab" + euro + "cd", 5, "ab" + euro + "... (2 more bytes)"},
       }) {
    EXPECT_EQ(clippedForLog(c.text, c.maxBytes), c.expected) << c.text.size() << " " << c.maxBytes;
  }
  EXPECT_EQ(clippedForLog(std::string(200, 'x')).size(),
            kMaxLoggedPeerTextBytes + std::string("... (72 more bytes)").size());
}
