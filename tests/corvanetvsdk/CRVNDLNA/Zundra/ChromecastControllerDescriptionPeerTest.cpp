// Reading receivers' descriptions against the Cast stand-in: a receiver that
// does not answer at first, one that stops answering and comes back, and
// hostile announcements of huge or never-answered descriptions beside a real
// receiver. The controller's delays run on a fake clock; the peers answer in
// real time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPServer.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/CastPlaybackPeer.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/SilentPort.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::CastReceiverPeer;

namespace {

constexpr char kUuid[] = "feedc0defeedc0defeedc0defeedc0de";
constexpr char kDescriptionPath[] = "/ssdp/device-desc.xml";

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<CRVNRendererDevice>> added;
  std::vector<std::string> removed;
  // How many had been added each time a search settled.
  std::vector<size_t> addedWhenSettled;

  ChromecastController::RendererRegistry hooks() {
    return {.addMediaRenderer =
                [this](std::shared_ptr<CRVNRendererDevice> device) {
                  std::lock_guard lock(mutex);
                  added.push_back(std::move(device));
                },
            .removeDeviceWithUUID =
                [this](const std::string& uuid, const std::string&) {
                  std::lock_guard lock(mutex);
                  removed.push_back(uuid);
                },
            .searchDidSettle =
                [this] {
                  std::lock_guard lock(mutex);
                  addedWhenSettled.push_back(added.size());
                }};
  }
  std::vector<size_t> settled() {
    std::lock_guard lock(mutex);
    return addedWhenSettled;
  }
  size_t addedCount() {
    std::lock_guard lock(mutex);
    return added.size();
  }
  size_t removedCount() {
    std::lock_guard lock(mutex);
    return removed.size();
  }
  // The uuid and name of the device added `index`th.
  std::pair<std::string, std::string> addedAs(size_t index) {
    std::lock_guard lock(mutex);
    if (index >= added.size()) return {};
    return {added[index]->uuid().value_or(""), added[index]->friendlyName().value_or("")};
  }
};

// Runs the fake main queue (never its clock) until the condition holds; false
// when it did not within a generous real-time bound.
bool runUntil(crvn::test::FakeMainLoop& loop, const std::function<bool()>& condition, int rounds = 1000) {
  for (int round = 0; round < rounds; ++round) {
    loop.runUntilIdle();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Advances the fake clock a second at a time, giving the network a moment
// each second (`rounds` of 10 ms), until the condition holds; the seconds
// that took, or none when it did not hold within the limit.
std::optional<int> secondsUntil(crvn::test::FakeMainLoop& loop, int limit,
                                const std::function<bool()>& condition, int rounds = 20) {
  for (int second = 0; second <= limit; ++second) {
    if (runUntil(loop, condition, rounds)) return second;
    loop.advance(std::chrono::seconds(1));
  }
  return std::nullopt;
}

size_t descriptionRequests(const CastReceiverPeer& peer) {
  size_t count = 0;
  for (const auto& event : peer.events("http")) count += event["path"].stringOr("") == kDescriptionPath;
  return count;
}

std::shared_ptr<OCDevice> record(const std::string& address, const std::string& serviceName) {
  auto device = std::make_shared<OCDevice>(address, 8009);
  device->friendlyName = serviceName;
  return device;
}

// The stand-in "Den TV" at 127.0.0.1 and a scanning controller whose delays
// wait for the fake clock.
class ChromecastControllerDescriptionPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  }
  void TearDown() override {
    if (controller) controller->stopScanningChromecastDevices();
  }
  // The scanner reports on that queue; loopback addresses count as local.
  void start(std::shared_ptr<DispatchQueue> scanQueue) {
    startPeer();
    if (!HasFatalFailure()) scan(std::move(scanQueue));
  }
  void startPeer() {
    peer = std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{
        .appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Den TV", .uuid = kUuid});
    ASSERT_TRUE(peer->ready());
  }
  void scan(std::shared_ptr<DispatchQueue> scanQueue) {
    controller = ChromecastController::create(std::move(scanQueue));
    controller->setIsLocalAddress([](const std::string&) { return true; });
    controller->setRendererRegistry(registry.hooks());
    searchBegan = loop.clock().now();
    controller->scanChromecastDevices();
  }
  // A command to the stand-in, which has taken it when this returns.
  void tell(const Dict& command) {
    const size_t before = peer->eventCount("done");
    peer->command(command);
    ASSERT_TRUE(peer->waitFor([&](const Value&) { return peer->eventCount("done") > before; }))
        << "the stand-in did not take " << writeJson(command).value_or("");
  }
  // A search begins; Den, found among the first answers, answers its
  // description 503 (its web service still starting), and its first read
  // has failed and been tried again. The scanner's part is played here.
  void searchWhileDenAnswers503() {
    ASSERT_NO_FATAL_FAILURE(startPeer());
    ASSERT_NO_FATAL_FAILURE(tell(Dict{{"cmd", "description"}, {"status", 503}}));
    scan(mainQueuePtr());
    controller->receivers()->deviceDidComeOnline(record("127.0.0.1", "Chromecast-den"));
    controller->receivers()->searchDidFindAllForNow();
    ASSERT_TRUE(runUntil(loop, [&] { return descriptionRequests(*peer) >= 1; }));
    // Asked again: the failed read has been taken in by then.
    ASSERT_TRUE(secondsUntil(loop, 5, [&] { return descriptionRequests(*peer) >= 2; }));
    loop.runUntilIdle();
  }
  Duration sinceSearchBegan() { return loop.clock().now() - searchBegan; }
  // Den is resolved while its description answers 503; that first fetch has been made.
  void resolveDenWhileItAnswers503() {
    start(mainQueuePtr());
    peer->command(Dict{{"cmd", "description"}, {"status", 503}});
    controller->receivers()->deviceDidComeOnline(record("127.0.0.1", "Chromecast-den"));
    ASSERT_TRUE(runUntil(loop, [&] { return descriptionRequests(*peer) >= 1; }));
  }

  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Registry registry;
  std::unique_ptr<CastReceiverPeer> peer;
  std::shared_ptr<ChromecastController> controller;
  TimePoint searchBegan{};
};

}  // namespace

