#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "corvanetvsdk/CRVNDLNA/CRVNUPnPServiceWrapper.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyContext.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyService.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlWriter.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemResource.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaType.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPServer.h"
#include "tests/support/GMediaRender.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUUID = "01234567-89ab-cdef-0123-456789abcdef";

// The registry's side of the media controller, on a real main queue.
struct Registry {
  void add(std::shared_ptr<CRVNRendererDevice> device) {
    std::lock_guard lock(mutex);
    devices.push_back(std::move(device));
    changed.notify_all();
  }
  void remove(const std::string& uuid) {
    std::lock_guard lock(mutex);
    removed.push_back(uuid);
    changed.notify_all();
  }
  template <class Predicate>
  bool waitFor(std::chrono::seconds limit, Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, predicate);
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<CRVNRendererDevice>> devices;
  std::vector<std::string> removed;
};

// Runs one action and waits (bounded) for its one outcome.
CRVNDLNAActionResult await(const std::function<void(CRVNMediaController::Completion)>& send) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<CRVNDLNAActionResult> outcome;
  int calls = 0;
  send([&](CRVNDLNAActionResult result) {
    std::lock_guard lock(mutex);
    outcome = std::move(result);
    ++calls;
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!done.wait_for(lock, 30s, [&] { return outcome.has_value(); })) return CRVNDLNAActionResult::timeout();
  EXPECT_EQ(calls, 1);
  return *outcome;
}

class GMediaRenderPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
    std::string why;
    renderer = test::GMediaRender::start("TestRenderer", kUUID, &why);
    if (!renderer) GTEST_SKIP() << why;
    previousMain = mainQueuePtr();
    setMainQueue(SerialQueue::create("main"));
    PLT_CtrlPoint::Environment environment;
    environment.lanAddress = [] { return std::optional<std::string>(test::GMediaRender::kLocalAddress); };
    service = CRVNUPnPServiceWrapper::createForTesting(environment);
    service->mediaController()->setRouting(
        {.addMediaRenderer =
             [this](std::shared_ptr<CRVNRendererDevice> device) { registry.add(std::move(device)); },
         .removeDeviceWithUUID = [this](const std::string& uuid, const std::string&) {
           registry.remove(uuid);
         }});
    service->start();
  }
  void TearDown() override {
    if (!renderer) return;
    if (HasFailure()) std::cerr << renderer->log();
    service.reset();
    renderer.reset();
    setMainQueue(previousMain);
  }
  // Waits for the renderer to be found; searches again while it is not.
  bool found() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (registry.waitFor(5s, [&] { return !registry.devices.empty(); })) return true;
      service->searchForRenderers();
    }
    return false;
  }

  double playAndWatch(const std::string& url, std::optional<float> seekTo = std::nullopt);
  static std::string makeClip(const test::TempDir& media);
  static std::shared_ptr<HTTPServer> serve(const test::TempDir& media);

  test::TempHome home;
  std::unique_ptr<test::GMediaRender> renderer;
  std::shared_ptr<DispatchQueue> previousMain;
  std::shared_ptr<CRVNUPnPServiceWrapper> service;
  Registry registry;
};

}  // namespace

TEST_F(GMediaRenderPeerTest, IsFoundByNameAndUuidAndLeavesWhenItStops) {
  ASSERT_TRUE(found());
  {
    std::lock_guard lock(registry.mutex);
    ASSERT_EQ(registry.devices.size(), 1u);
    const auto& device = registry.devices[0];
    EXPECT_EQ(device->friendlyName(), "TestRenderer");
    EXPECT_EQ(device->uuid(), kUUID);
    EXPECT_EQ(device->host(), test::GMediaRender::kPeerAddress);
    EXPECT_EQ(device->mrType(), CRVNRendererType::DLNA);
    EXPECT_TRUE(device->canControlVolume());
  }
  renderer->stop();
  EXPECT_TRUE(registry.waitFor(15s, [&] { return !registry.removed.empty(); }));
  std::lock_guard lock(registry.mutex);
  EXPECT_EQ(registry.removed, std::vector<std::string>{kUUID});
}

TEST_F(GMediaRenderPeerTest, APurgeOfTheRendererRootsIsUndoneByTheNextSearch) {
  ASSERT_TRUE(found());
  EXPECT_EQ(service->ctrlPoint()->RemoveRendererRootDevices(), NPT_SUCCESS);
  EXPECT_TRUE(registry.waitFor(5s, [&] { return registry.removed.size() == 1; }));
  EXPECT_FALSE(service->mediaController()->FindRenderer(kUUID));
  service->searchForRenderers();
  EXPECT_TRUE(registry.waitFor(15s, [&] { return registry.devices.size() == 2; }));
  EXPECT_TRUE(service->mediaController()->FindRenderer(kUUID));
}

