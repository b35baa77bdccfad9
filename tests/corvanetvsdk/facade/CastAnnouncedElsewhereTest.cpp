// A mirrored TV's identity announced by other means than the TV's own Cast
// announcement: the device layer as the program wires it, its scanner on a
// private avahi-daemon, the TV stand-in and a look-alike that repeats the
// TV's uuid in a peer namespace (10.77.0.2 and 10.77.0.3). Another host
// announces the TV's Cast service at its own address, after the TV's
// announcement ended (its goodbye, which any host can forge): it gets nothing
// of the live stream or of the played file, and the TV is served throughout.
// SSDP datagrams from the TV's address announce the TV's DIAL device and
// take it back: the TV stays, and so does its mirroring.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/engine/Features.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/DialFinder.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/NodePeerProcess.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/SyntheticVideo.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;

namespace {

constexpr char kUUID[] = "da7ada7ada7ada7ada7ada7ada7ada7a";
constexpr char kServiceName[] = "Chromecast-da7ada7ada7ada7ada7ada7ada7ada7a";
constexpr char kTVAddress[] = "10.77.0.2";
constexpr char kOtherHost[] = "10.77.0.3";
constexpr char kScreenStream[] = "mirror://RizEvuzed?alias=CAST";

// A host whose every pull of the live stream gets one small fragment.
class StreamingHost final : public CorvaneTVDelegate {
 public:
  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return member == CorvaneTVDelegateMember::readCMAFFragmentsOfMaxLength;
  }
  void readCMAFFragmentsOfMaxLength(uint64_t, CMAFCompletion completion) override {
    std::this_thread::sleep_for(5ms);  // a pace, so that a pull loop does not spin
    const int64_t sequence = ++sequence_;
    completion(Data(4096, uint8_t(sequence)), sequence * 40, 40, sequence, sequence == 1 ? 5 : 1);
  }

 private:
  std::atomic<int64_t> sequence_{0};
};

std::unique_ptr<CastReceiverPeer> denTV(const std::string& address, const std::string& netns) {
  return std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{
      .host = address, .appId = "", .name = "Den TV", .uuid = kUUID, .netns = netns});
}

class CastAnnouncedElsewhereTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    std::string why;
    lan = PeerNamespace::create("ae", &why);
    ASSERT_TRUE(lan) << why;
    // The streaming server serves on the address of the default route.
    ASSERT_EQ(runCommand({"ip", "route", "add", "default", "via", PeerNamespace::kPeerAddress}), 0);
    ASSERT_EQ(runCommand({"ip", "-n", lan->name(), "addr", "add", std::string(kOtherHost) + "/24", "dev",
                          lan->peerLink()}),
              0);
    avahi = std::make_unique<AvahiSandbox>(std::vector<std::string>{"lo", lan->localLink()});
    if (!avahi->error().empty()) GTEST_SKIP() << avahi->error();
    tv = denTV(kTVAddress, lan->name());
    lookAlike = denTV(kOtherHost, lan->name());
    ASSERT_TRUE(tv->ready() && lookAlike->ready());

    CRVNLogger::instance().reloadPathsForTesting();
    CRVNLogger::instance().prepare();
    prepareWiredDeviceLayer();
    CRVNDeviceLayerWiring::install(media.path());
    CorvaneTV::startWithDelegate(&host, std::make_unique<Features>());
    CorvaneTV_DevicesAndMedia::sharedInstance();
    started = true;
    announcement = avahi->publishAt("den-tv.local", kTVAddress, kServiceName, "_googlecast._tcp", 8009,
                                    {std::string("id=") + kUUID, "fn=Den TV"});
    ASSERT_GT(announcement, 0);
    ASSERT_TRUE(runInRealTimeUntil(
        loop, [] { return CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID) != nullptr; }, 20s))
        << "the TV was not listed";
    ASSERT_TRUE(registry()->setCurrentDeviceWithUUID(kUUID, false));
    cast = std::dynamic_pointer_cast<ChromecastDevice>(registry()->currentDevice());
    ASSERT_TRUE(cast);
  }
  void TearDown() override {
    if (!started) return;
    auto controller = ChromecastController::sharedInstance();
    controller->disconnect();
    // The process's one controller forgets this case's receivers, and its
    // search ends before the daemon does.
    controller->reloadChromecastDevice();
    controller->stopScanningChromecastDevices();
    endWiredDeviceLayer(loop);
    CRVNLogger::instance().closeLogFile();
  }

  static std::shared_ptr<CRVNRendererRegistry> registry() {
    return CRVNServiceManager::defaultManager().mediaControllerWrapper();
  }
  // The TV fetches what the next play loads, up to that many bytes.
  void play(const std::string& url, int64_t bytes) {
    tv->command(Dict{{"cmd", "fetch"},
                     {"file", (home.path() / "fetched.bin").string()},
                     {"bytes", bytes},
                     {"timeoutMs", int64_t(20000)},
                     {"hosts", Array{Value(PeerNamespace::kLocalAddress)}}});
    fetchesBefore = tv->eventCount("fetched");
    ChromecastController::sharedInstance()->playOnDevice(cast, url, "CorvaneTV", nullptr);
  }
  // What the TV's fetch of the last play got: "status bytes".
  std::string fetchedByTheTV() {
    std::optional<Value> fetched;
    runInRealTimeUntil(
        loop,
        [&] {
          const auto events = tv->events("fetched");
          if (events.size() > fetchesBefore) fetched = events.back();
          return fetched.has_value();
        },
        40s);
    if (!fetched) return "nothing fetched";
    return std::to_string((*fetched)["status"].intOr(-1)) + " " +
           std::to_string((*fetched)["bytes"].intOr(-1));
  }
  // What the other host gets for the URL's path from the streaming server,
  // asked from its own address: "status bytes".
  std::string fetchedByTheOtherHost(const std::string& url) {
    int status = -1;
    const std::string out =
        commandOutput("ip netns exec " + lan->name() +
                          " curl -s -o /dev/null -w '%{http_code} %{size_download}' --max-time 3"
                          " --interface " +
                          kOtherHost + " '" + url + "'",
                      &status);
    return out;
  }
  // The TV's announcement ends, and the other host announces its service
  // name at its own address; the scanner has reported both.
  void announceTheTVAtTheOtherHost() {
    avahi->unpublish(announcement);
    ASSERT_TRUE(logShows("said goodbye")) << logText();
    int status = -1;
    const std::string sent = commandOutput(
        "ip netns exec " + lan->name() + " python3 " +
            (NodePeerProcess::peersDir() / "mdns/mdns_response.py").string() + " announce --source " +
            kOtherHost + " --target " + PeerNamespace::kLocalAddress + " --instance " + kServiceName +
            " --host-name other-host.local --txt id=" + kUUID + " --txt fn='Den TV'",
        &status);
    ASSERT_EQ(status, 0) << sent;
    // The announcement is taken once a record at the other host is described,
    // or once the TV's device answers there.
    ASSERT_TRUE(runInRealTimeUntil(
        loop,
        [&] {
          const auto addresses = cast->addresses();
          if (std::find(addresses.begin(), addresses.end(), kOtherHost) != addresses.end()) return true;
          const auto devices = ChromecastController::sharedInstance()->devices();
          return std::any_of(devices.begin(), devices.end(), [](const auto& device) {
            return device->host() == kOtherHost && device->described();
          });
        },
        20s))
        << "the other host's announcement did not reach the Cast controller";
  }
  static std::string logText() {
    CRVNLogger::instance().waitUntilWritten();
    std::ifstream in(CRVNLogger::instance().logDirURL() / "corvanetv.log");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Runs the main queue until the log holds the text (bounded).
  bool logShows(const std::string& text) {
    return runInRealTimeUntil(
        loop, [&] { return logText().find(text) != std::string::npos; }, 15s);
  }
  // Sends an SSDP announcement of the TV's DIAL device for that many
  // seconds, or its goodbye, from the TV's address, naming the TV's own
  // description.
  void notifyTheTVsDialDevice(const std::string& nts, int maxAge) {
    int status = -1;
    const std::string sent = commandOutput(
        "ip netns exec " + lan->name() + " python3 " +
            (NodePeerProcess::peersDir() / "upnp/ssdp_notify.py").string() + " --source " + kTVAddress +
            " --uuid " + kUUID + " --nt urn:dial-multiscreen-org:device:dial:1 --nts " + nts + " --max-age " +
            std::to_string(maxAge) + " --location http://" + kTVAddress + ":8008/ssdp/device-desc.xml",
        &status);
    ASSERT_EQ(status, 0) << sent;
  }
  size_t stopsReceivedByTheTV() const {
    return tv->messagesOfType(kOCReceiverNamespace, "STOP").size() +
           tv->messagesOfType(kOCMediaNamespace, "STOP").size();
  }
  // The TV is the one device listed, and the current one, at its own address alone.
  // The TV is listed and current at its address; the other host's record
  // may be listed beside it, at its own.
  void expectTheTVListedAndCurrent() {
    const auto listed = CorvaneTV_DevicesAndMedia::detectedMediaRenderers();
    std::vector<CorvaneTV_DevicesAndMedia::Device> receivers;
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(receivers), [&](const auto& device) {
      return device->mrType() == CRVNRendererType::Chromecast && device != cast;
    });
    EXPECT_NE(std::find(listed.begin(), listed.end(), cast), listed.end());
    for (const auto& other : receivers) EXPECT_EQ(other->host(), kOtherHost);
    EXPECT_EQ(registry()->currentDevice(), cast);
    EXPECT_EQ(cast->addresses(), std::vector<std::string>{kTVAddress});
  }

  TempHome home;
  TempDir media;
  FakeMainLoop loop;
  StreamingHost host;
  std::unique_ptr<PeerNamespace> lan;
  std::unique_ptr<AvahiSandbox> avahi;
  std::unique_ptr<CastReceiverPeer> tv;
  std::unique_ptr<CastReceiverPeer> lookAlike;
  bool started = false;
  pid_t announcement = -1;
  std::shared_ptr<ChromecastDevice> cast;
  size_t fetchesBefore = 0;
};

