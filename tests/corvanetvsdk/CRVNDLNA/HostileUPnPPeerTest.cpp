#include <gtest/gtest.h>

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
// UPnP host (tests/peers/upnp/hostile_device.py) at 10.77.0.3: each attack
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
    service->mediaController()->setRouting(
        {.addMediaRenderer =
             [this](std::shared_ptr<CRVNRendererDevice> device) { registry.add(std::move(device)); },
         .removeDeviceWithUUID = [](const std::string&) {}});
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
  void attack(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{
        "/usr/sbin/ip", "netns", "exec", renderer->namespaceName(), "python3", hostileScript().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"--address", kHostileAddress});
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
