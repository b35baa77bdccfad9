#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn::test {

// The device layer's log in a fresh file (under the test's home), for a test
// that reads what was logged; standard error stays quiet meanwhile.
class FreshLog {
 public:
  FreshLog() {
    logger().reloadPathsForTesting();
    logger().prepare();
    logger().setStderrLoggingEnabled(false);
  }
  ~FreshLog() {
    logger().setStderrLoggingEnabled(true);
    logger().closeLogFile();
  }
  FreshLog(const FreshLog&) = delete;
  FreshLog& operator=(const FreshLog&) = delete;

  // What the file holds once every entry logged so far is written.
  std::string text() const {
    logger().waitUntilWritten();
    std::ifstream in(logger().logDirURL() / "corvanetv.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Whether the lines of the text that hold `part` took no more than the
  // strangers' budget holds at once (it may go below nothing by one line),
  // and no line of the program's own was left out.
  static ::testing::AssertionResult chargedToStrangersOnly(const std::string& text, std::string_view part) {
    size_t bytes = 0, count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(part) == std::string::npos) continue;
      // An entry follows the line's date, process and thread.
      const size_t entry = line.find("] ");
      bytes += (entry == std::string::npos ? line.size() : line.size() - entry - 2) +
               CRVNLogRateLimiter::kLineOverheadBytes;
      ++count;
    }
    if (count == 0) return ::testing::AssertionFailure() << "no line holds " << part;
    if (bytes > CRVNLogRateLimiter::kPeerBurstBytes + 512)
      return ::testing::AssertionFailure()
             << count << " lines holding " << part << " took " << bytes << " bytes";
    if (text.find(" log lines left out") != std::string::npos)
      return ::testing::AssertionFailure() << "lines of the program's own were left out";
    return ::testing::AssertionSuccess();
  }

 private:
  static CRVNLogger& logger() { return CRVNLogger::instance(); }
};

}  // namespace crvn::test