// A receiver still starting answers 503 for its first 5 s: its description
// is asked for again later, and it is listed once it answers.
TEST_F(ChromecastControllerDescriptionPeer, AReceiverThatAnswers503AtFirstIsListedOnceItAnswers) {
  resolveDenWhileItAnswers503();
  // Five seconds of 503, then the description.
  ASSERT_FALSE(secondsUntil(loop, 5, [&] { return registry.addedCount() > 0; }));
  // The request made again within those seconds has reached the stand-in
  // (however long the network took) before it answers.
  ASSERT_TRUE(runUntil(loop, [&] { return descriptionRequests(*peer) >= 2; }))
      << descriptionRequests(*peer) << " requests";
  peer->command(Dict{{"cmd", "description"}});
  const auto seconds = secondsUntil(loop, 65, [&] { return registry.addedCount() > 0; });
  ASSERT_TRUE(seconds) << "never listed after " << descriptionRequests(*peer) << " requests";
  // The first, one more within the 503 seconds, the answered one; the stand-in
  // may report the last request after the program has read its answer.
  EXPECT_TRUE(peer->waitFor([&](const Value&) { return descriptionRequests(*peer) >= 3; }))
      << descriptionRequests(*peer) << " requests";
  EXPECT_EQ(controller->devices().size(), 1u);
  std::lock_guard lock(registry.mutex);
  EXPECT_EQ(registry.added[0]->uuid(), kUuid);
}

// The search for receivers waits for a receiver whose description is read
// again after a failure: it settles once the receiver is described, with the
// receiver listed, well within its time-out; or once the receiver has left;
// or, when neither comes, at its time-out and not before.
TEST_F(ChromecastControllerDescriptionPeer, AReadTriedAgainKeepsTheSearchOpenUntilTheReceiverIsDescribed) {
  ASSERT_NO_FATAL_FAILURE(searchWhileDenAnswers503());
  EXPECT_EQ(registry.settled(), std::vector<size_t>{}) << "settled while Den's description was read again";

  ASSERT_NO_FATAL_FAILURE(tell(Dict{{"cmd", "description"}}));
  ASSERT_TRUE(secondsUntil(loop, 5, [&] { return !registry.settled().empty(); })) << "never settled";
  EXPECT_EQ(registry.settled(), std::vector<size_t>{1});
  EXPECT_LT(sinceSearchBegan(), ReceiverSearchSettling::kTimeout);
}

