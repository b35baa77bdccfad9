#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/ListedReceiverHeartbeats.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/HttpClient.h"

namespace crvn {

class ChromecastController;

// The renderer device of one Cast receiver: fetches the receiver's
// description for its names and uuid, then probes it, a second after each
// probe when it is the TV and in its turn with the other listed receivers
// otherwise (ListedReceiverHeartbeats), and reports it to its controller
// when two probes in a row get no answer, and after each further one while
// the controller keeps it listed; the first answer after such a report is
// reported too. The TV's probes (the receiver played to, or the one chosen
// at its address) run on workers of their own.
class ChromecastDevice : public CRVNRendererDevice, public std::enable_shared_from_this<ChromecastDevice> {
 public:
  static constexpr const char* kClassName = "ChromecastDevice";
  static constexpr Duration kHeartbeatInterval = ListedReceiverHeartbeats::kInterval;
  static constexpr Duration kProbeTimeout = std::chrono::milliseconds(1500);
  // A receiver's description is a few KB and comes within a second: a larger
  // or slower one is refused, so that no announcement can hold a fetch for long.
  static constexpr size_t kMaxDescriptionBytes = 64 * 1024;
  static constexpr Duration kDescriptionConnectTimeout = std::chrono::seconds(2);
  static constexpr Duration kDescriptionTimeout = std::chrono::seconds(4);
  // How a read of the description ended: described; unanswered (no
  // connection, or no whole answer in time); or answered with no receiver's
  // description (an error status, a document that is not XML, or a device
  // element with one entry or none).
  enum class DetailsOutcome { described, unanswered, noDescription };
  using DetailsCompletion = std::function<void(std::shared_ptr<ChromecastDevice>, DetailsOutcome)>;

  static std::shared_ptr<ChromecastDevice> initWithDevice(std::shared_ptr<OCDevice> device,
                                                          std::shared_ptr<ChromecastController> controller);
  ChromecastDevice(std::shared_ptr<OCDevice> device, std::shared_ptr<ChromecastController> controller);
  ~ChromecastDevice() override;

  const std::shared_ptr<OCDevice>& gckDevice() const { return gckDevice_; }
  std::shared_ptr<ChromecastController> controller() const { return controller_.lock(); }
  Dict dlnaDictionary() const;
  int64_t heartBeatFailureCount() const { return heartBeatFailureCount_.load(); }
  // "http://<address>:8008/ssdp/device-desc.xml"
  std::string descriptionURL() const;
  static std::string descriptionURLAt(const std::string& address);

  // Reads the description through the controller's queue of description
  // fetches. Success completes on the main queue and starts the heartbeat;
  // no answer, or one with no receiver's description, completes on the main
  // queue too. A fetch completes once,
  // unless its device is released first. False (and nothing done) without
  // an address or controller, or while a fetch of this device is waiting or
  // under way.
  bool fetchPlayerDetails(DetailsCompletion completion);
  // A description was applied.
  bool described() const { return described_.load(); }
  // Probes the receiver now, holding the turn (if any) until the answer is
  // taken in; the next probe waits for its time (scheduleHeartBeat). Only
  // its own description (describes()) is its answer; an error page, another
  // receiver's description or anything else at its address counts as no
  // answer.
  void heartBeat(ListedReceiverHeartbeats::Turn turn = nullptr);
  // One probe of the heartbeat's kind at that address, on the workers of
  // lost receivers' probes: `done` (on a worker thread) hears whether the
  // receiver of that uuid (of that name, without one) answered with its own
  // description (describes()); another receiver's counts as no answer.
  static void probe(const std::string& address, const std::string& uuid, const std::string& name,
                    std::function<void(bool answered)> done);
  // What a read of the description at an address found: that receiver's
  // description (describes()), another receiver's, an answer with no
  // receiver's description (an error page, a document that is not XML), or
  // no answer.
  enum class ReceiverAt { itIs, another, noDescription, unanswered };
  // Reads the description at that address once: `done` (on a worker thread)
  // hears what it found.
  static void readReceiverAt(const std::string& address, const std::string& uuid, const std::string& name,
                             std::function<void(ReceiverAt found)> done);
  // Compact JSON text, or none (logged).
  std::optional<std::string> toJSon(const Value& object) const;

  const char* className() const override { return kClassName; }
  CRVNRendererType mrType() const override { return CRVNRendererType::Chromecast; }
  bool supportsNativeHLS() const override { return true; }
  bool canControlVolume() const override { return true; }
  bool canMute() const override { return true; }
  // The record's address: the one address the device is described from,
  // probed at and connected to.
  std::optional<std::string> host() const override;
  std::optional<std::string> iconURL() const override { return std::nullopt; }
  bool isIOSDevice() const override { return !gckDevice_; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override;
  void sendAppInformationUpdate(Dict appInformation) override;
  void doesNativePlayerSupportAds(BoolCompletion completion) override;
  bool doesNativePlayerHandleStreamOrientation() override { return false; }

  // The description's "device" element as element name to {"text": text},
  // or none for a document that is not XML.
  static std::optional<Dict> parseDescription(const std::string& xml);
  // The uuid its "UDN" gives, none without one.
  static std::optional<std::string> uuidIn(const Dict& device);
  // Whether a parsed "device" element describes the receiver of that uuid,
  // or of that friendly name when it has no uuid: any host may answer at a
  // receiver's address once the receiver is gone.
  static bool describes(const Dict& device, const std::string& uuid, const std::string& name);
  // Takes names, manufacturer, uuid and host from a parsed "device" element;
  // false (and nothing set) when it has one entry or none.
  bool applyDescription(const Dict& device);

 private:
  // The next probe, when the controller's heartbeats give it its time.
  void scheduleHeartBeat();
  // Completes a fetch of the description; whether the answer was of use.
  bool takeDescription(const HttpResponse& response, const DetailsCompletion& completion);

  const std::shared_ptr<OCDevice> gckDevice_;
  // The controller lists its devices: a device does not keep it alive.
  const std::weak_ptr<ChromecastController> controller_;
  mutable std::mutex mutex_;
  Dict dlnaDictionary_;
  std::atomic<int64_t> heartBeatFailureCount_{0};
  std::atomic<bool> fetchInFlight_{false};
  std::atomic<bool> described_{false};
};

}  // namespace crvn
