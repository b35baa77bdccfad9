// Reading a receiver's description ends once, whatever the receiver serves:
// a device element of use, one with a single entry or none, a document that
// is not XML, or nothing at all. A description server at 127.0.0.1:8008
// serves the document; the completions run on a fake main queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPServer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {

// Serves the files of a folder at 127.0.0.1:8008.
class DescriptionFolderServer {
 public:
  explicit DescriptionFolderServer(const std::filesystem::path& root) {
    server_->setInterface("127.0.0.1");
    server_->setDocumentRoot(root);
    server_->setConnectionFactory(
        [](HTTPConfig config) { return std::make_shared<HTTPConnection>(std::move(config)); });
    server_->start(8008, error_);
  }
  ~DescriptionFolderServer() { server_->stop(); }
  bool running() const { return !error_; }

 private:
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
    bool failure;
  };
  const Case cases[] = {
      {"a device element with no entry", "<?xml version=\"1.0\"?><root><device/></root>", true},
      {"a device element with one entry",
       "<?xml version=\"1.0\"?><root><device><friendlyName>Den TV</friendlyName></device></root>", true},
      {"a document that is not XML", "{\"device\": {}}", true},
      {"no document", nullptr, true},
      {"a description",
       "<?xml version=\"1.0\"?><root><device><friendlyName>Den TV</friendlyName>"
       "<UDN>uuid:feedc0de</UDN></device></root>",
       false},
  };
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  crvn::test::TempDir root;
  std::filesystem::create_directories(root.path() / "ssdp");
  DescriptionFolderServer server(root.path());
  ASSERT_TRUE(server.running());
  auto controller = ChromecastController::create(mainQueuePtr());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = root.path() / "ssdp" / "device-desc.xml";
    std::filesystem::remove(file);
    if (c.document) std::ofstream(file) << c.document;
    auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
    std::vector<bool> completions;
    const auto fetch = [&] {
      return device->fetchPlayerDetails(
          [&](const std::shared_ptr<ChromecastDevice>&, bool failure) { completions.push_back(failure); });
    };
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(pumpUntil(loop, [&] { return !completions.empty(); })) << "the read never completed";
    EXPECT_EQ(completions, std::vector<bool>{c.failure});
    EXPECT_EQ(device->described(), !c.failure);
    // Once completed, the read is over: the device may be read again.
    EXPECT_TRUE(fetch());
    ASSERT_TRUE(pumpUntil(loop, [&] { return completions.size() == 2; }))
        << "the second read never completed";
    loop.runUntilIdle();
    EXPECT_EQ(completions, (std::vector<bool>{c.failure, c.failure}));
  }
}
