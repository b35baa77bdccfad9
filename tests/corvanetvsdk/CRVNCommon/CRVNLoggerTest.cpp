#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/PeerLogScope.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/TempHome.h"

using namespace crvn;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string gunzip(const std::string& compressed) {
  z_stream stream{};
  inflateInit2(&stream, 31);
  std::string out(compressed.size() * 20 + 4096, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = uInt(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  int status = inflate(&stream, Z_FINISH);
  out.resize(status == Z_STREAM_END ? stream.total_out : 0);
  inflateEnd(&stream);
  return out;
}

// The logger is a process singleton: each test points it at a fresh HOME.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::resetForTesting();
    logger().reloadPathsForTesting();
  }
  void TearDown() override {
    logger().waitUntilWritten();
    logger().closeLogFile();
    UserDefaults::resetForTesting();
  }
  static CRVNLogger& logger() { return CRVNLogger::instance(); }
  fs::path logDir() const { return home.path() / ".local/state/CorvaneTV"; }

  test::TempHome home;
};

struct Sender {
  static constexpr const char* kClassName = "LoggerTestSender";
};

}  // namespace

TEST_F(LoggerTest, EntriesLoggedBeforePrepareComeFirstInTheLinesFormat) {
  Sender sender;
  CRVNLog(nullptr, "early plain");
  CRVNLog(&sender, "early with sender");
  logger().prepare();
  CRVNLog(nullptr, "after open", true);
  logger().waitUntilWritten();

  auto written = lines(readFile(logDir() / "corvanetv.log"));
  ASSERT_EQ(written.size(), 3u);
  const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (\S+)\[(\d+):([0-9a-f]+)\] (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(written[0], m, line)) << written[0];
  EXPECT_EQ(m[3].str(), std::to_string(getpid()));
  EXPECT_EQ(m[5].str(), "early plain");
  ASSERT_TRUE(std::regex_match(written[1], m, line)) << written[1];
  std::ostringstream address;
  address << static_cast<const void*>(&sender);
  EXPECT_EQ(m[5].str(), "[LoggerTestSender:" + address.str() + "] early with sender");
  ASSERT_TRUE(std::regex_match(written[2], m, line));
  EXPECT_EQ(m[5].str(), "after open");
}

// Standard error gets each entry once, as the file does: no second, empty line.
TEST_F(LoggerTest, StandardErrorEchoesEachEntryOnce) {
  Sender sender;
  logger().prepare();
  testing::internal::CaptureStderr();
  CRVNLog(nullptr, "first entry");
  CRVNLog(&sender, "second entry");
  logger().waitUntilWritten();
  const auto echoed = lines(testing::internal::GetCapturedStderr());
  const auto written = lines(readFile(logDir() / "corvanetv.log"));
  ASSERT_EQ(echoed.size(), 2u) << testing::PrintToString(echoed);
  ASSERT_EQ(written.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto entry = [](const std::string& line) { return line.substr(line.find("] ") + 2); };
    EXPECT_EQ(entry(echoed[i]), entry(written[i]));
  }
}

// With no event-log service set up, an event is only logged: no line claims
// that it was sent.
TEST_F(LoggerTest, ARemoteEventWithoutAServiceIsOnlyLogged) {
  Sender sender;
  logger().prepare();
  testing::internal::CaptureStderr();
  CRVNLogRemoteEvent(&sender, "an unsupported renderer", false, "UNSUPPORTED_DEVICE");
  logger().waitUntilWritten();
  const std::string echoed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(echoed.find("sending log"), std::string::npos) << echoed;
  EXPECT_NE(readFile(logDir() / "corvanetv.log").find("] an unsupported renderer"), std::string::npos);
}

