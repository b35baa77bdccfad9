#include "tests/corvanetvsdk/CRVNDLNA/Zundra/CastPlaybackPeer.h"

#include <algorithm>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/values/Json.h"

namespace crvn::test {

std::vector<std::string> receivedTypes(const CastReceiverPeer& peer) {
  std::vector<std::string> types;
  for (const auto& event : peer.messages()) {
    auto payload = parseJson(event["data"].stringOr(""));
    types.push_back(event["namespace"].stringOr("") + " " + (payload ? (*payload)["type"].stringOr("") : ""));
  }
  return types;
}

size_t countOf(const std::vector<std::string>& types, const std::string& ns, const std::string& type) {
  return static_cast<size_t>(std::count(types.begin(), types.end(), ns + " " + type));
}

bool flushSender(CastReceiverPeer& peer) {
  const size_t pongs = peer.messagesOfType(kOCHeartbeatNamespace, "PONG").size();
  peer.command(Dict{{"cmd", "ping"}});
  return peer
      .waitFor(
          [&](const Value&) { return peer.messagesOfType(kOCHeartbeatNamespace, "PONG").size() > pongs; })
      .has_value();
}

std::shared_ptr<ChromecastController> controllerServedAtLoopback() {
  auto controller = ChromecastController::create(mainQueuePtr());
  controller->setServerURLSource([] { return std::optional<std::string>("http://127.0.0.1:8080"); });
  return controller;
}

std::shared_ptr<OCDeviceManager> playAndConnect(const std::shared_ptr<ChromecastController>& controller,
                                                const std::shared_ptr<ChromecastDevice>& device,
                                                CastReceiverPeer& peer) {
  controller->playOnDevice(device, "http://127.0.0.1:8080/movie.mp4", "CorvaneTV", nullptr);
  if (!peer.waitFor(castMessage(kOCConnectionNamespace, "CONNECT"))) return nullptr;
  auto manager = controller->deviceManager();
  if (!manager) return nullptr;
  manager->executeWorkAndWait([] {});
  return manager->connected() ? manager : nullptr;
}

std::shared_ptr<OCDeviceManager> connectedAnew(const std::shared_ptr<ChromecastController>& controller,
                                               const std::shared_ptr<OCDeviceManager>& previous,
                                               CastReceiverPeer& peer) {
  const auto isUp = [&] {
    auto manager = controller->deviceManager();
    return manager && manager != previous && manager->connected();
  };
  // A lost play's reconnection connects once the receiver's description has
  // been read, from the fake main queue: that queue is run meanwhile.
  auto* main = dynamic_cast<ManualQueue*>(&mainQueue());
  bool up = isUp();
  for (int round = 0; round < 1000 && !up; ++round) {
    if (main) main->runUntilIdle();
    up = peer.waitFor([&](const Value&) { return isUp(); }, std::chrono::milliseconds(10)).has_value();
  }
  auto manager = controller->deviceManager();
  if (!up || !manager) return nullptr;
  manager->executeWorkAndWait([] {});
  return manager;
}

std::shared_ptr<OCDeviceManager> playToPlaying(const std::shared_ptr<ChromecastController>& controller,
                                               const std::shared_ptr<ChromecastDevice>& device,
                                               CastReceiverPeer& peer, Posted& posted, FakeMainLoop& loop) {
  auto manager = playAndConnect(controller, device, peer);
  if (!manager) return nullptr;
  loop.advance(std::chrono::seconds(1));
  if (!posted.waitUntil([&] { return controller->status() != nullptr; })) return nullptr;
  loop.advance(std::chrono::seconds(1));
  if (!posted.waitUntil([&] { return posted.hasPlayerStateLocked(OCMediaPlayerState::PLAYING); }))
    return nullptr;
  return manager;
}

bool disconnects(CastReceiverPeer& peer, size_t n) {
  return peer.waitFor([&](const Value&) { return peer.eventCount("disconnect") >= n; }).has_value();
}

void passSeconds(FakeMainLoop& loop, const std::shared_ptr<ChromecastController>& controller, int seconds) {
  for (int second = 0; second < seconds; ++second) {
    loop.advance(std::chrono::seconds(1));
    // Twice: a poll that this second posted starts its write within the
    // first wait, and the write's completion is queued before the second.
    if (auto manager = controller->deviceManager()) {
      manager->executeWorkAndWait([] {});
      manager->executeWorkAndWait([] {});
    }
  }
}

}  // namespace crvn::test
