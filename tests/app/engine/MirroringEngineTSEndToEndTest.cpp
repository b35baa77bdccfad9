// One mirroring of an Xvfb display with a moving picture to a DLNA-style
// device, pulled as a live MPEG transport stream from "/mirror/<context id>"
// of the real streaming server, and read by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/engine/CaptureEngine.h"
#include "app/engine/DMRManager.h"
#include "app/engine/MPEG2TSDataProvider.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "app/engine/MirroringEngine.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "corvanetvsdk/streaming/CRVNHLSClient.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/capture/DisplayList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/app/engine/DeviceLayerStart.h"
#include "tests/app/engine/MirroringEngineFakes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FreePorts.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

namespace crvn::enginetest {
namespace {

class TSStreamHost final : public CRVNStreamHost {
 public:
  explicit TSStreamHost(CorvaneTVDelegate* engine) : engine_(engine) {}
  CorvaneTVDelegate* delegate() override { return engine_; }

 private:
  CorvaneTVDelegate* engine_;
};

class MirroringEngineTSEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    capturetest::useSourceResources();
    setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
    UserDefaults::standard().set("enableAudio", Value(false));  // the silent AAC stream
    previousMain = mainQueuePtr();
    setMainQueue(main);
    ForwardingRegistry::install(registry);
  }
  void TearDown() override {
    if (server) server->stop();
    CRVNStreamHost::install(nullptr);
    // The device selection lives as long as the process: leave it without devices.
    if (previousMain) {
      DMRManager::sharedInstance()->setCurrentDevice(nullptr);
      registry->setDevices({});
      CorvaneTV_DevicesAndMedia::sharedInstance().setDeviceCount(0);
      main->runUntilIdle();
      MirroringDeviceProfile::setCurrent({});
      setMainQueue(previousMain);
    }
  }
  // Runs the main queue on this thread until the condition holds (at most 60 s).
  bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      main->runUntilIdle();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Runs the command on another thread while this one pumps the main queue.
  std::string runWhilePumping(const std::string& command, int& status) {
    std::string output;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      output = test::commandOutput(command, &status);
      done = true;
    });
    const bool finished = pumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(finished) << command;
    return output;
  }

  test::TempHome home;
  std::shared_ptr<ManualQueue> main = ManualQueue::create();
  std::shared_ptr<DispatchQueue> previousMain;
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  std::shared_ptr<CRVNHTTPServer> server;
};

TEST_F(MirroringEngineTSEndToEndTest, TheLiveTransportStreamHasItsServiceAndStreamsWithoutErrors) {
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto painter = test::ChildProcess::start(
      {"ffplay", "-v", "error", "-an", "-fs", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30"},
      {.environment = {{"DISPLAY", xvfb.displayName()}, {"SDL_AUDIODRIVER", "dummy"}}});
  ASSERT_TRUE(painter) << "no moving picture";

  auto engine = MirroringEngine::sharedInstance();
  engine->setCapturedDisplayID(DisplayList::mainDisplayID());
  auto dmr = DMRManager::sharedInstance();
  ASSERT_TRUE(waitForDeviceLayerStart(*dmr, [this] { main->runUntilIdle(); }));
  CRVNStreamHost::install(std::make_shared<TSStreamHost>(engine.get()));
  server = CRVNHTTPServer::create();
  server->setInterface("127.0.0.1");
  const uint16_t port = test::freePortRange(1);
  server->setPortRange(port, port);
  std::error_code error;
  ASSERT_TRUE(server->start(error)) << error.message();

  auto tv =
      std::make_shared<TestDevice>("dlna-e2e", CRVNRendererType::DLNA, "DLNA", "127.0.0.1", "Test DLNA TV");
  registry->setDevices({tv});
  CorvaneTV_DevicesAndMedia::sharedInstance().setDeviceCount(1);
  dmr->setCurrentDevice(tv);
  auto context = CRVNHLSClient::sharedClient().createContextWithPlaylistURL("mirror://RizEvuzed", "DLNA");

  engine->startMirroring();
  ASSERT_NE(engine->tsDataProvider(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return registry->playlists() == 1 && engine->hasActivityCheckTimer(); }));

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mirror/" + context->contextID();
  int status = -1;
  const std::string probe = runWhilePumping(
      "ffprobe -v error -analyzeduration 500000 -probesize 500000 -show_entries "
      "stream=index,codec_name,id:program=program_id:program_tags=service_name,service_provider -of "
      "default=nw=1 " +
          url,
      status);
  EXPECT_EQ(status, 0) << probe;
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find("id=0x100"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  EXPECT_NE(probe.find("id=0x101"), std::string::npos) << probe;
  EXPECT_NE(probe.find("service_name=Service01"), std::string::npos) << probe;
  EXPECT_NE(probe.find("service_provider=CorvaneTV"), std::string::npos) << probe;

  // Ten seconds of the stream decode without continuity or timestamp complaints.
  const std::string warnings =
      runWhilePumping("ffmpeg -nostdin -v warning -analyzeduration 500000 -probesize 500000 -i " + url +
                          " -t 10 -f null - 2>&1",
                      status);
  EXPECT_EQ(status, 0) << warnings;
  for (const char* complaint : {"continuity", "Continuity", "timestamp", "DTS", "PTS", "corrupt"})
    EXPECT_EQ(warnings.find(complaint), std::string::npos) << warnings;

  engine->stopStreamGeneration();
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::idle); }));
  EXPECT_EQ(engine->tsDataProvider(), nullptr);
  CRVNHLSClient::sharedClient().closeContextWithID(context->contextID());
}

}  // namespace
}  // namespace crvn::enginetest