// Entries logged while no file was open belong to the test that logged them:
// a reload for the next test's HOME drops them.
TEST_F(LoggerTest, AReloadDropsTheEntriesWaitingForAFile) {
  CRVNLog(nullptr, "of an earlier test");
  logger().reloadPathsForTesting();
  logger().prepare();
  CRVNLog(nullptr, "of this test");
  logger().waitUntilWritten();
  const auto written = lines(readFile(logDir() / "corvanetv.log"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("] of this test"), std::string::npos) << written[0];
}

TEST_F(LoggerTest, AFullLogRotatesWhileRunningSoTheFilesStayBounded) {
  logger().prepare();
  logger().setMaxLogFileBytesForTesting(4096);
  const std::string filler(200, 'x');
  for (int i = 0; i < 200; ++i) CRVNLog(nullptr, "entry " + std::to_string(i) + " " + filler);
  logger().waitUntilWritten();
  logger().setMaxLogFileBytesForTesting(CRVNLogger::kMaxLogFileBytes);
  uintmax_t total = 0;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(logDir())) {
    names.push_back(entry.path().filename());
    EXPECT_LT(entry.file_size(), 4096u + 400u) << entry.path();
    total += entry.file_size();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"corvanetv.log", "corvanetv.log.1", "corvanetv.log.2"}));
  EXPECT_LT(total, 3u * (4096u + 400u));
  // The newest entries are in the current file, the ones before in ".1".
  const std::string current = readFile(logDir() / "corvanetv.log");
  const std::string previous = readFile(logDir() / "corvanetv.log.1");
  EXPECT_NE((current + previous).find("] entry 199 "), std::string::npos);
  EXPECT_EQ((current + previous).find("] entry 0 "), std::string::npos);
  CRVNLog(nullptr, "after the rotation");
  logger().waitUntilWritten();
  EXPECT_NE(readFile(logDir() / "corvanetv.log").find("after the rotation"), std::string::npos);
}

// However long the flood, the file that holds the start of the run stays:
// the parts of the run after it go instead, and the file that follows says so.
TEST_F(LoggerTest, AFullLogKeepsTheStartOfTheRun) {
  logger().prepare();
  CRVNLog(nullptr, "start of the run");
  logger().setMaxLogFileBytesForTesting(4096);
  const std::string filler(200, 'x');
  for (int i = 0; i < 400; ++i) CRVNLog(nullptr, "entry " + std::to_string(i) + " " + filler);
  logger().waitUntilWritten();
  logger().setMaxLogFileBytesForTesting(CRVNLogger::kMaxLogFileBytes);
  const auto start = lines(readFile(logDir() / "corvanetv.log.2"));
  ASSERT_FALSE(start.empty());
  EXPECT_NE(start.front().find("] start of the run"), std::string::npos) << start.front();
  const auto current = lines(readFile(logDir() / "corvanetv.log"));
  ASSERT_FALSE(current.empty());
  EXPECT_NE(current.front().find("] ... the lines of this run between corvanetv.log.2 and corvanetv.log.1 "
                                 "are left out"),
            std::string::npos)
      << current.front();
  const std::string latest = readFile(logDir() / "corvanetv.log.1") + readFile(logDir() / "corvanetv.log");
  EXPECT_NE(latest.find("] entry 399 "), std::string::npos);
  for (const char* name : {"corvanetv.log", "corvanetv.log.1", "corvanetv.log.2"})
    EXPECT_LT(fs::file_size(logDir() / name), 4096u + 400u) << name;
}

// A peer's text can forge no line: each entry is one line, with line breaks,
// other control characters and the characters that reorder text escaped, in
// the file and on standard error.
TEST_F(LoggerTest, EachEntryIsOneLineWhateverTextAPeerPutInIt) {
  Sender sender;
  logger().prepare();
  testing::internal::CaptureStderr();
  const std::string forged = "2026-12-15 03:00:00.000 corvanetv[1:1] CorvaneTV Linux SDK starting...";
  CRVNLog(&sender, "Add a supported device \"TV\n" + forged +
                       "\r\x1b[2K\xe2\x80\xae"
                       "evil\"");
  logger().waitUntilWritten();
  const auto echoed = lines(testing::internal::GetCapturedStderr());
  const auto written = lines(readFile(logDir() / "corvanetv.log"));
  ASSERT_EQ(written.size(), 1u) << testing::PrintToString(written);
  ASSERT_EQ(echoed.size(), 1u) << testing::PrintToString(echoed);
  for (const auto& line : {written[0], echoed[0]})
    EXPECT_NE(line.find("] Add a supported device \"TV\\n" + forged + "\\r\\x1b[2K\\u202eevil\""),
              std::string::npos)
        << line;
}

