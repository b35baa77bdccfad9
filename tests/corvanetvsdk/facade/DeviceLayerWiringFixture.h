#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/corvanetvsdk/facade/FacadeFixture.h"

namespace crvn::test {

// The device layer as the program runs it: wired with its real parts, on a
// private network whose default route goes out of 10.77.0.1, started with
// the application's feature record and a host that records its alerts.
class DeviceLayerWiringTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the main queue until the condition holds; false when it did not
  // within a generous bound (the answers come from other threads).
  bool runUntil(const std::function<bool()>& condition);

  CallLog log;
  AlertHost host{log};
  TempHome home;
  TempDir media;
  FakeMainLoop loop;
  std::unique_ptr<VethPair> lan;
};

}  // namespace crvn::test
