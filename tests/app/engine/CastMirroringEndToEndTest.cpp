// The whole road of one mirroring to a Cast receiver, with the program's own
// parts: the receiver stand-in is announced by avahi-daemon in the test's
// network namespace, the device layer's scanner finds it and the renderer
// registry lists it, the engine captures an Xvfb display, the playback task
// hands the stream to the Cast controller, and the stand-in fetches it from
// the streaming server.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/engine/AudioDriverCheck.h"
#include "app/engine/AudioDriverManager.h"
#include "app/engine/DMRManager.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "app/engine/MirroringEngine.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/capture/DisplayList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/values/Json.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/app/engine/DeviceLayerStart.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FreshLog.h"
#include "tests/support/MaskedCmafStream.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

namespace crvn::enginetest {
namespace {

using test::castMessage;
using test::CastReceiverPeer;

constexpr const char* kReceiverUUID = "5ad0c0de5ad0c0de5ad0c0de5ad0c0de";

// The payload of the stand-in's first message of that type, parsed.
std::optional<Value> firstPayload(const CastReceiverPeer& peer, const std::string& ns,
                                  const std::string& type) {
  auto messages = peer.messagesOfType(ns, type);
  if (messages.empty()) return std::nullopt;
  return parseJson(messages.front()["data"].stringOr(""));
}

class CastMirroringEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    // The streaming server serves on the address of the default route.
    lan = std::make_unique<test::VethPair>("crvn0", "crvn0p", "10.77.0.1/24", "10.77.0.2");
    ASSERT_TRUE(lan->ok());
    avahi = std::make_unique<test::AvahiSandbox>();
    if (!avahi->error().empty()) GTEST_SKIP() << avahi->error();
    capturetest::useSourceResources();
    setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
    UserDefaults::standard().set("enableAudio", Value(false));
    previousMain = mainQueuePtr();
    setMainQueue(main);
    // The private Avahi daemon announces the stand-in on loopback.
    ChromecastController::sharedInstance()->setIsLocalAddress([](const std::string&) { return true; });
  }
  void TearDown() override {
    if (!previousMain) return;
    CorvaneTVPrivate::sharedInstance().terminateAllServices();
    // The search ends before its daemon does: a search that outlives the
    // test would report the receiver gone while the process exits.
    ChromecastController::sharedInstance()->stopScanningChromecastDevices();
    main->runUntilIdle();
    ChromecastController::sharedInstance()->setIsLocalAddress({});
    MirroringDeviceProfile::setCurrent({});
    setMainQueue(previousMain);
  }
  // Runs the main queue on this thread until the condition holds (real time,
  // bounded: the peers answer over the network).
  bool pumpUntil(const std::function<bool()>& condition,
                 std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      main->runUntilIdle();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The stand-in TV, announced on the network, fetching what it is told to
  // load (at most `bytes`) into `fetched`. The server's address is the
  // namespace's own veth end; a test ends the fetch once it has what it
  // checks, and the time-out is only a bound.
  std::unique_ptr<CastReceiverPeer> announcedStandIn(const std::string& fetched, int64_t bytes) {
    auto receiver =
        std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{.host = "127.0.0.1",
                                                                     .appId = "",
                                                                     .name = "Stand-in TV",
                                                                     .uuid = kReceiverUUID,
                                                                     .autoLaunch = true,
                                                                     .loadState = "PLAYING",
                                                                     .manufacturer = "Stand-in Electronics"});
    if (!receiver->ready()) {
      ADD_FAILURE() << "the stand-in did not start";
      return nullptr;
    }
    receiver->command(Dict{{"cmd", "fetch"},
                           {"file", fetched},
                           {"bytes", bytes},
                           {"timeoutMs", int64_t(120000)},
                           {"hosts", Array{Value("10.77.0.1")}}});
    if (avahi->publish("Stand-in TV", "_googlecast._tcp", 8009,
                       {std::string("id=") + kReceiverUUID, "md=Chromecast", "fn=Stand-in TV"}) <= 0) {
      ADD_FAILURE() << "the stand-in was not announced";
      return nullptr;
    }
    return receiver;
  }

  // The device layer as the program wires it, started by the device selection.
  std::shared_ptr<DMRManager> startDeviceLayer() {
    CRVNDeviceLayerWiring::install(media.path());
    auto engine = MirroringEngine::sharedInstance();
    engine->setCapturedDisplayID(DisplayList::mainDisplayID());
    auto dmr = DMRManager::sharedInstance();
    EXPECT_TRUE(waitForDeviceLayerStart(*dmr, [this] { main->runUntilIdle(); }));
    return dmr;
  }
  // Waits until the device selection lists a device of that name.
  DMRManager::Device waitForDevice(DMRManager& dmr, const std::string& name) {
    DMRManager::Device found;
    pumpUntil([&] {
      for (const auto& device : dmr.supportedDevices())
        if (device->friendlyName() == name) found = device;
      return found != nullptr;
    });
    return found;
  }

