#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/CRVNUPnPServiceWrapper.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GMediaRender.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

// A real renderer (gmediarender) and, beside it on the same link, a hostile
// UPnP host (tests/peers/upnp/hostile_device.py) at 10.77.0.3, or at the eight
// addresses 10.77.0.11 to 10.77.0.18: each attack
// runs against the real control point while the renderer must still be
// found and answer, and what the control point fetches and holds for the
// hostile host stays within its limits.

namespace {

constexpr const char* kUUID = "01234567-89ab-cdef-0123-456789abcdef";
constexpr const char* kHostileAddress = "10.77.0.3";

std::filesystem::path hostileScript() {
  const std::filesystem::path relative = "tests/peers/upnp/hostile_device.py";
  if (const char* source = std::getenv("CRVN_SOURCE_DIR"); source && *source) return source / relative;
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
         "peers/upnp/hostile_device.py";
}

struct Registry {
  void add(std::shared_ptr<CRVNRendererDevice> device) {
    std::lock_guard lock(mutex);
    devices.push_back(std::move(device));
    changed.notify_all();
  }
  // With the mutex held.
  bool holds(const std::string& uuid) const {
    for (const auto& device : devices)
      if (device->uuid() == uuid) return true;
    return false;
  }
  template <class Predicate>
  bool waitFor(std::chrono::seconds limit, Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, predicate);
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<CRVNRendererDevice>> devices;
};

struct HostLog {
  size_t descriptions = 0;  // device descriptions served
  size_t services = 0;      // service descriptions served
  size_t serviceBytes = 0;  // their bytes
  size_t forged = 0;        // GETs of the forged paths
  size_t connections = 0;   // connections accepted by a silent host
  bool announced = false;
};

class HostileUPnPPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
    std::string why;
    renderer = test::GMediaRender::start("TestRenderer", kUUID, &why);
    if (!renderer) GTEST_SKIP() << why;
    ASSERT_EQ(test::runCommand({"ip", "-n", renderer->namespaceName(), "addr", "add",
                                std::string(kHostileAddress) + "/24", "dev", renderer->peerLink()}),
              0);
    previousMain = mainQueuePtr();
    setMainQueue(SerialQueue::create("main"));
    PLT_CtrlPoint::Environment environment;
    environment.lanAddress = [] { return std::optional<std::string>(test::GMediaRender::kLocalAddress); };
    service = CRVNUPnPServiceWrapper::createForTesting(environment);
    created = std::chrono::steady_clock::now();
    service->mediaController()->setRouting(
        {.addMediaRenderer =
             [this](std::shared_ptr<CRVNRendererDevice> device) { registry.add(std::move(device)); },
         .removeDeviceWithUUID = [](const std::string&, const std::string&) {}});
    // Listens for announcements; the search goes out once the attack runs.
    service->ctrlPoint()->Start();
  }
  void TearDown() override {
    if (hostile) hostile->stop();
    if (!renderer) return;
    if (HasFailure()) std::cerr << renderer->log();
    service.reset();
    renderer.reset();
    setMainQueue(previousMain);
  }

  // Starts the hostile host and waits (bounded) until its announcements went out.
  void attack(const std::vector<std::string>& arguments,
              const std::vector<std::string>& addresses = {kHostileAddress}) {
    std::vector<std::string> argv{
        "/usr/sbin/ip", "netns", "exec", renderer->namespaceName(), "python3", hostileScript().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const auto& address : addresses) argv.insert(argv.end(), {"--address", address});
    test::ChildProcess::Options options;
    options.outputFile = (folder.path() / "hostile.txt").string();
    hostile = test::ChildProcess::start(argv, options);
    ASSERT_TRUE(hostile);
    for (int wait = 0; wait < 400 && !hostileLog().announced; ++wait) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(hostileLog().announced) << "the hostile host did not announce its devices";
  }

  HostLog hostileLog() const {
    HostLog log;
    std::ifstream file(folder.path() / "hostile.txt");
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::string verb, path;
      size_t bytes = 0;
      words >> verb >> path >> bytes;
      if (verb == "announced") log.announced = true;
      if (verb == "accepted") ++log.connections;
      if (verb != "GET") continue;
      if (path.ends_with("/description.xml")) ++log.descriptions;
      if (path.starts_with("/forged/")) ++log.forged;
      if (path.starts_with("/scpd/")) {
        ++log.services;
        log.serviceBytes += bytes;
      }
    }
    return log;
  }

  size_t hostileRoots() const {
    size_t count = 0;
    for (const auto& root : service->ctrlPoint()->GetRootDevices())
      count += root->GetDescriptionUrl().host == kHostileAddress;
    return count;
  }

  // Searches and waits (bounded) for the real renderer; searches again while it is not there.
  bool rendererFound() {
    service->start();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (registry.waitFor(5s, [&] { return registry.holds(kUUID); })) return true;
      service->searchForRenderers();
    }
    return false;
  }

  // The hostile host keeps announcing from eight addresses. Once the
  // renderer has been found, the control point forgets it, as when it is
  // switched off, and it must be found again within 10 s of a search while
  // the attack runs.
  void attackFromEightAddresses(const std::string& mode, const std::string& devices) {
    std::vector<std::string> addresses;
    for (int host = 11; host <= 18; ++host) {
      addresses.push_back("10.77.0." + std::to_string(host));
      ASSERT_EQ(test::runCommand({"ip", "-n", renderer->namespaceName(), "addr", "add",
                                  addresses.back() + "/24", "dev", renderer->peerLink()}),
                0);
    }
    attack({mode, "--devices", devices, "--rate", "400", "--rounds", "1000"}, addresses);
    ASSERT_TRUE(rendererFound());
    ASSERT_EQ(service->ctrlPoint()->RemoveDeviceByUUID(kUUID, false), NPT_SUCCESS);
    {
      std::lock_guard lock(registry.mutex);
      registry.devices.clear();
    }
    service->searchForRenderers();
    bool found = registry.waitFor(5s, [&] { return registry.holds(kUUID); });
    // The renderer answers a search after a random wait of up to 5 s.
    if (!found) {
      service->searchForRenderers();
      found = registry.waitFor(5s, [&] { return registry.holds(kUUID); });
    }
    EXPECT_TRUE(found) << "the renderer was not found again within 10 s";
  }

  // The real renderer answers an action (each wait bounded).
  bool rendererAnswers() {
    auto device = service->mediaController()->FindRenderer(kUUID);
    if (!device) return false;
    std::mutex mutex;
    std::condition_variable done;
    std::optional<CRVNDLNAActionResult> outcome;
    service->mediaController()->GetTransportInfo(device, [&](CRVNDLNAActionResult result) {
      std::lock_guard lock(mutex);
      outcome = std::move(result);
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait_for(lock, 30s, [&] { return outcome.has_value(); });
    return outcome && outcome->succeeded();
  }

  test::TempHome home;
  test::TempDir folder;
  std::unique_ptr<test::GMediaRender> renderer;
  std::unique_ptr<test::ChildProcess> hostile;
  std::shared_ptr<DispatchQueue> previousMain;
  std::shared_ptr<CRVNUPnPServiceWrapper> service;
  std::chrono::steady_clock::time_point created;
  Registry registry;
};

}  // namespace

