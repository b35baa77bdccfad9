// A file played on a Cast TV, whatever its name or folder: the play request
// that the playback task hands the Cast controller for the file the
// play-a-file tab picked (its URL on the local streaming server, with its
// token), once right after a mirroring to the same TV was stopped and once
// with none before. The receiver stand-in, on loopback of a private network
// namespace, loads it and fetches it from the program's streaming server.
// Steps run on the fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/CastPlaybackPeer.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreePorts.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

namespace {

// The local streaming server on the namespace's loopback, serving what is
// registered below `root`.
struct PlayedFileServer {
  std::shared_ptr<CRVNHTTPServer> server = CRVNHTTPServer::create();
  std::string error;

  explicit PlayedFileServer(const std::filesystem::path& root) {
    server->setInterface("127.0.0.1");
    const uint16_t port = freePortRange(1);
    server->setPortRange(port, port);
    std::error_code failure;
    if (!server->start(failure)) error = failure.message().empty() ? "not started" : failure.message();
    // The start takes the host's; the tab sets the file's own before each play.
    server->setDocumentRoot(root);
    server->_updateServerURLWithIPAddress(std::string("127.0.0.1"));
  }
  ~PlayedFileServer() {
    server->stop();
    // Connections end on their own threads; let them go before the test does.
    for (int i = 0; i < 5000 && server->numberOfHTTPConnections() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
};

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many state notifications told PLAYING so far (the lock held).
size_t playingReportsLocked(const Posted& posted) {
  size_t reports = 0;
  for (const auto& notification : posted.notifications) {
    if (notification.name() != ChromecastController::kStateChangedNotification) continue;
    const Value* status = notification.userInfo().find(ChromecastController::kRendererStateKey);
    reports += status && (*status)["playerState"] == Value(static_cast<int64_t>(OCMediaPlayerState::PLAYING));
  }
  return reports;
}

// A file the tab plays: its name below the folder served, and the content
// type its play request carries (none: the LOAD's default).
struct PlayedFile {
  const char* name;
  const char* forcedType;
  const char* loadedType;
};

// Ends the controller and lets its connection's queue finish, however the case ends.
struct ControllerEnd {
  std::shared_ptr<ChromecastController>& controller;
  std::shared_ptr<OCDeviceManager>& manager;
  ~ControllerEnd() {
    auto current = controller ? controller->deviceManager() : nullptr;
    controller.reset();
    for (const auto& queue : {manager, current})
      if (queue) queue->executeWorkAndWait([] {});
  }
};

// Plays the file on the stand-in, after a mirroring to it was stopped or
// with none before, and checks its road up to the end told to the user.
void playFileOnTheTV(const PlayedFile& row, bool mirroredBefore) {
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
  ASSERT_TRUE(peer.ready());
  TempHome home;
  TempDir folder, saved;
  FakeMainLoop loop;
  Posted posted;
  PlayedFileServer local(folder.path());
  ASSERT_TRUE(local.error.empty()) << local.error;
  auto controller = ChromecastController::create(mainQueuePtr());
  std::shared_ptr<OCDeviceManager> manager;
  ControllerEnd end{controller, manager};
  const std::string serverURL = local.url();
  controller->setServerURLSource([serverURL] { return std::optional<std::string>(serverURL); });
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
  device->setFriendlyName("Den TV");
  const auto loads = [&] { return peer.messagesOfType(kOCMediaNamespace, "LOAD"); };
  // A start on a new connection: LAUNCH a second after the connection, LOAD
  // a second after the launch.
  const auto startOnANewConnection = [&](const std::string& url,
                                         std::shared_ptr<const CRVNPlaybackOptions> options) {
    controller->playOnDevice(device, url, "CorvaneTV", std::move(options));
    ASSERT_TRUE(peer.waitFor(castMessage(kOCConnectionNamespace, "CONNECT")));
    manager = controller->deviceManager();
    ASSERT_TRUE(manager);
    manager->executeWorkAndWait([] {});
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(posted.waitUntil([&] { return controller->status() != nullptr; }));
    loop.advance(std::chrono::seconds(1));
  };

  // As the tab's play finds it: a mirroring to the TV stopped (its stream's
  // token retired at the stop), or none ran.
  CRVNStreamToken::renewScreenToken();
  if (mirroredBefore) {
    ASSERT_NO_FATAL_FAILURE(startOnANewConnection("mirror://RizEvuzed?alias=CAST", nullptr));
    ASSERT_TRUE(posted.waitUntil([&] { return posted.hasPlayerStateLocked(OCMediaPlayerState::PLAYING); }));
    controller->stop();
    ASSERT_TRUE(peer.waitFor(castMessage(kOCMediaNamespace, "STOP")));
    CRVNStreamToken::retireScreenToken();
  }

  const auto file = folder.path() / row.name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << row.name << std::string(64 * 1024, 'F');
  const std::string bytes = readAll(file);
  const auto url = local.server->URLForLocalPath(file.string());
  ASSERT_TRUE(url);
  peer.command(Dict{{"cmd", "fetch"},
                    {"file", (saved.path() / "fetched").string()},
                    {"bytes", static_cast<int64_t>(bytes.size())}});
  ASSERT_TRUE(peer.waitFor([](const Value& event) {
    return event["event"].stringOr("") == "done" && event["cmd"].stringOr("") == "fetch";
  }));
  const size_t loadsBefore = loads().size();
  size_t playingBefore = 0;
  {
    std::lock_guard lock(posted.mutex);
    playingBefore = playingReportsLocked(posted);
  }
  auto options = row.forcedType ? std::make_shared<const CRVNPlaybackOptions>(false, false, false,
                                                                              row.forcedType, std::nullopt)
                                : nullptr;
  if (mirroredBefore) {
    // The kept connection serves it: its LOAD goes at once.
    controller->playOnDevice(device, *url, "CorvaneTV", options);
  } else {
    ASSERT_NO_FATAL_FAILURE(startOnANewConnection(*url, options));
  }

  ASSERT_TRUE(peer.waitFor([&](const Value&) { return loads().size() > loadsBefore; }))
      << "no LOAD for the file";
  const auto loaded = parseJson(loads().back()["data"].stringOr("")).value_or(Value())["media"];
  EXPECT_EQ(loaded["contentId"].stringOr(""), *url);
  EXPECT_EQ(loaded["contentType"].stringOr(""), row.loadedType);
  const auto fetched = peer.waitFor(
      [](const Value& event) { return event["event"].stringOr("") == "fetched"; }, std::chrono::seconds(20));
  ASSERT_TRUE(fetched);
  EXPECT_EQ((*fetched)["status"].intOr(0), 200) << (*fetched)["error"].stringOr("");
  EXPECT_TRUE(readAll(saved.path() / "fetched") == bytes) << "the stand-in did not get the file's bytes";
  EXPECT_TRUE(posted.waitUntil([&] { return playingReportsLocked(posted) > playingBefore; }));

  // The TV drops off the network, and another TV is chosen before the play
  // comes back: the loss is told, then the end of the file's play.
  EXPECT_TRUE(controller->chromecastDeviceDidStopAnswering(device, true));
  controller->disconnect();
  const auto failures = posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1].find(ChromecastController::kFailureAlertHeaderKey)->stringOr(""),
            "The file stopped playing on Den TV");
  EXPECT_EQ(failures[1].find(ChromecastController::kFailureAlertMessageKey)->stringOr(""),
            ChromecastController::kFileStoppedMessage);
}

}  // namespace

