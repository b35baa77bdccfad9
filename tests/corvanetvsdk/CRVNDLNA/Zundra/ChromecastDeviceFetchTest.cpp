// Reading a receiver's description ends once, whatever the receiver serves:
// a device element of use, one with a single entry or none, a document that
// is not XML, no document (404), or no answer; and it tells an answer with no
// receiver's description from no answer. A description server at
// 127.0.0.1:8008 serves the document, nothing listens at 127.0.0.2; the
// completions run on a fake main queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPServer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreshLog.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/SilentPort.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {

using Outcome = ChromecastDevice::DetailsOutcome;

// Serves a receiver's description at 127.0.0.1:8008, the one that serve()
// was last given (none: 404), from a folder of its own.
class DescriptionFolderServer {
 public:
  DescriptionFolderServer() {
    std::filesystem::create_directories(root_.path() / "ssdp");
    server_->setInterface("127.0.0.1");
    server_->setDocumentRoot(root_.path());
    server_->setConnectionFactory(
        [](HTTPConfig config) { return std::make_shared<HTTPConnection>(std::move(config)); });
    server_->start(8008, error_);
  }
  ~DescriptionFolderServer() { server_->stop(); }
  bool running() const { return !error_; }
  void serve(const char* document) {
    const auto file = root_.path() / "ssdp" / "device-desc.xml";
    std::filesystem::remove(file);
    if (document) std::ofstream(file) << document;
  }

 private:
  crvn::test::TempDir root_;
  std::shared_ptr<HTTPServer> server_ = std::make_shared<HTTPServer>();
  std::error_code error_;
};

// Runs the fake main queue (never its clock) until the condition holds, or
// for a generous real-time bound.
bool pumpUntil(crvn::test::FakeMainLoop& loop, const std::function<bool()>& condition) {
  for (int round = 0; round < 1000; ++round) {
    loop.runUntilIdle();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(ChromecastDeviceFetch, EveryReadCompletesOnceWhateverTheDocument) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  struct Case {
    const char* what;
    const char* document;  // none: not served (404)
    Outcome outcome;
    const char* address = "127.0.0.1";
  };
  const Case cases[] = {
      {"a device element with no entry", "<?xml version=\"1.0\"?><root><device/></root>",
       Outcome::noDescription},
      {"a device element with one entry",
       "<?xml version=\"1.0\"?><root><device><friendlyName>Den TV</friendlyName></device></root>",
       Outcome::noDescription},
      {"a document that is not XML", "{\"device\": {}}", Outcome::noDescription},
      {"no document", nullptr, Outcome::noDescription},
      {"nothing listening", nullptr, Outcome::unanswered, "127.0.0.2"},
      {"a description",
       "<?xml version=\"1.0\"?><root><device><friendlyName>Den TV</friendlyName>"
       "<UDN>uuid:feedc0de</UDN></device></root>",
       Outcome::described},
  };
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  DescriptionFolderServer server;
  ASSERT_TRUE(server.running());
  auto controller = ChromecastController::create(mainQueuePtr());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.serve(c.document);
    auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>(c.address, 8009), controller);
    std::vector<Outcome> completions;
    const auto fetch = [&] {
      return device->fetchPlayerDetails(
          [&](const std::shared_ptr<ChromecastDevice>&, Outcome outcome) { completions.push_back(outcome); });
    };
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(pumpUntil(loop, [&] { return !completions.empty(); })) << "the read never completed";
    EXPECT_EQ(completions, std::vector<Outcome>{c.outcome});
    EXPECT_EQ(device->described(), c.outcome == Outcome::described);
    // Once completed, the read is over: the device may be read again.
    EXPECT_TRUE(fetch());
    ASSERT_TRUE(pumpUntil(loop, [&] { return completions.size() == 2; }))
        << "the second read never completed";
    loop.runUntilIdle();
    EXPECT_EQ(completions, (std::vector<Outcome>{c.outcome, c.outcome}));
  }
}

// The probe of a lost receiver is answered only by that receiver's own
// description, by its uuid (by its name when it has none): an answer with no
// description (an error page, a document that is not XML) or another
// receiver's description leaves the receiver lost, probed on. A read of the
// receiver at its address tells those apart, and no answer from them.
TEST(ChromecastDeviceFetch, ALostReceiversProbeIsAnsweredOnlyByItsOwnDescription) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  using Found = ChromecastDevice::ReceiverAt;
  constexpr char kDen[] =
      "<?xml version=\"1.0\"?><root><device><friendlyName>Den TV</friendlyName>"
      "<UDN>uuid:feedc0de</UDN></device></root>";
  struct Case {
    const char* what;
    const char* document;  // none: not served (404)
    const char* uuid;      // of the receiver lost
    const char* name;
    Found found;
    const char* address = "127.0.0.1";
  };
  const Case cases[] = {
      {"nothing listening", nullptr, "feedc0de", "Den TV", Found::unanswered, "127.0.0.2"},
      {"no document", nullptr, "feedc0de", "Den TV", Found::noDescription},
      {"a document that is not XML", "404 Not Found: no such device here", "feedc0de", "Den TV",
       Found::noDescription},
      {"its description", kDen, "feedc0de", "Den TV", Found::itIs},
      {"its description under a name given since", kDen, "feedc0de", "Living Room TV", Found::itIs},
      {"another receiver's description",
       "<?xml version=\"1.0\"?><root><device><friendlyName>Kitchen Receiver</friendlyName>"
       "<UDN>uuid:0badc0de</UDN></device></root>",
       "feedc0de", "Den TV", Found::another},
      {"another receiver's description under its name",
       "<?xml version=\"1.0\"?><root><device><friendlyName>Den TV</friendlyName>"
       "<UDN>uuid:0badc0de</UDN></device></root>",
       "feedc0de", "Den TV", Found::another},
      {"the description of a receiver without uuid, by its name",
       "<?xml version=\"1.0\"?><root><device><friendlyName>Den TV</friendlyName>"
       "<modelName>Box</modelName></device></root>",
       "", "Den TV", Found::itIs},
      {"another receiver's description, for a receiver without uuid", kDen, "", "Kitchen Receiver",
       Found::another},
  };
  crvn::test::TempHome home;
  DescriptionFolderServer server;
  ASSERT_TRUE(server.running());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.serve(c.document);
    std::promise<bool> answer;
    ChromecastDevice::probe(c.address, c.uuid, c.name,
                            [&answer](bool answered) { answer.set_value(answered); });
    auto answered = answer.get_future();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answered.get(), c.found == Found::itIs);
    std::promise<Found> read;
    ChromecastDevice::readReceiverAt(c.address, c.uuid, c.name,
                                     [&read](Found found) { read.set_value(found); });
    auto found = read.get_future();
    ASSERT_EQ(found.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(found.get(), c.found);
  }
}

