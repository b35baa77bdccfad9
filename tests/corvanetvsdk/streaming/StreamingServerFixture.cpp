#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"

#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/FreePorts.h"

#include <chrono>
#include <thread>

namespace crvn::test {

void StreamingServerFixture::SetUp() {
  host->delegatePtr = &delegate;
  host->media = media.path();
  CRVNStreamHost::install(host);
  NotificationCenter::defaultCenter().addObserver(this, CRVNDidStopPlayingContent, nullptr,
                                                  [this](const Notification&) {
                                                    std::lock_guard lock(mutex_);
                                                    ++zeroCount_;
                                                    zero_.notify_all();
                                                  });
  startServer();
}

void StreamingServerFixture::startServer() {
  server = CRVNHTTPServer::create();
  server->setInterface(interfaceAddress);
  const uint16_t first = freePortRange(1);
  server->setPortRange(first, first);
  std::error_code error;
  ASSERT_TRUE(server->start(error)) << error.message();
  port = server->port();
}

void StreamingServerFixture::TearDown() {
  if (server) {
    server->stop();
    // Connections end on their own threads; let them go before the host does.
    for (int i = 0; i < 5000 && server->numberOfHTTPConnections() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  NotificationCenter::defaultCenter().removeObserver(this);
  CRVNStreamHost::install(nullptr);
  CRVNStreamRoutes::install(nullptr);
}

void StreamingServerFixture::waitForZeroConnections(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  const bool announced =
      zero_.wait_for(lock, std::chrono::seconds(10), [&] { return zeroCount_ > 0 && done(); });
  EXPECT_TRUE(announced) << "the server did not announce that its last connection closed";
}

int StreamingServerFixture::zeroConnectionAnnouncements() {
  std::lock_guard lock(mutex_);
  return zeroCount_;
}

void StreamingServerFixture::waitForZeroConnectionsAfter(int count) {
  std::unique_lock lock(mutex_);
  EXPECT_TRUE(zero_.wait_for(lock, std::chrono::seconds(10), [&] { return zeroCount_ > count; }))
      << "the server did not announce that its last connection closed";
}

std::string StreamingServerFixture::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port) + target;
}

std::string StreamingServerFixture::screenTarget(const std::string& target) {
  return CRVNStreamToken::appendedTo(target, CRVNStreamToken::screenToken());
}

std::string StreamingServerFixture::targetOf(const std::string& url) {
  const auto scheme = url.find("://");
  const auto path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return path == std::string::npos ? "/" : url.substr(path);
}

}  // namespace crvn::test