// A flood is cut to the logger's budget, so that the lines before it stay in
// the files; once time passes, the next line says how many were left out.
TEST_F(LoggerTest, AFloodIsCutToTheBudgetAndALaterLineCountsWhatWasLeftOut) {
  test::FakeMainLoop loop;
  logger().prepare();
  logger().setStderrLoggingEnabled(false);
  CRVNLog(nullptr, "start-up line");
  const std::string filler(1000, 'f');
  for (int i = 0; i < 2000; ++i) CRVNLog(nullptr, filler);
  loop.advance(1s);
  CRVNLog(nullptr, "after the flood");
  logger().waitUntilWritten();
  logger().setStderrLoggingEnabled(true);

  EXPECT_LT(fs::file_size(logDir() / "corvanetv.log"), CRVNLogRateLimiter::kBurstBytes + 4096);
  EXPECT_FALSE(fs::exists(logDir() / "corvanetv.log.1"));
  const auto written = lines(readFile(logDir() / "corvanetv.log"));
  ASSERT_GE(written.size(), 3u);
  EXPECT_NE(written.front().find("] start-up line"), std::string::npos);
  const std::regex count(R"(.*\] \.\.\. (\d+) log lines left out)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(written[written.size() - 2], m, count)) << written[written.size() - 2];
  EXPECT_EQ(std::stoul(m[1]) + written.size() - 3, 2000u);
  EXPECT_NE(written.back().find("] after the flood"), std::string::npos);
}

namespace {
struct FloodingSender {
  static constexpr const char* kClassName = "LoggerTestFlood";
};
}  // namespace

// A flood of one kind of line, as a peer's requests make, leaves the other
// lines of the same time in the log.
TEST_F(LoggerTest, AFloodOfOneSenderClassLeavesTheOtherLinesIn) {
  test::FakeMainLoop loop;
  logger().prepare();
  logger().setStderrLoggingEnabled(false);
  FloodingSender flood;
  Sender own;
  const std::string filler(1000, 'f');
  for (int i = 0; i < 2000; ++i) CRVNLog(&flood, filler);
  for (int i = 0; i < 2000; ++i) CRVNLog(&flood, "f");  // short ones too, to the last byte
  CRVNLog(&own, "own line during the flood");
  logger().waitUntilWritten();
  logger().setStderrLoggingEnabled(true);
  EXPECT_NE(readFile(logDir() / "corvanetv.log").find("] own line during the flood"), std::string::npos);
}

namespace {
// The program's own classes, as a stranger's requests and announcements make them log.
struct ServerSender {
  static constexpr const char* kClassName = "LoggerTestHTTPServer";
};
struct ConnectionSender {
  static constexpr const char* kClassName = "LoggerTestHTTPConnection";
};
struct HelperSender {
  static constexpr const char* kClassName = "LoggerTestCommon";
};
struct CastSender {
  static constexpr const char* kClassName = "LoggerTestCastController";
};
struct DeviceListSender {
  static constexpr const char* kClassName = "LoggerTestDeviceList";
};

constexpr const char* kTelevision = "10.0.0.2";
}  // namespace

// An hour of requests from eight strangers, logged by the program's own
// classes, leaves the start and the program's own events in the log, and
// what a stranger may log (on standard error too) stays within its budget.
TEST_F(LoggerTest, AnHourOfAStrangersFloodLeavesTheStartAndTheProgramsOwnLinesIn) {
  test::FakeMainLoop loop;
  PeerLogScope::setTelevisionTest([](std::string_view address) { return address == kTelevision; });
  logger().prepare();
  CRVNLog(nullptr, "start of the run");
  testing::internal::CaptureStderr();
  ServerSender server;
  ConnectionSender connection;
  HelperSender helper;
  CastSender cast;
  DeviceListSender deviceList;
  const std::string request = "GET /" + std::string(300, 'a');
  size_t castLinesMade = 0;
  constexpr int kSeconds = 3600;
  for (int second = 0; second < kSeconds; ++second) {
    {
      const PeerLogScope stranger("10.0.0." + std::to_string(11 + second % 8));
      for (int i = 0; i < 50; ++i) {
        CRVNLog(&server, request);
        CRVNLog(&connection, request);
        CRVNLog(&helper, request);
        CRVNLog(&cast, [&] {
          ++castLinesMade;
          return request;
        });
      }
    }
    if (second % 60 == 0) CRVNLog(&deviceList, "own event " + std::to_string(second / 60));
    if (second % 60 == 30) {
      const PeerLogScope television(kTelevision);
      CRVNLog(&connection, "the television's request " + std::to_string(second / 60));
    }
    loop.advance(1s);
  }
  logger().waitUntilWritten();
  const std::string echoed = testing::internal::GetCapturedStderr();
  PeerLogScope::setTelevisionTest(nullptr);

  EXPECT_FALSE(fs::exists(logDir() / "corvanetv.log.1"));
  const std::string log = readFile(logDir() / "corvanetv.log");
  const auto written = lines(log);
  ASSERT_FALSE(written.empty());
  EXPECT_NE(written.front().find("] start of the run"), std::string::npos) << written.front();
  for (int minute = 0; minute < kSeconds / 60; ++minute) {
    EXPECT_NE(log.find("] own event " + std::to_string(minute) + "\n"), std::string::npos) << minute;
    EXPECT_NE(log.find("] the television's request " + std::to_string(minute) + "\n"), std::string::npos)
        << minute;
  }
  // The strangers' lines take their budget (and one line past it), the program's own lines the rest.
  const size_t strangersBytes =
      CRVNLogRateLimiter::kPeerBurstBytes + kSeconds * CRVNLogRateLimiter::kPeerBytesPerSecond + 1024;
  EXPECT_LT(log.size(), strangersBytes + 2 * (kSeconds / 60) * 200);
  EXPECT_NE(log.find("log lines about other peers left out"), std::string::npos);
  // A line past the budget is not even made.
  EXPECT_LT(castLinesMade, strangersBytes / request.size());
  // Standard error carries what the log does and no more.
  EXPECT_EQ(lines(echoed).size(), written.size() - 1);
  EXPECT_LE(echoed.size(), log.size() + written.size());
}

TEST_F(LoggerTest, EachStartKeepsTheLastThreeRuns) {
  for (int run = 1; run <= 4; ++run) {
    logger().prepare();
    CRVNLog(nullptr, "run " + std::to_string(run));
    logger().waitUntilWritten();
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(logDir())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"corvanetv.log", "corvanetv.log.1", "corvanetv.log.2"}));
  EXPECT_NE(readFile(logDir() / "corvanetv.log").find("] run 4"), std::string::npos);
  EXPECT_NE(readFile(logDir() / "corvanetv.log.1").find("] run 3"), std::string::npos);
  EXPECT_NE(readFile(logDir() / "corvanetv.log.2").find("] run 2"), std::string::npos);
}

