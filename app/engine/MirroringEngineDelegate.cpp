// MirroringEngine as the device layer's host delegate: the stream pulls and
// the device layer's reports.
#include "app/engine/DMRManager.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/MPEG2TSDataProvider.h"
#include "app/engine/MirroringEngine.h"
#include "app/engine/SDKAlertNotification.h"
#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

bool MirroringEngine::respondsTo(CorvaneTVDelegateMember member) const {
  using M = CorvaneTVDelegateMember;
  switch (member) {
    case M::readDataOfLength:
    case M::readCMAFFragmentsOfMaxLength:
    case M::startNewCMAFStream:
    case M::readDataSegmentOfDuration:
    case M::HLSInitialClear:
    case M::resetStream:
    case M::isIdle:
    case M::corvanetvStatusChanged:
    case M::playbackFailedWithError:
    case M::showSDKAlertForType:
    case M::alertFromSDK:
    case M::deviceAnswersAgain:
    case M::rokuDeviceDidBecomeActive:
      return true;
    default:
      return false;
  }
}

void MirroringEngine::switchFrameDeliveryOn() {
  auto processor = currentSampleProcessor();
  if (processor && !processor->isDeliveringMediaData()) processor->setIsDeliveringMediaData(true);
}

void MirroringEngine::readDataOfLength(uint64_t maxLength, DataCompletion completion) {
  if (_lastTvDataRequestTime == 0)
    CRVNLog(this, format("Received the first TV data request asking for %llu bytes",
                         static_cast<unsigned long long>(maxLength)));
  _lastTvDataRequestTime = now();
  if (hasActivityCheckTimer()) switchFrameDeliveryOn();
  const auto provider = tsDataProvider();
  std::optional<Data> answer = provider ? provider->tsDataOfMaxLength(maxLength) : std::nullopt;
  Data data = answer ? std::move(*answer) : MPEG2TSDataProvider::nullTSPacketsOfSize(kNullTSPacketsBytes);
  if (data.empty()) CRVNLog(this, "WARNING: delivering a zero-sized TS data chunk");
  const auto device = currentDevice();
  const bool perPacket = device && device->alias() == "SonyTV";
  if (completion) completion(std::move(data), perPacket);
}

void MirroringEngine::readCMAFFragmentsOfMaxLength(uint64_t maxLength, CMAFCompletion completion) {
  if (_lastTvDataRequestTime == 0)
    CRVNLog(this, format("Received the first TV CMAF data request asking for %llu bytes",
                         static_cast<unsigned long long>(maxLength)));
  _lastTvDataRequestTime = now();
  switchFrameDeliveryOn();
  std::shared_ptr<FFmpegMuxer> muxer;
  {
    // The muxer comes with the first delivered frame; an idle engine makes none.
    std::unique_lock lock(sessionMutex);
    sessionChanged.wait(lock, [this] { return _ffmpegMuxer || stateIsIdleForPulls; });
    muxer = _ffmpegMuxer;
  }
  if (!muxer) {
    // Answered with no data: the caller's own check of isIdle ends its stream.
    CRVNLog(this, "The engine is idle: no CMAF fragment for this request");
    return;
  }
  if (!completion) return;
  muxer->returnFragmentsWithBlock(
      [completion = std::move(completion)](std::vector<uint8_t> data, int64_t startCTS, int64_t duration,
                                           int64_t sequenceNumber, int64_t flags) {
        completion(std::move(data), startCTS, duration, sequenceNumber, flags);
      });
}

void MirroringEngine::startNewCMAFStream() {
  // Without a muxer yet, the one to come starts with its initialization record anyway.
  if (auto muxer = currentFfmpegMuxer()) muxer->startNewStream();
}

Data MirroringEngine::readDataSegmentOfDuration(double& duration) {
  switchFrameDeliveryOn();
  if (_lastTvDataRequestTime == 0)
    CRVNLog(this,
            format("Received the first HLS segment request asking for the duration of %.2f sec", duration));
  _lastTvDataRequestTime = now();
  const auto provider = tsDataProvider();
  std::optional<Data> answer = provider ? provider->tsDataSegmentOfDuration(duration) : std::nullopt;
  if (!provider) duration = 0;
  Data data = answer ? std::move(*answer) : Data();
  if (data.empty() || !(duration > 0))
    CRVNLog(this, format("WARNING: delivering a TS data segment of size %lu and duration %f sec",
                         static_cast<unsigned long>(data.size()), duration));
  return data;
}