// Whatever the file's name or folder holds ("mirror", "spiegel", "m3u8"), and whether
// or not a mirroring to the TV ran before: the LOAD carries the file's URL
// and its content type, never the screen stream's "/spiegel"; the stand-in
// fetches the whole file from the streaming server, and the media plays.
// When the TV is then lost and the play given up, the user is told that the
// file stopped, not a mirroring.
TEST(ChromecastControllerFilePeer, AFilePlaysWhateverItsNameAfterAMirroringOrNone) {
  REQUIRE_PEER_ENVIRONMENT();
  const PlayedFile files[] = {{"holiday.mp4", nullptr, "video/mp4"},
                              {"mirror-holiday.mp4", nullptr, "video/mp4"},
                              {"black_mirror_s01e01.mkv", "video/x-matroska", "video/x-matroska"},
                              {"mirror/holiday.mp4", nullptr, "video/mp4"},
                              {"spiegel.mp4", nullptr, "video/mp4"},
                              {"m3u8-guide.mp4", nullptr, "video/mp4"},
                              {"playlists.m3u8/holiday.mp4", nullptr, "video/mp4"}};
  for (const bool mirroredBefore : {true, false}) {
    for (const auto& row : files) {
      SCOPED_TRACE(std::string(row.name) +
                   (mirroredBefore ? ", after a mirroring" : ", no mirroring before"));
      playFileOnTheTV(row, mirroredBefore);
    }
  }
}
