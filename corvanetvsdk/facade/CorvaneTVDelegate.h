#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"
#include "platform/values/Value.h"

namespace crvn {

class HTTPConnection;
class HTTPResponse;

// The SDK status.
enum CorvaneTVStatus : int32_t {
  CorvaneTVStatusNotStarted = 0,
  CorvaneTVStatusWiFiUnavailable = 7,
  CorvaneTVStatusStarting = 8,
  CorvaneTVStatusStarted = 9,
};

// Every member of the host delegate is optional: the device layer asks
// respondsTo() before it sends one, except the members that the HLS segment
// store and the "/dash_streaming" route send without asking.
enum class CorvaneTVDelegateMember {
  willRespondWithResponse,
  responseForPath,
  corvanetvStatusChanged,
  playOnSelectedDevice,
  didDetectVideosOnPage,
  updateTransportStatus,
  playbackFailedWithError,
  showSDKAlertForType,
  alertFromSDK,
  deviceAnswersAgain,
  resolveURL,
  readDataSegmentOfDuration,
  readDataOfLength,
  readCMAFFragmentsOfMaxLength,
  getKeysForDataSegments,
  durationForElementWithKey,
  HLSInitialClear,
  durationForThinStream,
  rokuDeviceDidBecomeActive,
  // Sent under the same rule without being declared by the design's protocol.
  automaticDevicePicker,
  willStartPlayURL,
  goToNowPlayingView,
  resetStream,
  isIdle,
  startNewCMAFStream,
};

// The host application's side of the device layer.
class CorvaneTVDelegate {
 public:
  using DataCompletion = std::function<void(Data data, bool use192BytePackets)>;
  using CMAFCompletion = std::function<void(Data fragment, int64_t startCompositionTime, int64_t duration,
                                            int64_t sequenceNumber, int64_t flags)>;

  virtual ~CorvaneTVDelegate() = default;
  virtual bool respondsTo(CorvaneTVDelegateMember member) const = 0;

  virtual bool willRespondWithResponse(const std::string& /*path*/) { return false; }
  virtual std::shared_ptr<HTTPResponse> responseForPath(const std::string& /*path*/, HTTPConnection* /*connection*/,
                                                        bool /*shouldResetPosition*/) {
    return nullptr;
  }
  virtual void corvanetvStatusChanged(int32_t /*status*/) {}
  virtual void playOnSelectedDevice(const std::string& /*url*/) {}
  virtual void didDetectVideosOnPage(Array& /*videos*/) {}
  virtual void updateTransportStatus(int32_t /*status*/) {}
  virtual void playbackFailedWithError(int32_t /*code*/) {}
  virtual bool showSDKAlertForType(int32_t /*type*/) { return false; }
  // The subject says, as data, what the alert is about (a lost device, which one).
  virtual void alertFromSDK(const std::string& /*title*/, const std::string& /*message*/, int32_t /*type*/,
                            const CRVNAlertSubject& /*subject*/) {}
  // A device whose loss an alert told (the subject of that alert) answers
  // again at its host, though it may never have left the device lists.
  virtual void deviceAnswersAgain(const CRVNAlertSubject& /*subject*/) {}
  virtual void resolveURL(const std::string& /*url*/, const std::string& /*urlBeforeRedirection*/,
                          std::function<void(std::string)> /*completion*/) {}
  virtual Data readDataSegmentOfDuration(double& /*duration*/) { return {}; }
  virtual void readDataOfLength(uint64_t /*maxLength*/, DataCompletion completion) { completion({}, false); }
  virtual void readCMAFFragmentsOfMaxLength(uint64_t /*maxLength*/, CMAFCompletion completion) {
    completion({}, 0, 0, 0, 0);
  }
  // A new "/spiegel" stream connection: its pulls start with the initialization
  // segment and the newest key frame, and older fragments are dropped.
  virtual void startNewCMAFStream() {}
  virtual Array getKeysForDataSegments() { return {}; }
  virtual Value durationForElementWithKey(const std::string& /*key*/) { return {}; }
  virtual void HLSInitialClear() {}
  virtual float durationForThinStream(uint64_t /*index*/) { return 0; }
  virtual void rokuDeviceDidBecomeActive(const std::string& /*uuid*/) {}
  virtual bool automaticDevicePicker() { return false; }
  virtual void willStartPlayURL() {}
  virtual void goToNowPlayingView() {}
  virtual void resetStream() {}
  virtual bool isIdle() { return false; }
};

}  // namespace crvn