  // A moving picture on the display, for as long as the object lives.
  std::unique_ptr<test::ChildProcess> paint(const test::Xvfb& xvfb) {
    return test::ChildProcess::start(
        {"ffplay", "-v", "error", "-an", "-fs", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=15"},
        // No session bus: SDL would otherwise autolaunch one that outlives the test.
        {.environment = {{"DISPLAY", xvfb.displayName()},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus"}}});
  }
  // The frames of the masked stream the stand-in has fetched so far.
  static size_t fetchedFrames(const std::string& fetched) {
    std::ifstream growing(fetched, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(growing)), std::istreambuf_iterator<char>());
    size_t frames = 0;
    test::fragmentsOfMaskedStream(body, frames);
    return frames;
  }

  test::TempHome home;
  test::TempDir media;
  std::unique_ptr<test::VethPair> lan;
  std::unique_ptr<test::AvahiSandbox> avahi;
  std::shared_ptr<ManualQueue> main = ManualQueue::create();
  std::shared_ptr<DispatchQueue> previousMain;
};

TEST_F(CastMirroringEndToEndTest, AReceiverFoundOnTheNetworkMirrorsTheDisplayUntilTheStop) {
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto painter = paint(xvfb);
  ASSERT_TRUE(painter) << "no moving picture";

  const auto fetched = (media.path() / "fetched.bin").string();
  auto standIn = announcedStandIn(fetched, 400000);
  ASSERT_TRUE(standIn);
  CastReceiverPeer& receiver = *standIn;

  auto dmr = startDeviceLayer();
  auto engine = MirroringEngine::sharedInstance();
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
  auto device = waitForDevice(*dmr, "Stand-in TV");
  ASSERT_NE(device, nullptr) << "the stand-in was not found";
  EXPECT_EQ(device->alias(), "CAST");
  dmr->setCurrentDevice(device);

  engine->startMirroring();
  ASSERT_TRUE(pumpUntil([&] { return !receiver.messagesOfType(kOCMediaNamespace, "LOAD").empty(); }))
      << "no LOAD reached the stand-in";
  EXPECT_FALSE(receiver.messagesOfType(kOCReceiverNamespace, "LAUNCH").empty());
  EXPECT_EQ(CRVNServiceManager::defaultManager().mediaControllerWrapper()->currentDevice(), device);
  const auto load = firstPayload(receiver, kOCMediaNamespace, "LOAD");
  ASSERT_TRUE(load);
  const auto server = CorvaneTV::HttpServerURL();
  ASSERT_TRUE(server);
  // The mirroring's own token: the URL of no other mirroring.
  EXPECT_EQ((*load)["media"]["contentId"].stringOr(""),
            CRVNStreamToken::appendedTo(*server + "/spiegel?alias=CAST&chunked=true",
                                        CRVNStreamToken::screenToken()));

  // The stand-in's fetch: masked frames that unmask to H.264 in fragmented
  // MP4, the init segment and at least one media fragment.
  ASSERT_TRUE(pumpUntil([&] { return fetchedFrames(fetched) >= 2 || receiver.eventCount("fetched") > 0; },
                        std::chrono::seconds(90)));
  receiver.command(Dict{{"cmd", "endFetch"}});
  std::optional<Value> fetch;
  ASSERT_TRUE(pumpUntil(
      [&] {
        fetch = receiver.waitFor([](const Value& e) { return e["event"].stringOr("") == "fetched"; },
                                 std::chrono::milliseconds(1));
        return fetch.has_value();
      },
      std::chrono::seconds(45)));
  EXPECT_EQ((*fetch)["status"], Value(int64_t(200))) << writeJson(*fetch).value_or("");
  std::ifstream file(fetched, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t frames = 0;
  const Data fragments = test::fragmentsOfMaskedStream(body, frames);
  ASSERT_GE(frames, 2u) << body.size() << " bytes fetched";
  const auto mp4 = media.path() / "fetched.mp4";
  std::ofstream(mp4, std::ios::binary)
      .write(reinterpret_cast<const char*>(fragments.data()), std::streamsize(fragments.size()));
  int status = -1;
  const std::string probe = test::commandOutput(
      "ffprobe -v error -select_streams v -show_entries stream=codec_name -of default=nw=1 " + mp4.string(),
      &status);
  EXPECT_EQ(status, 0) << probe;
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;

  // The stand-in reports PLAYING: the facade shows it and the engine mirrors.
  ASSERT_TRUE(pumpUntil([&] {
    return facade.transportState() == CRVNDeviceTransportState::Playing &&
           engine->currentState() == int(MirroringEngineState::mirroring);
  })) << "facade "
      << int(facade.transportState()) << ", engine " << engine->currentState();

  // The stop reaches the stand-in; everything returns to rest.
  engine->stopMirroring();
  ASSERT_TRUE(pumpUntil([&] {
    return !receiver.messagesOfType(kOCMediaNamespace, "STOP").empty() ||
           !receiver.messagesOfType(kOCReceiverNamespace, "STOP").empty();
  })) << "no STOP reached the stand-in";
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::idle); }))
      << "engine " << engine->currentState();
  EXPECT_EQ(facade.transportState(), CRVNDeviceTransportState::Stopped);
  EXPECT_EQ(engine->captureEngine(), nullptr);
}

}  // namespace
}  // namespace crvn::enginetest

