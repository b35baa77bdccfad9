#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "corvanetvsdk/CRVNCommon/CRVNPortScanner.h"
#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPServer.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

struct WaitingDelegate : CRVNPortScannerDelegate {
  void inspectDeviceFromPortScannerWithUUID(const std::string& uuid, const std::string& url) override {
    std::lock_guard lock(mutex);
    found.emplace_back(uuid, url);
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> found;
};

}  // namespace

// Real sockets on loopback in a private namespace: the probe walks the
// subnet and finds the description our HTTP server offers on one port.
TEST(CRVNPortScannerSocketTest, FindsADescriptionServedOnAProbedPort) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  test::TempDir root;
  std::ofstream(root.path() / "dmr.xml") << "<root><device><UDN>uuid:probe-1</UDN></device></root>";
  auto server = std::make_shared<HTTPServer>();
  server->setInterface("127.0.0.9");
  server->setDocumentRoot(root.path());
  server->setConnectionFactory(
      [](HTTPConfig config) { return std::make_shared<HTTPConnection>(std::move(config)); });
  std::error_code error;
  ASSERT_TRUE(server->start(52323, error)) << error.message();

  CRVNPortScanner::Environment environment;
  environment.myIP = [] { return std::optional<std::string>("127.0.0.1"); };
  auto scanner = CRVNPortScanner::create(environment);
  auto delegate = std::make_shared<WaitingDelegate>();
  scanner->setDelegate(delegate);
  scanner->scanNetwork();
  {
    std::unique_lock lock(delegate->mutex);
    ASSERT_TRUE(delegate->changed.wait_for(lock, 60s, [&] { return !delegate->found.empty(); }));
    EXPECT_EQ(delegate->found[0].first, "probe-1");
    EXPECT_EQ(delegate->found[0].second, "http://127.0.0.9:52323/dmr.xml");
  }
  scanner->finish();
  server->stop();
}