TEST_F(LoggerTest, ALeftoverRedirectFileBecomesAnOldRunOnlyWhenItsSlotIsFree) {
  struct Case {
    bool previousRunExists;
    const char* expectedOld;
  };
  for (const Case& c : {Case{false, "redirected"}, Case{true, "previous"}}) {
    fs::remove_all(logDir());
    fs::create_directories(logDir());
    fs::create_directories(home.path() / "Documents");
    if (c.previousRunExists) std::ofstream(logDir() / "corvanetv.log.1") << "previous";
    std::ofstream(home.path() / "Documents" / "NSLog.txt") << "redirected";
    logger().prepare();
    EXPECT_EQ(readFile(logDir() / "corvanetv.log.2"), c.expectedOld);
    EXPECT_FALSE(fs::exists(home.path() / "Documents" / "NSLog.txt"));
    logger().closeLogFile();
  }
}

namespace {
// Collects one upload's outcome: the completion's flag and the notifications.
struct UploadOutcome {
  std::promise<bool> completion;
  std::atomic<int> completions{0}, sent{0}, notSent{0};
  UploadOutcome() {
    NotificationCenter::defaultCenter().addObserver(this, CRVNLoggerLogSentNotification, nullptr,
                                                    [this](const Notification&) { ++sent; });
    NotificationCenter::defaultCenter().addObserver(this, CRVNLoggerLogNotSentNotification, nullptr,
                                                    [this](const Notification&) { ++notSent; });
  }
  ~UploadOutcome() { NotificationCenter::defaultCenter().removeObserver(this); }
  CRVNLogger::Completion handler() {
    return [this](bool ok) {
      if (++completions == 1) completion.set_value(ok);
    };
  }
  // The completion's flag, or none when it did not come within 20 s.
  std::optional<bool> wait(test::FakeMainLoop& loop) {
    auto result = completion.get_future();
    for (int i = 0; i < 2000; ++i) {
      loop.runUntilIdle();
      if (result.wait_for(10ms) == std::future_status::ready) return result.get();
    }
    return std::nullopt;
  }
};
}  // namespace