// The log says what became of the read of a receiver found: an answer with
// no receiver's description is not a failure to connect, and the line of a
// failure to connect stays for a host that nothing answers at.
TEST(ChromecastDeviceFetch, TheLogTellsAnAnswerWithNoDescriptionFromNoConnection) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  constexpr char kNotConnected[] = "We could not connect to a device we found earlier";
  constexpr char kNoReceiver[] =
      "The device we found at 127.0.0.1 answered with no Cast receiver's description: it is not listed "
      "until it serves one";
  struct Case {
    const char* what;
    const char* address;
    const char* document;  // none: not served (404)
    const char* line;
    const char* notLine;
  };
  const Case cases[] = {
      {"a document that is not XML", "127.0.0.1", "{\"device\": {}}", kNoReceiver, kNotConnected},
      {"no document", "127.0.0.1", nullptr, kNoReceiver, kNotConnected},
      {"nothing listening", "127.0.0.2", nullptr, kNotConnected, kNoReceiver},
  };
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  const crvn::test::FreshLog log;
  DescriptionFolderServer server;
  ASSERT_TRUE(server.running());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.serve(c.document);
    const size_t before = log.text().size();
    const auto added = [&] { return log.text().substr(before); };
    auto controller = ChromecastController::create(mainQueuePtr());
    controller->setIsLocalAddress([](const std::string&) { return true; });
    controller->scanChromecastDevices();
    auto record = std::make_shared<OCDevice>(c.address, 8009);
    record->friendlyName = "Chromecast-den";
    controller->receivers()->deviceDidComeOnline(record);
    EXPECT_TRUE(pumpUntil(loop, [&] { return added().find(c.line) != std::string::npos; })) << added();
    EXPECT_EQ(added().find(c.notLine), std::string::npos) << added();
    controller->stopScanningChromecastDevices();
    loop.runUntilIdle();
  }
}

// The TV the user chose is probed on workers of its own: its probe begins at
// once, however many other listed receivers' probes wait for answers that
// come late or never (here four times as many as the workers they share, so
// that the last of them begin only after three of their time-outs). It is
// the TV only at its own address: another host that repeats its uuid is a
// listed receiver like the others.
TEST(ChromecastDeviceFetch, TheChosenTVsProbeWaitsForNoOtherReceiversProbe) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  auto controller = ChromecastController::create(mainQueuePtr());
  const auto receiverAt = [&](const std::string& address, const std::string& uuid) {
    auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>(address, 8009), controller);
    device->setFriendlyName("Receiver " + address);
    device->setUuid(uuid);
    return device;
  };
  std::vector<std::unique_ptr<crvn::test::SilentPort>> slowPorts;
  std::vector<std::shared_ptr<ChromecastDevice>> slow;
  for (int i = 0; i < 16; ++i) {
    const std::string address = "127.0.0." + std::to_string(11 + i);
    slowPorts.push_back(std::make_unique<crvn::test::SilentPort>(address, 8008));
    ASSERT_TRUE(slowPorts.back()->listening());
    slow.push_back(receiverAt(address, "uuid-" + std::to_string(i)));
  }
  crvn::test::SilentPort tvPort("127.0.0.30", 8008);
  ASSERT_TRUE(tvPort.listening());
  auto tv = receiverAt("127.0.0.30", "uuid-tv");
  auto copy = receiverAt("127.0.0.31", "uuid-tv");
  controller->setChosenReceiver("uuid-tv", "127.0.0.30");
  EXPECT_TRUE(controller->isTheTV(*tv));
  EXPECT_FALSE(controller->isTheTV(*copy)) << "a host that repeats the TV's uuid is probed as the TV";

  for (const auto& device : slow) device->heartBeat();
  // The first of them are under way: their workers are all taken.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(slowPorts[i]->takeConnection(std::chrono::seconds(10)));
  tv->heartBeat();
  ASSERT_TRUE(tvPort.takeConnection(std::chrono::seconds(15))) << "the chosen TV was never probed";
  // Begun before the others had all had their turn.
  int begunBeforeTheTV = 4;
  for (size_t i = 4; i < slowPorts.size(); ++i)
    begunBeforeTheTV += slowPorts[i]->takeConnection(std::chrono::milliseconds(0));
  EXPECT_LT(begunBeforeTheTV, 16) << "the chosen TV's probe waited behind the other receivers' probes";
}
