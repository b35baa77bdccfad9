#include "corvanetvsdk/CRVNCommon/CRVNPortScanner.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/dispatch/MainQueue.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;

namespace {

struct RecordingDelegate : CRVNPortScannerDelegate {
  void inspectDeviceFromPortScannerWithUUID(const std::string& uuid, const std::string& url) override {
    found.emplace_back(uuid, url);
  }
  std::vector<std::pair<std::string, std::string>> found;
};

class CRVNPortScannerTest : public ::testing::Test {
 protected:
  std::shared_ptr<CRVNPortScanner> makeScanner(std::optional<std::string> myIP) {
    CRVNPortScanner::Environment environment;
    environment.queue = mainQueuePtr();
    environment.myIP = [myIP] { return myIP; };
    environment.connect = [this](const std::string& host, uint16_t port, Duration timeout,
                                 std::function<void(bool)> done) {
      EXPECT_EQ(timeout, CRVNPortScanner::kConnectTimeout);
      tried.push_back(host + ":" + std::to_string(port));
      done(open.count(host + ":" + std::to_string(port)) > 0);
    };
    environment.fetch = [this](HttpRequest request, std::function<void(HttpResponse)> done) {
      requests.push_back(request);
      HttpResponse response;
      response.status = 200;
      response.body = descriptions[request.url];
      done(response);
    };
    auto scanner = CRVNPortScanner::create(environment);
    scanner->setDelegate(delegate);
    return scanner;
  }

  test::FakeMainLoop loop;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::set<std::string> open;
  std::map<std::string, std::string> descriptions;
  std::vector<std::string> tried;
  std::vector<HttpRequest> requests;
};

}  // namespace

TEST_F(CRVNPortScannerTest, ProbesEveryOtherAddressOfTheSubnetOnSixPorts) {
  auto scanner = makeScanner("192.168.7.20");
  scanner->scanNetwork();
  loop.runUntilIdle();
  EXPECT_TRUE(scanner->isFinished());
  EXPECT_EQ(tried.size(), 254u * 6u);
  EXPECT_EQ(tried.front(), "192.168.7.1:56634");
  EXPECT_EQ(tried[5], "192.168.7.1:37904");
  EXPECT_EQ(tried.back(), "192.168.7.255:37904");
  for (const auto& attempt : tried) EXPECT_NE(attempt.rfind("192.168.7.20:", 0), 0u) << attempt;
  EXPECT_TRUE(requests.empty());
}

TEST_F(CRVNPortScannerTest, DescriptionsOfOpenPortsReportTheirUDN) {
  open = {"10.0.0.5:52323", "10.0.0.6:55000", "10.0.0.7:10184", "10.0.0.8:52235"};
  descriptions["http://10.0.0.5:52323/dmr.xml"] = "<root><device><UDN>uuid:abc-123</UDN></device></root>";
  descriptions["http://10.0.0.6:55000/dmr/ddd.xml"] =
      "<root><device><friendlyName>x</friendlyName></device></root>";
  descriptions["http://10.0.0.7:10184/"] = "<UDN>uu</UDN>";
  descriptions["http://10.0.0.8:52235/dmr/SamsungMRDesc.xml"] = "<UDN></UDN>";
  auto scanner = makeScanner("10.0.0.1");
  scanner->scanNetwork();
  loop.runUntilIdle();
  ASSERT_EQ(delegate->found.size(), 2u);
  EXPECT_EQ(delegate->found[0],
            std::make_pair(std::string("abc-123"), std::string("http://10.0.0.5:52323/dmr.xml")));
  EXPECT_EQ(delegate->found[1], std::make_pair(std::string("uu"), std::string("http://10.0.0.7:10184/")));
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests)
    EXPECT_EQ(request.maxResponseBytes, CRVNPortScanner::kMaxDescriptionBytes);
}

TEST_F(CRVNPortScannerTest, NoLocalAddressMeansNoProbe) {
  auto scanner = makeScanner(std::nullopt);
  scanner->scanNetwork();
  loop.runUntilIdle();
  EXPECT_TRUE(tried.empty());
  EXPECT_TRUE(scanner->isFinished());
}

TEST(CRVNPortScannerUDNTest, ShortEmptyAndMissingUDNsAreRefusedSafely) {
  struct Case {
    std::string description;
    std::optional<std::string> udn;
  };
  const Case cases[] = {
      {"<UDN>uuid:1234</UDN>", "1234"},   {"<UDN> uuid:1234 </UDN>", "1234"},
      {"<UDN>1234</UDN>", "1234"},        {"<UDN></UDN>", std::nullopt},
      {"<UDN>uuid:</UDN>", std::nullopt}, {"<UDN>", std::nullopt},
      {"</UDN><UDN>", std::nullopt},      {"<UDN>uuid:" + std::string(300, 'a') + "</UDN>", std::nullopt},
      {"no device here", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(CRVNPortScanner::udnOfDescription(c.description), c.udn) << c.description;
}
