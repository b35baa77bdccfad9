#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceDescription.h"

#include <gtest/gtest.h>

namespace crvn {
namespace {

TEST(CRVNRendererDeviceDescriptionTest, CopiesTheDescriptionAndTakesFormatsLater) {
  CRVNRendererDeviceDescription::DeviceData data;
  data.uuid = "uuid:1";
  data.deviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";
  data.friendlyName = "TV";
  data.services = {"urn:schemas-upnp-org:service:AVTransport:1", "urn:schemas-upnp-org:service:RenderingControl:1"};
  CRVNRendererDeviceDescription description(data);
  data.friendlyName = "changed later";
  EXPECT_EQ(description.friendlyName(), "TV");
  EXPECT_EQ(description.services().size(), 2u);
  EXPECT_TRUE(description.supportedFormats().empty());
  description.setSupportedFormats({"http-get:*:video/mp4:*"});
  EXPECT_EQ(description.supportedFormats().size(), 1u);
}

TEST(CRVNRendererDeviceDescriptionTest, EmptyModelNumberReadsAsZero) {
  CRVNRendererDeviceDescription::DeviceData data;
  EXPECT_EQ(CRVNRendererDeviceDescription(data).getModelNumber(), "0");
  data.modelNumber = "UE55";
  EXPECT_EQ(CRVNRendererDeviceDescription(data).getModelNumber(), "UE55");
}

}  // namespace
}  // namespace crvn
