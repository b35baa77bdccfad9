#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNUserDefaultsAccessors.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {
class UserDefaultsAccessorsTest : public testing::Test {
 protected:
  void SetUp() override { UserDefaults::resetForTesting(); }
  void TearDown() override { UserDefaults::resetForTesting(); }
  test::TempHome home_;
};
}  // namespace

TEST_F(UserDefaultsAccessorsTest, DefaultsAnswerOnlyForKeysWithoutAValue) {
  EXPECT_EQ(CRVNUserDefaultsIntegerForKey("HLSBandWidth_Setting", 7), 7);
  EXPECT_TRUE(CRVNUserDefaultsBoolForKey("enableAudio", true));
  EXPECT_EQ(CRVNUserDefaultsStringForKey("LastSelectedDeviceUUID", "none"), "none");

  UserDefaults::standard().registerDefaults(Dict{{"enableAudio", false}, {"videoStreamHeight", 1080}});
  EXPECT_FALSE(CRVNUserDefaultsBoolForKey("enableAudio", true));
  EXPECT_EQ(CRVNUserDefaultsIntegerForKey("videoStreamHeight", 720), 1080);

  CRVNUserDefaultsSetInteger("HLSBandWidth_Setting", 3);
  CRVNUserDefaultsSetBool("enableAudio", true);
  CRVNUserDefaultsSetValue("LastSelectedDeviceUUID", Value("uuid-1"));
  CRVNUserDefaultsSetValue("orientation", Value(5));
  EXPECT_EQ(CRVNUserDefaultsIntegerForKey("HLSBandWidth_Setting", 7), 3);
  EXPECT_TRUE(CRVNUserDefaultsBoolForKey("enableAudio", false));
  EXPECT_EQ(CRVNUserDefaultsStringForKey("LastSelectedDeviceUUID", "none"), "uuid-1");
  // A value that is no text gives the default.
  EXPECT_EQ(CRVNUserDefaultsStringForKey("orientation", "landscape"), "landscape");
}

TEST_F(UserDefaultsAccessorsTest, SettersWriteToDiskAtOnce) {
  CRVNUserDefaultsSetInteger("appRunsCount", 4);
  CRVNUserDefaultsSetBool("fillTvScreen", true);
  UserDefaults::resetForTesting();  // forget everything read: the next read comes from the file
  EXPECT_EQ(CRVNUserDefaultsIntegerForKey("appRunsCount", 0), 4);
  EXPECT_TRUE(CRVNUserDefaultsBoolForKey("fillTvScreen", false));
  CRVNUserDefaultsSetValue("appRunsCount", Value());  // null removes
  UserDefaults::resetForTesting();
  EXPECT_EQ(CRVNUserDefaultsIntegerForKey("appRunsCount", 9), 9);
}
