#include <gtest/gtest.h>

#include <filesystem>

#include "platform/net/UrlEncoding.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/Chromium.h"
#include "tests/support/CmafFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

class CMAFPlaybackChromiumTest : public StreamingServerFixture {};

// The receiver page fetches "/spiegel?chunked=true" from the server, undoes
// the mask and the frames, and plays the fragments through Media Source
// Extensions in headless Chromium.
TEST_F(CMAFPlaybackChromiumTest, TheReceiverPagePlaysTheStream) {
  const auto& stream = CmafFixture::shared();
  ASSERT_TRUE(stream.ok()) << stream.error;
  delegate.script.push_back({stream.initSegment, 0, 0, 0, 4});
  for (size_t i = 0; i < stream.fragments.size(); ++i)
    delegate.script.push_back({stream.fragments[i], int64_t(i) * 1000000000, 1000000000, int64_t(i + 1), 1});

  // The page loads from its folder and fetches the stream across origins, as
  // a receiver application does ("Access-Control-Allow-Origin: *").
  const auto page = std::filesystem::absolute(
      std::filesystem::path(getenv("CRVN_SOURCE_DIR") ? getenv("CRVN_SOURCE_DIR") : ".") / "tests" / "peers" /
      "receiver" / "receiver.html");
  ASSERT_TRUE(std::filesystem::exists(page)) << page;

  HeadlessChromium browser;
  if (!browser.ok()) GTEST_SKIP() << browser.error();
  ASSERT_TRUE(browser.navigate(
      "file://" + page.string() + "?src=" +
      percentEncode(url(screenTarget("/spiegel?alias=CAST&chunked=true")), UrlCharacterSet::QueryValue) +
      "&mask=0x5A&codecs=" + stream.codecs));
  const bool played = browser.waitUntil(
      "const r = window.receiverResult; return !!r && (r.error !== null || r.currentTime >= 3);",
      std::chrono::seconds(60));
  const auto result = browser.execute("return JSON.stringify(window.receiverResult || null);");
  ASSERT_TRUE(played) << result.value_or("no result");
  EXPECT_EQ(browser.execute("return window.receiverResult.error;"), "null") << *result;
  EXPECT_EQ(browser.execute("return window.receiverResult.initSegments;"), "1");
  EXPECT_EQ(browser.execute("return window.receiverResult.currentTime >= 3;"), "true") << *result;
}

}  // namespace