TEST_F(ChromecastControllerDescriptionPeer, AReceiverLeavingWhileItsReadIsTriedAgainIsNoLongerWaitedFor) {
  ASSERT_NO_FATAL_FAILURE(searchWhileDenAnswers503());
  EXPECT_EQ(registry.settled(), std::vector<size_t>{}) << "settled while Den's description was read again";

  controller->receivers()->deviceDidGoOffline(record("", "Chromecast-den"));
  ASSERT_TRUE(runUntil(loop, [&] { return !registry.settled().empty(); })) << "never settled";
  EXPECT_EQ(registry.settled(), std::vector<size_t>{0});
  EXPECT_LT(sinceSearchBegan(), ReceiverSearchSettling::kTimeout);
}

TEST_F(ChromecastControllerDescriptionPeer, AReadThatNeverSucceedsHoldsTheSearchUntilItsTimeOut) {
  ASSERT_NO_FATAL_FAILURE(searchWhileDenAnswers503());
  loop.advance(ReceiverSearchSettling::kTimeout - sinceSearchBegan() - std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(registry.settled(), std::vector<size_t>{}) << "settled while Den's description was read again";
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(runUntil(loop, [&] { return !registry.settled().empty(); })) << "not settled at the time-out";
  EXPECT_EQ(registry.settled(), std::vector<size_t>{0});
}

// A new resolution of a listed receiver whose description is still missing
// asks for it at once, without waiting for the next retry.
TEST_F(ChromecastControllerDescriptionPeer, ANewResolutionOfAnUndescribedReceiverFetchesAgain) {
  resolveDenWhileItAnswers503();
  peer->command(Dict{{"cmd", "description"}});
  // The failed fetch has ended: a resolution now starts the next one.
  ASSERT_TRUE(runUntil(loop, [&] {
    controller->receivers()->deviceDidComeOnline(record("127.0.0.1", "Chromecast-den"));
    return descriptionRequests(*peer) >= 2;
  }));
  ASSERT_TRUE(runUntil(loop, [&] { return registry.addedCount() == 1; }));
  EXPECT_EQ(controller->devices().size(), 1u);
}

// A receiver that stops answering (still announced, no new announcement) is
// dropped by its heartbeat; once it answers again, a renewed search lists it
// again without its announcing itself anew.
TEST_F(ChromecastControllerDescriptionPeer,
       AReceiverDownFor40SecondsIsListedAgainWithin35SecondsOfComingBack) {
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  start(SerialQueue::create("cast-scan"));
  ASSERT_GT(avahi.publish("Chromecast-den", "_googlecast._tcp", 8009), 0);
  ASSERT_TRUE(runUntil(loop, [&] { return registry.addedCount() == 1; }));

  // The receiver goes silent: two missed probes drop it.
  peer->command(Dict{{"cmd", "description"}, {"enabled", false}});
  const auto dropped = secondsUntil(loop, 10, [&] { return registry.removedCount() == 1; });
  ASSERT_TRUE(dropped);
  ASSERT_FALSE(secondsUntil(loop, 40 - *dropped, [&] { return registry.addedCount() > 1; }));

  peer->command(Dict{{"cmd", "description"}, {"enabled", true}});
  const auto back = secondsUntil(loop, 35, [&] { return registry.addedCount() == 2; });
  EXPECT_TRUE(back) << "not listed again; " << descriptionRequests(*peer) << " description requests";
  EXPECT_EQ(controller->devices().size(), 1u);
  controller->stopScanningChromecastDevices();  // before the daemon ends
}

// A receiver that stops answering leaves the list: at once when nothing
// plays there, and once its play has ended when one does (here the user
// stops while it is lost). It is probed on while it is announced, and
// listed again as soon as it answers, not at the next renewal of the search.
TEST_F(ChromecastControllerDescriptionPeer, AReceiverThatAnswersAgainIsListedAgainAtOnce) {
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  start(SerialQueue::create("cast-scan"));
  controller->setServerURLSource([] { return std::optional<std::string>("http://127.0.0.1:8080"); });
  ASSERT_GT(avahi.publish("Chromecast-den", "_googlecast._tcp", 8009), 0);
  ASSERT_TRUE(runUntil(loop, [&] { return registry.addedCount() == 1; }));
  crvn::test::Posted posted;
  std::vector<std::shared_ptr<OCDeviceManager>> connections;
  for (const bool played : {false, true}) {
    SCOPED_TRACE(played ? "after a lost play" : "nothing played there");
    const size_t added = registry.addedCount();
    const size_t removed = registry.removedCount();
    if (played) {
      ASSERT_EQ(controller->devices().size(), 1u);
      connections.push_back(
          crvn::test::playToPlaying(controller, controller->devices()[0], *peer, posted, loop));
      ASSERT_TRUE(connections.back());
      peer->command(Dict{{"cmd", "accept"}, {"enabled", false}});
    }
    peer->command(Dict{{"cmd", "description"}, {"enabled", false}});
    if (played) {
      // Kept listed while the play is being brought back, until the user stops.
      ASSERT_TRUE(secondsUntil(
          loop, 10, [&] { return posted.count(ChromecastController::kPlaybackFailureNotification) == 1; }));
      ASSERT_FALSE(secondsUntil(loop, 5, [&] { return registry.removedCount() > removed; }));
      controller->stop();
    }
    ASSERT_TRUE(secondsUntil(loop, 10, [&] { return registry.removedCount() > removed; }));
    ASSERT_FALSE(secondsUntil(loop, 10, [&] { return registry.addedCount() > added; }));

    peer->command(Dict{{"cmd", "accept"}, {"enabled", true}});
    const size_t commands = peer->eventCount("done");
    peer->command(Dict{{"cmd", "description"}, {"enabled", true}});
    ASSERT_TRUE(peer->waitFor([&](const Value&) { return peer->eventCount("done") > commands; }));
    // Each clock second leaves a real second to the probe and the description
    // read, which a sanitizer build makes slow.
    const auto back = secondsUntil(
        loop, 30, [&] { return registry.addedCount() > added; }, 100);
    ASSERT_TRUE(back) << "not listed again";
    // The next probe, then the description read (real time, possibly a clock second late).
    EXPECT_LE(*back, 3);
    EXPECT_EQ(controller->devices().size(), 1u);
  }
  controller->stopScanningChromecastDevices();  // before the daemon ends
  for (const auto& connection : connections) connection->executeWorkAndWait([] {});
}

// A receiver that stopped answering is found again only by its own
// description at its address. Another receiver's there (a device that took
// its address) is not the receiver back: its probe reads it and goes on, and
// a new resolution of its record lists that device as itself, by its own
// uuid and name; the lost receiver's record stays where it was lost, so that
// a copy elsewhere is not taken for it renumbered. Back at its address, the
// receiver is listed again as itself.
TEST_F(ChromecastControllerDescriptionPeer, ALostReceiverIsFoundAgainOnlyByItsOwnDescription) {
  constexpr char kOther[] = "0badc0de0badc0de0badc0de0badc0de";
  start(mainQueuePtr());
  ASSERT_FALSE(HasFatalFailure());
  const auto den = record("127.0.0.1", "Chromecast-den");
  controller->receivers()->deviceDidComeOnline(den);
  ASSERT_TRUE(runUntil(loop, [&] { return registry.addedCount() == 1; }));
  ASSERT_NO_FATAL_FAILURE(tell(Dict{{"cmd", "description"}, {"enabled", false}}));
  // Each probe waits out its time-out in real time.
  ASSERT_TRUE(secondsUntil(
      loop, 10, [&] { return registry.removedCount() == 1; }, 100));

  ASSERT_NO_FATAL_FAILURE(
      tell(Dict{{"cmd", "description"}, {"enabled", true}, {"uuid", kOther}, {"name", "Kitchen Receiver"}}));
  const size_t asked = descriptionRequests(*peer);
  EXPECT_FALSE(secondsUntil(loop, 5, [&] { return registry.addedCount() > 1; }));
  EXPECT_GT(descriptionRequests(*peer), asked) << "the lost receiver was not probed";
  EXPECT_TRUE(controller->receivers()->keepsRecordAt(kUuid, *den));

  controller->receivers()->deviceDidComeOnline(record("127.0.0.1", "Chromecast-den"));
  ASSERT_TRUE(runUntil(loop, [&] { return registry.addedCount() == 2; }));
  EXPECT_EQ(registry.addedAs(1), std::make_pair(std::string(kOther), std::string("Kitchen Receiver")));
  EXPECT_TRUE(controller->receivers()->keepsRecordAt(kUuid, *den));

  ASSERT_NO_FATAL_FAILURE(tell(Dict{{"cmd", "description"}, {"uuid", kUuid}, {"name", "Den TV"}}));
  ASSERT_TRUE(secondsUntil(
      loop, 15, [&] { return registry.addedCount() == 3; }, 100));
  EXPECT_EQ(registry.addedAs(2), std::make_pair(std::string(kUuid), std::string("Den TV")));
  EXPECT_TRUE(controller->receivers()->keepsRecordAt(kUuid, *den));
  controller->stopScanningChromecastDevices();
}

namespace {

// A description server at one loopback address whose document is far larger
// than any receiver's: 200,000 elements of distinct names, about 2.6 MB.
class HugeDescriptionServer {
 public:
  HugeDescriptionServer(const std::filesystem::path& root, const std::string& address) {
    server->setInterface(address);
    server->setDocumentRoot(root);
    server->setConnectionFactory(
        [](HTTPConfig config) { return std::make_shared<HTTPConnection>(std::move(config)); });
    server->start(8008, error);
  }
  ~HugeDescriptionServer() { server->stop(); }
  bool running() const { return !error; }

  static void writeDocument(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "ssdp");
    std::ofstream out(root / "ssdp" / "device-desc.xml");
    out << "<?xml version=\"1.0\"?><root><device><friendlyName>Huge</friendlyName>";
    for (int i = 0; i < 200000; ++i) out << "<e" << i << "/>";
    out << "</device></root>";
  }

 private:
  std::shared_ptr<HTTPServer> server = std::make_shared<HTTPServer>();
  std::error_code error;
};

// Runs the fake main queue for at most 10 s of real time, while the hostile
// descriptions are being fetched, until the real receiver is listed.
void runUntilListedWithin10Seconds(crvn::test::FakeMainLoop& loop, Registry& registry) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (registry.addedCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    loop.runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// Eight announcements of a huge description neither hold up nor outlast the
// real receiver beside them: it is listed within 10 s.
TEST_F(ChromecastControllerDescriptionPeer, HugeDescriptionsOfEightAnnouncementsDoNotHoldUpARealReceiver) {
  crvn::test::TempDir root;
  HugeDescriptionServer::writeDocument(root.path());
  std::vector<std::unique_ptr<HugeDescriptionServer>> hostile;
  for (int host = 2; host <= 9; ++host) {
    hostile.push_back(
        std::make_unique<HugeDescriptionServer>(root.path(), "127.0.0." + std::to_string(host)));
    ASSERT_TRUE(hostile.back()->running());
  }
  start(mainQueuePtr());
  for (int host = 2; host <= 9; ++host)
    controller->receivers()->deviceDidComeOnline(
        record("127.0.0." + std::to_string(host), "Hostile-" + std::to_string(host)));
  controller->receivers()->deviceDidComeOnline(record("127.0.0.1", "Chromecast-den"));

  runUntilListedWithin10Seconds(loop, registry);
  ASSERT_EQ(registry.addedCount(), 1u) << "the real receiver was not listed within 10 s";
  std::lock_guard lock(registry.mutex);
  EXPECT_EQ(registry.added[0]->uuid(), kUuid);
}

// Eight addresses announce four receivers each whose descriptions never
// answer: their fetches wait behind the real receiver announced after them,
// which is listed within 10 s.
TEST_F(ChromecastControllerDescriptionPeer,
       NeverAnsweringDescriptionsOfEightAddressesDoNotHoldUpARealReceiver) {
  std::vector<std::unique_ptr<crvn::test::SilentPort>> silent;
  for (int host = 2; host <= 9; ++host) {
    silent.push_back(std::make_unique<crvn::test::SilentPort>("127.0.0." + std::to_string(host), 8008));
    ASSERT_TRUE(silent.back()->listening());
  }
  start(mainQueuePtr());
  for (int receiver = 1; receiver <= 4; ++receiver)
    for (int host = 2; host <= 9; ++host)
      controller->receivers()->deviceDidComeOnline(
          record("127.0.0." + std::to_string(host),
                 "Silent-" + std::to_string(host) + "-" + std::to_string(receiver)));
  ASSERT_EQ(controller->devices().size(), 32u);
  loop.runUntilIdle();
  controller->receivers()->deviceDidComeOnline(record("127.0.0.1", "Chromecast-den"));

  runUntilListedWithin10Seconds(loop, registry);
  ASSERT_EQ(registry.addedCount(), 1u) << "the real receiver was not listed within 10 s";
  std::lock_guard lock(registry.mutex);
  EXPECT_EQ(registry.added[0]->uuid(), kUuid);
}
