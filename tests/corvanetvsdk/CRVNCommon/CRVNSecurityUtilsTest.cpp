#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "corvanetvsdk/CRVNCommon/CRVNSecurityUtils.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {
// The digest as the openssl tool computes it over the same bytes.
std::string opensslDigest(const char* algorithm, const std::string& text) {
  test::TempDir dir;
  auto input = dir.path() / "input";
  std::ofstream(input, std::ios::binary) << text;
  std::string command = std::string("openssl dgst -") + algorithm + " -r " + input.string();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[256] = {};
  std::string output = fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  return output.substr(0, output.find(' '));
}
}  // namespace

TEST(CRVNSecurityUtilsTest, DigestsEqualTheOpensslTool) {
  const std::string texts[] = {"", "abc", "http://192.168.1.20:8080/media/movie.mp4",
                               "Fernseher im Wohnzimmer \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac",
                               std::string(10000, 'x')};
  for (const auto& text : texts) {
    auto sha1 = CRVNSecurityUtils::stringToSha1(text);
    auto md5 = CRVNSecurityUtils::stringToMD5(text);
    ASSERT_TRUE(sha1 && md5);
    EXPECT_EQ(*sha1, opensslDigest("sha1", text)) << text.substr(0, 40);
    EXPECT_EQ(*md5, opensslDigest("md5", text)) << text.substr(0, 40);
    EXPECT_EQ(sha1->size(), 40u);
    EXPECT_EQ(md5->size(), 32u);
    EXPECT_EQ(sha1->find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(CRVNSecurityUtils::stringToSha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(CRVNSecurityUtils::stringToMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CRVNSecurityUtilsTest, NonAsciiTextIsHashedOverAllItsUtf8Bytes) {
  // "é" is two bytes; hashing only one of them would give another digest.
  EXPECT_EQ(CRVNSecurityUtils::stringToSha1("\xc3\xa9"), opensslDigest("sha1", "\xc3\xa9"));
  EXPECT_NE(CRVNSecurityUtils::stringToSha1("\xc3\xa9"), CRVNSecurityUtils::stringToSha1("\xc3"));
  EXPECT_NE(CRVNSecurityUtils::stringToSha1("\xc3\xa9"), CRVNSecurityUtils::stringToSha1("\xe9"));
}