void MirroringEngine::resetStream() { CRVNLog(this, "Got a TV GET request"); }

void MirroringEngine::corvanetvStatusChanged(int32_t status) {
  CRVNLog(this, format("%s - new status: %d", "-[MirroringEngine corvanetvStatusChanged:]", status));
}

void MirroringEngine::playbackFailedWithError(int32_t code) {
  CRVNLog(this, format("%s - error: %d", "-[MirroringEngine playbackFailedWithError:]", code));
  std::weak_ptr<MirroringEngine> weak = weak_from_this();
  auto stop = [weak] {
    if (auto self = weak.lock()) self->stopMirroringWithError(MirroringErrorCode::rendererPlaybackFailed);
  };
  if (mainQueue().isCurrent())
    stop();
  else
    mainQueue().async(stop);
}

bool MirroringEngine::showSDKAlertForType(int32_t) { return false; }

void MirroringEngine::alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                                   const CRVNAlertSubject& subject) {
  CRVNLog(this,
          format("%s receives error of type %d: \"%s\" \"%s\"",
                 "-[MirroringEngine alertFromSDK:message:errorType:]", type, title.c_str(), message.c_str()));
  if (subject.kind == CRVNAlertSubject::Kind::deviceLost && namesCurrentDevice(subject)) {
    std::scoped_lock lock(lostTVLock);
    _lostTV = LostTV{.title = title, .message = message, .subject = subject, .lostAt = now()};
  }
  // A failure that is no loss, of the current TV while a start is under way:
  // the TV did not take that start.
  if (type == kSDKAlertTypePlaybackFailure && subject.kind == CRVNAlertSubject::Kind::general &&
      currentState() == int(MirroringEngineState::starting) && namesCurrentDevice(subject))
    _startFailureTold = true;
  NotificationCenter::defaultCenter().post(
      Notification(SDKAlertNotification, this,
                   Dict{{kSDKAlertTitleKey, Value(title)},
                        {kSDKAlertMessageKey, Value(message)},
                        {kSDKAlertTypeKey, Value(type)},
                        {kSDKAlertKindKey, Value(static_cast<int32_t>(subject.kind))},
                        {kSDKAlertDeviceUUIDKey, Value(subject.deviceUUID)},
                        {kSDKAlertDeviceNameKey, Value(subject.deviceName)},
                        {kSDKAlertDeviceHostKey, Value(subject.deviceHost)}}));
}

bool MirroringEngine::namesCurrentDevice(const CRVNAlertSubject& subject) const {
  const auto device = currentDevice();
  if (!device) return false;
  // As the window tells it: a copy of the TV listed at another host is another TV.
  return subject.isAbout(device->uuid().value_or(""), device->friendlyName().value_or(""),
                         device->host().value_or(""));
}

void MirroringEngine::deviceAnswersAgain(const CRVNAlertSubject& subject) {
  if (namesCurrentDevice(subject)) {
    std::scoped_lock lock(lostTVLock);
    if (_lostTV) _lostTV->backAt = now();
  }
  NotificationCenter::defaultCenter().post(
      Notification(SDKDeviceAnswersAgainNotification, this,
                   Dict{{kSDKAlertDeviceUUIDKey, Value(subject.deviceUUID)},
                        {kSDKAlertDeviceNameKey, Value(subject.deviceName)},
                        {kSDKAlertDeviceHostKey, Value(subject.deviceHost)}}));
}

void MirroringEngine::rokuDeviceDidBecomeActive(const std::string& uuid) {
  const auto device = currentDevice();
  if (device && device->uuid() == uuid)
    CRVNLog(this, format("Roku device \"%s\" became active (the player app is installed)",
                         device->friendlyName().value_or("(null)").c_str()));
}

}  // namespace crvn