namespace crvn::enginetest {
namespace {

// The sound is on, and the sound server stops answering right after the
// check that lets the start through, before the capture switches the output
// to "CorvaneTV Audio": no sound is captured. The TV gets the picture all the
// same (with silence in place of the sound) while the server stays stopped,
// the engine tells why the sound is missing, and the stop's put-back, which
// finds nothing switched, says so. (A suite of its own: the device layer
// starts once in a process.)
class CastMirroringSoundTest : public CastMirroringEndToEndTest {};

TEST_F(CastMirroringSoundTest, ASoundServerThatStopsAnsweringAtTheStartHoldsNoPictureBack) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_TRUE(pulse.loadNullSink("test_speakers", "Test Speakers"));
  ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
  AudioDriverManager::resetSharedInstanceForTesting();
  UserDefaults::standard().set("enableAudio", Value(true));
  auto& drivers = AudioDriverManager::sharedInstance();
  ASSERT_TRUE(drivers.installAudioDriver());
  ASSERT_TRUE(AudioDriverCheck::take(drivers, AudioDriverCheck::Step::look).validDriverInstalled);
  // However the test ends, the server answers again for what comes after.
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{pulse.pid()};

  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto painter = paint(xvfb);
  ASSERT_TRUE(painter) << "no moving picture";
  const auto fetched = (media.path() / "fetched.bin").string();
  auto standIn = announcedStandIn(fetched, 8'000'000);
  ASSERT_TRUE(standIn);
  CastReceiverPeer& receiver = *standIn;
  auto dmr = startDeviceLayer();
  auto engine = MirroringEngine::sharedInstance();
  auto device = waitForDevice(*dmr, "Stand-in TV");
  ASSERT_NE(device, nullptr) << "the stand-in was not found";
  dmr->setCurrentDevice(device);

  test::FreshLog log;
  ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
  engine->startMirroring();
  ASSERT_TRUE(pumpUntil([&] { return !receiver.messagesOfType(kOCMediaNamespace, "LOAD").empty(); }))
      << "no LOAD reached the stand-in";
  // The init segment and several media fragments, the server still stopped.
  ASSERT_TRUE(pumpUntil([&] { return fetchedFrames(fetched) >= 6; }, std::chrono::seconds(60)))
      << fetchedFrames(fetched) << " frames fetched";
  ASSERT_TRUE(pumpUntil([&] {
    return engine->missingSoundObservable()->get() == int32_t(MissingSound::serverNotAnswering);
  })) << "the engine does not tell why the sound is missing";
  EXPECT_GE(fetchedFrames(fetched), 6u);

  engine->stopMirroring();
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::idle); }))
      << "engine " << engine->currentState();
  ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
  drivers.waitForSoundServerWork();
  const std::string text = log.text();
  EXPECT_NE(text.find("No sound was captured for"), std::string::npos) << text;
  EXPECT_NE(text.find("The system sound output was not switched: nothing to restore"), std::string::npos);
  EXPECT_EQ(text.find("was originally selected"), std::string::npos);
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");

  receiver.command(Dict{{"cmd", "endFetch"}});
  drivers.removeAddedAudioDriver();
  UserDefaults::standard().set("enableAudio", Value(false));
  AudioDriverManager::resetSharedInstanceForTesting();
}

}  // namespace
}  // namespace crvn::enginetest
