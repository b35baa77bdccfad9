#include <gtest/gtest.h>

#include "corvanetvsdk/facade/CorvaneTVRendererEngineHost.h"
#include "corvanetvsdk/streaming/CRVNHLSClient.h"

namespace crvn {
namespace {

TEST(CorvaneTVRendererEngineHostTest, AMirrorContextIsRegisteredAtOnceAndClosedByItsId) {
  CorvaneTVRendererEngineHost host;
  std::optional<CRVNHLSClientContextInfo> answer;
  host.openHLSClientContext("mirror://RizEvuzed", nullptr, true, CRVNHLSClientContextMode::Stream,
                            [&](CRVNHLSClientContextInfo info) { answer = std::move(info); });
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->contextID.size(), 40u);
  EXPECT_EQ(answer->didlContentType, "video/vnd.dlna.mpeg-tts");
  EXPECT_EQ(answer->protocolInfo, "*");
  auto context = CRVNHLSClient::sharedClient().contextWithID(answer->contextID);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->shouldResetForEachConnection());
  host.closeHLSClientContext(answer->contextID);
  EXPECT_EQ(CRVNHLSClient::sharedClient().contextWithID(answer->contextID), nullptr);
  EXPECT_TRUE(context->isClosed());
}

}  // namespace
}  // namespace crvn
