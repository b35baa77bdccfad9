#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "platform/text/RefusalLog.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Refused connections come as fast as a peer opens them: the log gets one
// line an episode, and the next episode's line counts the refusals before.
TEST(WSServerRefusalLog, RefusedConnectionsAreLoggedOnceAnEpisode) {
  test::FakeMainLoop loop;
  test::TempHome home;
  auto& logger = CRVNLogger::instance();
  logger.reloadPathsForTesting();
  logger.prepare();
  auto server = WSServer::create();
  for (int i = 0; i < 100; ++i)
    server->webSocketServerDidRefuse(nullptr, "10.0.0.9", "8 connections are open already");
  loop.advance(RefusalLog::kQuietPeriod);
  server->webSocketServerDidRefuse(nullptr, "10.0.0.9", "8 connections are open already");
  logger.waitUntilWritten();
  std::ifstream in(logger.logDirURL() / "corvanetv.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  logger.closeLogFile();
  EXPECT_EQ(occurrences(log, "WSServer: Refused a connection from 10.0.0.9"), 2u) << log;
  EXPECT_NE(log.find("(100 connections refused in the previous episode)"), std::string::npos) << log;
}

}  // namespace
}  // namespace crvn