// Plays the URL on the renderer and answers the RelTime it reached once it
// advanced by at least 3 s (within 15 s of polling twice a second), or -1.
double GMediaRenderPeerTest::playAndWatch(const std::string& url, std::optional<float> seekTo) {
  auto device = service->mediaController()->FindRenderer(kUUID);
  EXPECT_TRUE(device);
  if (!device) return -1;
  auto controller = service->mediaController();

  auto item = std::make_shared<CRVNMediaItem>(url, std::string("Clip"), 30);
  item->setMediaType(CRVNMediaType::Video);
  item->mainResource()->setContentType("video/mp4");
  const std::string didl = CRVNDidlWriter::getDidlForURI(*item, url, nullptr);
  EXPECT_NE(didl.find("DIDL-Lite"), std::string::npos);

  auto stop = await([&](auto done) { controller->Stop(device, done); });
  auto set = await([&](auto done) { controller->SetAVTransportURI(device, url, didl, done); });
  EXPECT_TRUE(set.succeeded()) << set.kitResult << " " << set.upnpErrorCode << " " << set.errorText;
  auto play = await([&](auto done) { controller->Play(device, done); });
  EXPECT_TRUE(play.succeeded()) << play.errorText;
  if (!set.succeeded() || !play.succeeded()) return -1;

  auto watch = [&] {
    double first = -1, last = -1;
    for (int poll = 0; poll < 30 && (first < 0 || last - first < 3); ++poll) {
      auto position = await([&](auto done) { controller->GetPositionInfo(device, done); });
      if (position.positionInfo && position.positionInfo->trackPosition > 0) {
        if (first < 0) first = position.positionInfo->trackPosition;
        last = position.positionInfo->trackPosition;
      }
      std::this_thread::sleep_for(500ms);
    }
    EXPECT_GE(last - first, 3) << "first " << first << " last " << last;
    return last;
  };
  double reached = watch();
  if (seekTo) {
    auto seek = await([&](auto done) { controller->Seek(device, *seekTo, done); });
    EXPECT_TRUE(seek.succeeded()) << seek.errorText;
    reached = watch();
    EXPECT_GE(reached, *seekTo);
  }
  auto transport = await([&](auto done) { controller->GetTransportInfo(device, done); });
  EXPECT_TRUE(transport.transportInfo);
  if (transport.transportInfo) {
    EXPECT_EQ(transport.transportInfo->state, "PLAYING");
  }
  auto mediaInfo = await([&](auto done) { controller->GetMediaInfo(device, done); });
  EXPECT_TRUE(mediaInfo.mediaInfo);
  if (mediaInfo.mediaInfo) {
    EXPECT_EQ(mediaInfo.mediaInfo->currentURI, url);
  }

  auto stopped = await([&](auto done) { controller->Stop(device, done); });
  EXPECT_TRUE(stopped.succeeded());
  return reached;
}

std::string GMediaRenderPeerTest::makeClip(const test::TempDir& media) {
  const std::string file = (media.path() / "clip.mp4").string();
  EXPECT_EQ(test::runCommand({"ffmpeg",  "-v",        "error",     "-y",
                              "-f",      "lavfi",     "-i",        "testsrc2=size=320x240:rate=25",
                              "-f",      "lavfi",     "-i",        "sine=frequency=440",
                              "-t",      "30",        "-c:v",      "libx264",
                              "-preset", "ultrafast", "-pix_fmt",  "yuv420p",
                              "-c:a",    "aac",       "-movflags", "+faststart",
                              file}),
            0);
  return file;
}

std::shared_ptr<HTTPServer> GMediaRenderPeerTest::serve(const test::TempDir& media) {
  auto server = std::make_shared<HTTPServer>();
  server->setInterface(test::GMediaRender::kLocalAddress);
  server->setDocumentRoot(media.path());
  server->setConnectionFactory(
      [](HTTPConfig config) { return std::make_shared<HTTPConnection>(std::move(config)); });
  std::error_code error;
  EXPECT_TRUE(server->start(0, error)) << error.message();
  return server;
}

TEST_F(GMediaRenderPeerTest, PlaysAnMP4FromOurServerWithTheWritersMetadata) {
  test::TempDir media;
  makeClip(media);
  auto server = serve(media);
  const std::string url = "http://" + std::string(test::GMediaRender::kLocalAddress) + ":" +
                          std::to_string(server->listeningPort()) + "/clip.mp4";
  ASSERT_TRUE(found());
  EXPECT_GT(playAndWatch(url), 0);
  server->stop();
}

// The renderer fetches a remote MP4 through "/proxy/<token>" and a seek
// (which it makes by Range) resumes there.
TEST_F(GMediaRenderPeerTest, PlaysARemoteMP4ThroughTheStreamingProxyAndSeeks) {
  test::TempDir media;
  makeClip(media);
  auto upstream = serve(media);
  const std::string remote = "http://" + std::string(test::GMediaRender::kLocalAddress) + ":" +
                             std::to_string(upstream->listeningPort()) + "/clip.mp4";
  auto proxy = CRVNProxyService::create();
  ASSERT_TRUE(proxy->start());
  auto context =
      proxy->createContextForMediaItem(std::make_shared<CRVNMediaItem>(remote, std::string("Clip")));
  const std::string url = "http://" + std::string(test::GMediaRender::kLocalAddress) + ":" +
                          std::to_string(proxy->portNumber()) + "/proxy/" + context->token();
  ASSERT_TRUE(found());
  EXPECT_GE(playAndWatch(url, 15.0f), 15);
  proxy->stop();
  upstream->stop();
}