TEST_F(LoggerTest, UploadPostsTheCompressedReportOverHttpsAndReportsFailureOnceWhenTheServiceIsGone) {
  test::FakeMainLoop loop;
  test::HttpRecorder service({.tls = true});
  ASSERT_TRUE(service.running()) << service.error();
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, service.baseUrl());
  UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, service.caFile());
  logger().prepare();
  CRVNLog(nullptr, "a line for support & friends");

  {
    UploadOutcome outcome;
    logger().sendLogFile(std::string("screen stays black"), std::string("user+tv@example.org"), outcome.handler());
    EXPECT_EQ(outcome.wait(loop), std::optional<bool>(true));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.sent, 1);
    EXPECT_EQ(outcome.notSent, 0);
  }
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& upload = requests[0];
  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.path,
            "/log.php?id=OSXSDKnot%20defined-nokey-0.1.0"
            "&email=OSX-SDK-not%20defined-com.corvanetv.CorvaneTV-user%2Btv%40example.org-0.1.0&pos=19");
  auto hasHeader = [&](const std::string& name, const std::string& value) {
    for (const auto& [n, v] : upload.headers)
      if (n == name && v == value) return true;
    return false;
  };
  EXPECT_TRUE(hasHeader("Content-length", std::to_string(upload.body.size())));
  EXPECT_TRUE(hasHeader("Content-encoding", "deflate"));
  EXPECT_TRUE(hasHeader("Content-type", "application/octet-stream"));
  std::string report = gunzip(upload.body);
  const std::string heading =
      "\n>>>> Problem description from user OSX-SDK-not defined-com.corvanetv.CorvaneTV-user+tv@example.org-0.1.0 :"
      "\n\nscreen stays black\n\nOLD LOG CONTENTS\n";
  EXPECT_EQ(report.rfind(heading, 0), 0u) << report.substr(0, 200);
  auto previous = report.find("\n\n\nPREVIOUS LOG CONTENTS\n");
  auto current = report.find("\n\n\nCURRENT LOG CONTENTS\n");
  ASSERT_NE(previous, std::string::npos);
  ASSERT_NE(current, std::string::npos);
  EXPECT_LT(previous, current);
  EXPECT_NE(report.find("a line for support & friends", current), std::string::npos);

  service.stop();
  UploadOutcome failed;
  logger().sendLogFile(std::nullopt, std::nullopt, failed.handler());
  EXPECT_EQ(failed.wait(loop), std::optional<bool>(false));
  loop.runUntilIdle();
  EXPECT_EQ(failed.completions, 1);
  EXPECT_EQ(failed.notSent, 1);
  EXPECT_EQ(failed.sent, 0);
}

TEST_F(LoggerTest, UploadFailsForAnErrorStatusOrWithoutAConfiguredService) {
  test::FakeMainLoop loop;
  logger().prepare();
  {
    UploadOutcome unconfigured;
    logger().sendLogFile(std::nullopt, std::nullopt, unconfigured.handler());
    EXPECT_EQ(unconfigured.wait(loop), std::optional<bool>(false));
    EXPECT_EQ(unconfigured.notSent, 1);
  }
  test::HttpRecorder service({.tls = true, .status = 500});
  ASSERT_TRUE(service.running()) << service.error();
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, service.baseUrl());
  UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, service.caFile());
  UploadOutcome rejected;
  logger().sendLogFile(std::string("x"), std::nullopt, rejected.handler());
  EXPECT_EQ(rejected.wait(loop), std::optional<bool>(false));
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(rejected.notSent, 1);
}