TEST_F(HostileUPnPPeerTest, NestedDevicesWithManyLargeServicesAreBounded) {
  attack({"nested", "--devices", "3"});
  ASSERT_TRUE(rendererFound());
  EXPECT_TRUE(rendererAnswers());
  // Each hostile root is dropped once its service descriptions outgrow what a root may read.
  for (int wait = 0; wait < 600 && (hostileLog().descriptions < 3 || hostileRoots() > 0); ++wait)
    std::this_thread::sleep_for(50ms);
  const HostLog log = hostileLog();
  EXPECT_EQ(log.descriptions, 3u);
  EXPECT_EQ(hostileRoots(), 0u);
  const size_t perRoot =
      PLT_Constants::kMaxServiceDescriptionBytesPerRoot / PLT_Constants::kMaxServiceDescriptionBytes + 1;
  EXPECT_LE(log.services, 3 * perRoot);
  EXPECT_LE(log.serviceBytes, 3 * (PLT_Constants::kMaxServiceDescriptionBytesPerRoot +
                                   PLT_Constants::kMaxServiceDescriptionBytes));
  EXPECT_TRUE(rendererAnswers());
}

TEST_F(HostileUPnPPeerTest, AHostThatNeverAnswersDelaysNeitherDiscoveryNorActions) {
  attack({"hang", "--devices", "64"});
  ASSERT_TRUE(rendererFound());
  EXPECT_TRUE(rendererAnswers());
  EXPECT_EQ(hostileRoots(), 0u);
  EXPECT_LE(hostileLog().connections, PLT_Constants::kMaxRootDevicesPerHost);
}

TEST_F(HostileUPnPPeerTest, OneHostCannotSquatTheDeviceTable) {
  attack({"squat", "--devices", "200", "--rate", "50"});
  ASSERT_TRUE(rendererFound());
  EXPECT_TRUE(rendererAnswers());
  EXPECT_LE(hostileRoots(), PLT_Constants::kMaxRootDevicesPerHost);
  EXPECT_LE(hostileLog().descriptions, PLT_Constants::kMaxNewDevicesPerHost);
}

TEST_F(HostileUPnPPeerTest, ForgedAnnouncementsMakeOnlyAFewRequests) {
  attack({"forge", "--devices", "40"});
  ASSERT_TRUE(rendererFound());
  EXPECT_TRUE(rendererAnswers());
  const HostLog log = hostileLog();
  EXPECT_LE(log.forged, PLT_Constants::kMaxNewDevicesPerHost);
  EXPECT_EQ(hostileRoots(), 0u);
}

TEST_F(HostileUPnPPeerTest, EightSilentHostsDelayTheRendererLittle) {
  attackFromEightAddresses("hang", "64");
  EXPECT_TRUE(rendererAnswers());
}

TEST_F(HostileUPnPPeerTest, EightSquattingHostsDelayTheRendererLittle) {
  attackFromEightAddresses("squat", "64");
  EXPECT_TRUE(rendererAnswers());
}

TEST_F(HostileUPnPPeerTest, EightForgingHostsDelayTheRendererLittle) {
  attackFromEightAddresses("forge", "40");
  EXPECT_TRUE(rendererAnswers());
  // Forged announcements from all of them together make requests at a bounded rate.
  const auto elapsed = std::chrono::steady_clock::now() - created;
  EXPECT_LE(hostileLog().forged, PLT_Constants::kDescriptionBurst +
                                     static_cast<size_t>(elapsed / PLT_Constants::kDescriptionInterval));
}
