#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNStreamRoutes.h"
#include "tests/corvanetvsdk/streaming/FakeStreamHost.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// A streaming server on 127.0.0.1 with a fake host: a media folder of its own,
// a scripted CMAF delegate, and no Cast feature (so that the last closing
// connection is announced).
class StreamingServerFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server on a fresh free range of ports.
  void startServer();
  // Blocks until the server announced that its last connection closed, and
  // then done() holds. A server of an earlier case may make that announcement
  // too (its connections close on their own queues): done() tells this case's
  // apart, since a connection's response is told before the server is.
  void waitForZeroConnections(const std::function<bool()>& done = [] { return true; });
  // How many times the server announced that its last connection closed, and
  // a wait until it announced it more than `count` times.
  int zeroConnectionAnnouncements();
  void waitForZeroConnectionsAfter(int count);
  std::string url(const std::string& target) const;
  // The target with the current screen stream's token, as a receiver is given it.
  static std::string screenTarget(const std::string& target);
  // The request target of a URL of the server ("http://host:port/a?b" gives "/a?b").
  static std::string targetOf(const std::string& url);

  // The address the server listens on; set before SetUp.
  std::string interfaceAddress = "127.0.0.1";
  FakeMainLoop loop;
  TempDir media;
  TempDir outside;
  std::shared_ptr<FakeStreamHost> host = std::make_shared<FakeStreamHost>();
  FakeCMAFDelegate delegate;
  std::shared_ptr<CRVNHTTPServer> server;
  uint16_t port = 0;

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int zeroCount_ = 0;
};

}  // namespace crvn::test
