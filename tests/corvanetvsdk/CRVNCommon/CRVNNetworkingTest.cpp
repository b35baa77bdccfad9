// The network service's support lines at idle: the wired interface is named,
// and told again only when it changes, not on every 30-second poll.
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreshLog.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

// The log's lines that hold `part`, from it on.
std::vector<std::string> networkingLinesHolding(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(part);
    if (at != std::string::npos) found.push_back(line.substr(at));
  }
  return found;
}

}  // namespace

TEST(CRVNNetworkingInfoLog, TheWiredInterfaceIsNamedAndLoggedOnlyWhenItChanges) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  test::TempHome home;
  test::FakeMainLoop loop;
  test::FreshLog log;
  CRVNNetworking& networking = CRVNNetworking::instance();
  networking.resetForTesting();
  // Runs the polls due within `span` on the fake clock and waits for them.
  auto idle = [&](std::chrono::seconds span) {
    for (auto passed = 0s; passed < span; passed += 1s) {
      loop.advance(1s);
      networking.networkThread()->sync([] {});
      loop.runUntilIdle();
    }
  };
  {
    test::VethPair lan("crvnlan0", "crvnlan0p", "10.77.0.1/24", "10.77.0.2");
    ASSERT_TRUE(lan.ok());
    networking.start();
    idle(120s);
  }
  test::VethPair other("crvnlan1", "crvnlan1p", "10.78.0.1/24", "10.78.0.2");
  ASSERT_TRUE(other.ok());
  idle(120s);
  networking.stop();

  const std::string text = log.text();
  EXPECT_EQ(networkingLinesHolding(text, "Found ethernet network interface"),
            (std::vector<std::string>{"Found ethernet network interface \"crvnlan0\"",
                                      "Found ethernet network interface \"crvnlan1\""}))
      << text;
  EXPECT_EQ(networkingLinesHolding(text, "Found Wired ethernet network interface \"crvnlan0\" with ipAddress")
                .size(),
            1u);
  EXPECT_EQ(networkingLinesHolding(text, "Found Wired ethernet network interface \"crvnlan1\" with ipAddress")
                .size(),
            1u);
}