// A suite of its own, in a process of its own: the Cast controller of the
// process keeps what the other case's look-alike made it learn.
using CastDialDeviceLeavingTest = CastAnnouncedElsewhereTest;

}  // namespace

// During a mirroring the other host announces the TV's service at its own
// address: it gets nothing of the stream, nor of the file played next, while
// the TV gets both.
TEST_F(CastAnnouncedElsewhereTest, TheOtherHostGetsNothingOfTheMirroredStreamNorOfThePlayedFile) {
  play(kScreenStream, 20000);
  ASSERT_EQ(fetchedByTheTV(), "200 20000");
  // The URL the TV was given, token and all.
  const auto stream = CRVNStreamToken::appendedTo(
      *CorvaneTV::HttpServerURL() + "/spiegel?alias=CAST&chunked=true", CRVNStreamToken::screenToken());

  announceTheTVAtTheOtherHost();
  EXPECT_TRUE(logShows(std::string("repeats the uuid of \"Den TV\" at ") + kTVAddress));
  expectTheTVListedAndCurrent();
  EXPECT_EQ(fetchedByTheOtherHost(stream), "404 0");
  play(kScreenStream, 20000);
  EXPECT_EQ(fetchedByTheTV(), "200 20000");

  const auto file = media.path() / "holiday-clip.mp4";
  std::string content(2 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 4096);
  std::ofstream(file, std::ios::binary) << content;
  const auto url = CRVNServiceManager::defaultManager().httpServer()->URLForLocalPath(file.string());
  ASSERT_TRUE(url);
  play(*url, int64_t(content.size()));
  EXPECT_EQ(fetchedByTheTV(), "200 " + std::to_string(content.size()));
  EXPECT_EQ(fetchedByTheOtherHost(*url), "404 0");
  expectTheTVListedAndCurrent();
  EXPECT_EQ(lookAlike->eventCount("connect"), 0u);
}

// The TV's description lists its DIAL service under its Cast uuid, as real
// receivers' do. An announcement of that DIAL device from the TV's address
// during a mirroring, then its goodbye, or its lease left to lapse: what SSDP
// announced, SSDP takes back. The TV found by mDNS stays listed and current,
// nothing stops its mirroring, and no loss is told.
TEST_F(CastDialDeviceLeavingTest, TheTVsDialDeviceLeavingTakesNeitherTheTVNorItsMirroring) {
  play(kScreenStream, 20000);
  ASSERT_EQ(fetchedByTheTV(), "200 20000");
  const size_t stops = stopsReceivedByTheTV();
  const size_t disconnects = tv->eventCount("disconnect");
  const auto dialDeviceListed = [] { return DialFinder::onlyInstance()->deviceWithUUID(kUUID) != nullptr; };
  struct Leaving {
    const char* how;
    int maxAge;
    bool saysGoodbye;
  };
  for (const Leaving& leaving :
       {Leaving{"its goodbye", 1800, true}, Leaving{"its lease lapsing", 60, false}}) {
    SCOPED_TRACE(leaving.how);
    notifyTheTVsDialDevice("ssdp:alive", leaving.maxAge);
    ASSERT_TRUE(runInRealTimeUntil(loop, dialDeviceListed, 20s))
        << "the TV's DIAL device was not described; " << logText();
    if (leaving.saysGoodbye) notifyTheTVsDialDevice("ssdp:byebye", 0);
    // The DIAL finder forgets the device once the registry has been told. The
    // lease lapses as the clock goes on a second at a time, while the TV
    // answers in real time.
    ASSERT_TRUE(runInRealTimeUntil(
        loop,
        [&] {
          if (!leaving.saysGoodbye) loop.advance(1s);
          return !dialDeviceListed();
        },
        20s))
        << "the DIAL device's leaving did not reach the device layer; " << logText();
    loop.runUntilIdle();

    expectTheTVListedAndCurrent();
    EXPECT_EQ(logText().find("Media Renderer (current) device removed"), std::string::npos);
    ASSERT_TRUE(registry()->currentMediaRenderer());
    EXPECT_FALSE(
        std::dynamic_pointer_cast<CRVNMediaRenderer>(registry()->currentMediaRenderer())->finishing());
    EXPECT_EQ(stopsReceivedByTheTV(), stops);
    EXPECT_EQ(tv->eventCount("disconnect"), disconnects);
  }
}
