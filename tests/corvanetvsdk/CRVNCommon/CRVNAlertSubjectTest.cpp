// The one rule by which the engine and the window tell which device an
// alert is about: a uuid or a name at two hosts is two devices.
#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"

#include <gtest/gtest.h>

using namespace crvn;

namespace {

struct Named {
  const char* uuid;
  const char* name;
  const char* host;
};

}  // namespace

TEST(CRVNAlertSubjectTest, ACopyAtAnotherHostIsAnotherDeviceAndAnUnknownHostFallsBackToTheUuid) {
  const struct {
    const char* what;
    Named alert;
    Named device;
    bool about;
  } cases[] = {
      {"the TV at its host", {"uuid-den", "Den TV", "10.0.0.5"}, {"uuid-den", "Den TV", "10.0.0.5"}, true},
      {"a copy beside the TV",
       {"uuid-den", "Den TV", "10.0.0.66"},
       {"uuid-den", "Den TV", "10.0.0.5"},
       false},
      {"another TV at the host",
       {"uuid-den", "Den TV", "10.0.0.5"},
       {"uuid-hall", "Den TV", "10.0.0.5"},
       false},
      {"the alert names no host", {"uuid-den", "Den TV", ""}, {"uuid-den", "Den TV", "10.0.0.5"}, true},
      {"the device has no host", {"uuid-den", "Den TV", "10.0.0.66"}, {"uuid-den", "Other", ""}, true},
      {"no host, another uuid", {"uuid-den", "Den TV", ""}, {"uuid-hall", "Den TV", ""}, false},
      {"no uuid: by name at the host", {"", "Den TV", "10.0.0.5"}, {"uuid-den", "Den TV", "10.0.0.5"}, true},
      {"no uuid: the name at another host", {"", "Den TV", "10.0.0.66"}, {"", "Den TV", "10.0.0.5"}, false},
      {"no uuid: another name", {"", "Den TV", "10.0.0.5"}, {"", "Hall TV", "10.0.0.5"}, false},
      {"no uuid nor host: by name", {"", "Den TV", ""}, {"", "Den TV", "10.0.0.5"}, true},
      {"about no device: none", {"", "", ""}, {"", "", ""}, true},
      {"about no device: a device", {"", "", ""}, {"", "Den TV", ""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto alert = CRVNAlertSubject::lostDevice(c.alert.uuid, c.alert.name, c.alert.host);
    const auto device = CRVNAlertSubject::lostDevice(c.device.uuid, c.device.name, c.device.host);
    EXPECT_EQ(alert.isAbout(c.device.uuid, c.device.name, c.device.host), c.about);
    // Either side may be the alert.
    EXPECT_EQ(device.isAbout(alert), c.about);
  }
}
