#include "corvanetvsdk/CRVNDLNA/CRVNPlaybackTask.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLocale.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNScreenStreamURL.h"
#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlWriter.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMimeTypes.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/UrlEncoding.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

constexpr char kMP4VideoFeatures[] =
    "DLNA.ORG_PN=MPEG4_P2_SP_AAC;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS="
    "01500000000000000000000000000000";
constexpr char kAlternateMP4VideoFeatures[] =
    "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000";
constexpr char kToshibaMP4AudioFeatures[] =
    "DLNA.ORG_PN=AAC_ISO_320;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000";
constexpr char kHLSFeatures[] =
    "DLNA.ORG_PN=HLS;DLNA.ORG_OP=10;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01500000000000000000000000000000";
constexpr char kHLSContentType[] = "application/vnd.apple.mpegurl";
constexpr char kNoProxyMarker[] = "CRVNNoProxy";

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool isHLSContentType(const std::string& type) {
  const std::string lower = lowercase(type);
  for (const char* hls :
       {"application/vnd.apple.mpegurl", "audio/mpegurl", "application/x-mpegurl", "audio/x-mpegurl"})
    if (lower.find(hls) != std::string::npos) return true;
  return false;
}

std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  return colon == std::string::npos ? std::string() : lowercase(url.substr(0, colon));
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

size_t utf16Length(const std::string& text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Percent-encodes the characters ! * ' ( ) ; : @ & = + $ , / ? % # [ ] " and the space.
std::string encodeQueryValue(const std::string& value) {
  static constexpr std::string_view kReserved = "!*'();:@&=+$,/?%#[]\" ";
  std::string out;
  for (unsigned char c : value) {
    if (kReserved.find(char(c)) == std::string_view::npos) {
      out += char(c);
    } else {
      out += format("%%%02X", c);
    }
  }
  return out;
}

}  // namespace

CRVNPlaybackTask::CRVNPlaybackTask(const std::shared_ptr<CRVNMediaRenderer>& renderer,
                                   std::shared_ptr<const CRVNPlaybackOptions> options)
    : CRVNMediaRendererTask(renderer),
      playbackOptions_(options ? std::move(options) : CRVNPlaybackOptions::defaultOptions()) {}

CRVNPlaybackTask::~CRVNPlaybackTask() {
  actionTimer_.cancel();
  if (registered_) CRVNNotifications::UnregisterObserver(this);
}

std::shared_ptr<CRVNRendererDevice> CRVNPlaybackTask::device() const {
  auto renderer = mediaRenderer();
  return renderer ? renderer->rendererDevice() : nullptr;
}

std::string CRVNPlaybackTask::serverURLWith(const std::string& path) const {
  std::string base = CRVNRendererEngineHost::current()->serverURL().value_or("");
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + path;
}

void CRVNPlaybackTask::start() {
  CRVNMediaRendererTask::start();
  auto renderer = mediaRenderer();
  if (!renderer) return;
  auto device = renderer->rendererDevice();
  rendererAlias_ =
      CRVNRendererCapabilitiesManager::defaultManager().aliasForRendererDevice(*device).value_or("");
  if (!mediaItem_) return reportError(CRVNTaskErrorType::NoMediaItem, 0, "Media Item is empty.");
  const auto uri = mediaItem_->uri();
  if (!uri) return reportError(CRVNTaskErrorType::NoMediaItem, 0, "Tried to play empty URI.");
  CRVNLog(this,
          format("Starting playback of media item: (uri = %s, title = %s, duration = %ld, filename = %s)",
                 uri->c_str(), mediaItem_->title().value_or("(null)").c_str(),
                 long(mediaItem_->mainResource()->duration()),
                 mediaItem_->filename().value_or("(null)").c_str()));
  prepareActionSequenceForCurrentState();
  initialDelay_ = kInitialDelay;
  if (renderer->isWorkaroundEnabled("CheckHTTPServerDLNASupport"))
    CRVNLog(this, "RWCheckHTTPServerDLNASupport");
  renderer->setUsingProxy(false);
  clearHLSContext();
  const bool upnpRoad =
      device->mrType() == CRVNRendererType::DLNA ||
      (device->alias() == "LGTVNative" && !CRVNRendererEngineHost::current()->doesSupportCMAF(device));
  if (upnpRoad) return prepareUPnPRoad();
  URI_ = *uri;
  CRVNLog(this, "Not UpnP device ; Start action immediately");
  performNextActionAfterDelay(0);
}

// Sequences.

std::vector<std::string> CRVNPlaybackTask::actionSequenceForCurrentState() {
  auto renderer = mediaRenderer();
  auto device = renderer->rendererDevice();
  const auto type = device->mrType();
  if (type == CRVNRendererType::Chromecast || type == CRVNRendererType::Roku ||
      type == CRVNRendererType::NativeApp || type == CRVNRendererType::RAZ || device->alias() == "FireTVOON")
    return {"Play"};
  const auto state = renderer->state()->transportState();
  const auto status = renderer->state()->transportStatus();
  auto sequences = renderer->sequences();
  std::optional<std::vector<std::string>> sequence;
  if ((flags_ & CRVNPlaybackFlags::kResetSequence) ||
      (status != CRVNTransportStatus::OK && status != CRVNTransportStatus::MediaEnd)) {
    if (sequences) sequence = sequences->resetSequence();
  } else {
    if (renderer->lastRequestedMediaItem() == renderer->currentMediaItem() && sequences)
      sequence = sequences->sequenceForTransitionFromMediaItem(renderer->currentMediaItem().get(), state,
                                                               mediaItem_.get());
    if (device->alias() == "FireTV" || device->alias() == "ANDROIDTV") sequence = {{"SetURI", "Play"}};
    if (!sequence) {
      CRVNLog(this, "Will use the safest sequence.");
      if (sequences) sequence = sequences->defaultSequence();
    }
  }
  std::vector<std::string> words = sequence.value_or(std::vector<std::string>{});
  if (state == CRVNTransportState::Stopped || state == CRVNTransportState::NoMediaPresent) {
    CRVNLog(this, "Transport is stopped; will send Play action after action sequence");
    words.push_back("Play");
    if (renderer->isWorkaroundEnabled("InitWithMp4") && state == CRVNTransportState::NoMediaPresent) {
      words.insert(words.begin(), "SetURI");
      CRVNLog(this, "ACTION SEQUENCE for ACRyan");
    }
    if (!words.empty() && renderer->isWorkaroundEnabled("DontStopWhenAlreadyStopped") &&
        words.front() == "Stop") {
      CRVNLog(this, "Omitting the initial Stop action, since the transport is already stopped");
      words.erase(words.begin());
    }
  }
  return words;
}

void CRVNPlaybackTask::prepareActionSequenceForCurrentState() {
  const auto words = actionSequenceForCurrentState();
  actionSequence_.assign(words.begin(), words.end());
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : ", ") + word;
  CRVNLog(this, format("Using sequence: (%s)", text.c_str()));
}

void CRVNPlaybackTask::performFirstAction() {
  CRVNLog(this, "Starting sequence");
  performNextActionAfterDelay(initialDelay_);
}

void CRVNPlaybackTask::performNextActionAfterDelay(double delay) {
  if (actionSequence_.empty()) return allActionsSent();
  currentAction_ = actionSequence_.front();
  if (currentAction_ == "Stop") actionSequence_.push_back("Play");
  actionSequence_.pop_front();
  performCurrentActionAfterDelay(delay);
}

void CRVNPlaybackTask::performCurrentActionAfterDelay(double delay) {
  actionTimer_.cancel();
  std::weak_ptr<CRVNMediaRendererTask> weak = weak_from_this();
  actionTimer_ = mainQueue().after(seconds(delay), [weak] {
    if (auto task = weak.lock()) std::static_pointer_cast<CRVNPlaybackTask>(task)->performCurrentAction();
  });
}

void CRVNPlaybackTask::performCurrentAction() { performAction(currentAction_); }

void CRVNPlaybackTask::allActionsSent() {
  if (!registered_) {
    registered_ = true;
    std::weak_ptr<CRVNMediaRendererTask> weak = weak_from_this();
    CRVNNotifications::RegisterObserver(
        this, CRVN_DEVICE_STATE_CHANGED, [weak](const Notification& notification) {
          if (auto task = weak.lock())
            std::static_pointer_cast<CRVNPlaybackTask>(task)->didReceiveNotification(notification);
        });
  }
  actionsSent();
}

void CRVNPlaybackTask::unregister() {
  if (!registered_) return;
  registered_ = false;
  CRVNNotifications::UnregisterObserver(this);
}

void CRVNPlaybackTask::didReceiveNotification(const Notification& notification) {
  auto renderer = mediaRenderer();
  if (!renderer || notification.objectId() != static_cast<const CRVNRenderer*>(renderer.get())) return;
  if (!isValid()) {
    unregister();
    return handleTaskInvalid();
  }
  auto state = renderer->state();
  if (notification.name() == CRVN_DEVICE_STATE_CHANGED) {
    const auto transport = state->transportState();
    if (transport == CRVNTransportState::Playing ||
        (transport == CRVNTransportState::Stopped &&
         renderer->isWorkaroundEnabled("XBMCPictureDisplayBug"))) {
      unregister();
      finishTask();
    }
  }
  const auto status = state->transportStatus();
  if (status == CRVNTransportStatus::ErrorOccurred || status == CRVNTransportStatus::MediaEnd)
    clearHLSContext();
}

// Answers.

void CRVNPlaybackTask::onSetAVTransportURIResult() {
  stopActionResponseTimer();
  performNextActionAfterDelay(kNextActionDelay);
}

void CRVNPlaybackTask::onStopResult() {
  stopActionResponseTimer();
  performNextActionAfterDelay(kNextActionDelay);
}

void CRVNPlaybackTask::onPlayResult() { allActionsSent(); }

void CRVNPlaybackTask::onGetTransportInfoResult(const std::string& state, const std::string&, int64_t) {
  CRVNLog(this, format("onGetTransportInfoResult: %s", state.c_str()));
  stopActionResponseTimer();
  // The task was reported with the 718 already; no logo item exists to show.
  if (state == "STOPPED" && isRunning())
    if (auto renderer = mediaRenderer()) renderer->setAVTransportURI(shared_from_this(), "", "");
}

void CRVNPlaybackTask::startActionResponseTimer(double seconds) {
  CRVNMediaRendererTask::startActionResponseTimer(isLGDLNATV() ? kLGDLNATimeout : seconds);
}

void CRVNPlaybackTask::actionResponseTimeout() {
  if (isLGDLNATV()) return performNextActionAfterDelay(kSkipDelay);
  CRVNMediaRendererTask::actionResponseTimeout();
}

void CRVNPlaybackTask::handleTimeout() {
  if (isLGDLNATV()) return;
  CRVNMediaRendererTask::handleTimeout();
}

void CRVNPlaybackTask::handleError(uint64_t code, const std::string& description) {
  stopActionResponseTimer();
  if (isLGDLNATV() && !actionSequence_.empty()) return performNextActionAfterDelay(kSkipDelay);
  auto renderer = mediaRenderer();
  if (renderer && renderer->isStopRetry()) {
    renderer->setRetryFlag(false);
    return handleActionResponseError(code, description);
  }
  if (!retryActionAfterErrorCode(code, description)) handleActionResponseError(code, description);
}

bool CRVNPlaybackTask::retryActionAfterErrorCode(uint64_t code, const std::string& description) {
  auto renderer = mediaRenderer();
  const int64_t taken = actionResendCounter_++;
  if (taken >= kMaxRetries) {
    if (renderer) {
      renderer->setRetryFlag(false);
      renderer->setStopRetry(true);
    }
    return false;
  }
  if (renderer) renderer->setRetryFlag(true);
  auto device = this->device();
  if (code == 705 && device && device->alias() == "SamsungTV") {
    Dict info;
    info.set("ErrorCode", Value(int64_t(705)));
    auto name = device->friendlyName();
    info.set("DeviceFriendlyName",
             Value(name ? *name : CRVNLocale::GetString("Transport is locked,Allow connection")));
    info.set("DeviceProductCap", Value(device->productCap().value_or("")));
    NotificationCenter::defaultCenter().post(
        Notification("RendererUnauthorizedDeviceNotification", shared_from_this(), std::move(info)));
    CRVNLog(this, "Received 705 - Transport is locked!!!");
  }
  CRVNLog(this, format("Error while sending action: %s; (%lu - %s) retrying... (%ld)", currentAction_.c_str(),
                       static_cast<unsigned long>(code), description.c_str(), long(actionResendCounter_)));
  performCurrentActionAfterDelay(kRetryDelay);
  return true;
}

bool CRVNPlaybackTask::startFallbackSequence() {
  if (fallbackSequenceRunning_) return false;
  fallbackSequenceRunning_ = true;
  actionResendCounter_ = 0;
  auto renderer = mediaRenderer();
  auto sequences = renderer ? renderer->sequences() : nullptr;
  const auto words = sequences ? sequences->resetSequence().value_or(std::vector<std::string>{})
                               : std::vector<std::string>{};
  actionSequence_.assign(words.begin(), words.end());
  performFirstAction();
  return true;
}

bool CRVNPlaybackTask::continueOrStartFallbackSequence() {
  if (actionSequence_.empty() && !isLGDLNATV()) return startFallbackSequence();
  performNextActionAfterDelay(kSkipDelay);
  return true;
}

void CRVNPlaybackTask::handleActionResponseError(uint64_t code, const std::string& description) {
  stopActionResponseTimer();
  if (isLGDLNATV()) return performNextActionAfterDelay(kSkipDelay);
  const auto report = [this, code](const std::string& text) {
    CRVNMediaRendererTask::handleActionResponseError(code, text);
  };
  switch (code) {
    case 501:
      return report(description);
    case 701:
      if (!continueOrStartFallbackSequence()) report(description);
      return;
    case 705:
      if (retryActionAfterErrorCode(code, description)) return;
      if (!startFallbackSequence())
        report(CRVNLocale::GetString(
            "Transport locked|The device cannot be controlled at this moment, try again "
            "later or restart the device"));
      return;
    case 716:
      return report(
          CRVNLocale::GetString("Resource not found|Your device cannot reach the content. It maybe be "
                                "because it's not capable of playing "
                                "it or there are some network problems."));
    case 718:
      if (auto renderer = mediaRenderer(); renderer && renderer->isWorkaroundEnabled("CurrentlyInUse")) {
        renderer->getTransportInfo(shared_from_this());
        return CRVNMediaRendererTask::handleError(
            718, CRVNLocale::GetString(
                     "Your WD TV is currently in use|Please press the STOP or HOME button on the WD "
                     "TV Remote Control to stop the current playback to enable the use of "
                     "CorvaneTV."));
      }
      return report(description);
    default:
      return report(description);
  }
}

// Media URL.

void CRVNPlaybackTask::prepareUPnPRoad() {
  const std::string url = *mediaItem_->uri();
  auto host = CRVNRendererEngineHost::current();
  if (schemeOf(url) == "mirror") {
    NotificationCenter::defaultCenter().post(
        Notification("HLSSTreamingVideoDetected", std::make_shared<std::string>(url)));
    const bool reset =
        rendererAlias_ == "LGDLNATV" || device()->alias() == "PanasonicTV" || device()->alias() == "SonyTV";
    std::weak_ptr<CRVNMediaRendererTask> weak = weak_from_this();
    host->openHLSClientContext(url, device(), reset, CRVNHLSClientContextMode::Stream,
                               [weak](CRVNHLSClientContextInfo info) {
                                 mainQueue().async([weak, info = std::move(info)] {
                                   auto task = std::static_pointer_cast<CRVNPlaybackTask>(weak.lock());
                                   if (!task) return;
                                   task->URI_ = task->serverURLWith("mirror/" + info.contextID);
                                   CRVNLog(task.get(), format("hls uri: %s", task->URI_.c_str()));
                                   const auto alias = task->device()->alias();
                                   if (alias == "LGTVNative" || alias == "FireTVOON")
                                     task->performNextActionAfterDelay(0);
                                   else
                                     task->performFirstAction();
                                 });
                               });
    return;
  }
  if (playbackOptions_->disableRedirectFollower())
    return playURL(url, playbackOptions_->forcedContentType(), playbackOptions_->forcedDLNAFlags());
  follower_ = CRVNRedirectFollower::initWithURL(url);
  follower_->resolveWithDelegate(std::static_pointer_cast<CRVNPlaybackTask>(shared_from_this()));
}

void CRVNPlaybackTask::redirectFollowerFoundDestinationURL(CRVNRedirectFollower& follower,
                                                           const std::string& url) {
  playURL(url, follower.contentType(), follower.dlnaContentFeaturesString());
}

void CRVNPlaybackTask::redirectFollowerFailedWithError(CRVNRedirectFollower&, const std::string&) {
  reportError(CRVNTaskErrorType::UnresolvedMediaURL, 0, "The requested content could not be reached.");
}

std::string CRVNPlaybackTask::guessContentTypeFromUrl(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      path.substr(dot + 1) == "jpg")
    return "image/jpeg";
  return "video/mp4";
}

void CRVNPlaybackTask::playURL(const std::string& url, const std::optional<std::string>& contentType,
                               const std::optional<std::string>& contentFeatures) {
  auto renderer = mediaRenderer();
  if (!renderer) return;
  auto device = renderer->rendererDevice();
  auto resource = mediaItem_->mainResource();
  auto host = CRVNRendererEngineHost::current();
  std::string type =
      playbackOptions_->forcedContentType().value_or(contentType.value_or(guessContentTypeFromUrl(url)));
  if (type == "video/MP2T") type = "video/vnd.dlna.mpeg-tts";
  resource->setContentType(type);
  NotificationCenter::defaultCenter().post(
      Notification("RedirectFollowerFoundURL", std::make_shared<std::string>(url)));
  const bool hls = isHLSContentType(type);
  if (hls) resource->setContentType(std::string(kHLSContentType));
  const auto mrType = device->mrType();
  if (hls && mrType != CRVNRendererType::Roku && mrType != CRVNRendererType::NativeApp &&
      !renderer->supportsNativeHLS() && device->alias() != "FireTV" && !playbackOptions_->forceNativeHLS())
    return playProxiedHLS(url);
  if (lowercase(type) == "text/plain") {
    setIsValid(false);
    return allActionsSent();
  }
  const bool nativeAllowed = !contains(url, kNoProxyMarker) || playbackOptions_->disableProxy();
  const bool fireTV = host->isFireTVDevice(device) || device->alias() == "FireTV";
  if (hls && renderer->supportsNativeHLS() && !fireTV && nativeAllowed) return prepareHLSNativeProxy(url);

  bool needsProxy =
      device->needsProxy() || utf16Length(url) > size_t(std::max(0, renderer->maxDLNAURLLength()));
  if (!renderer->supportsNativeHLS() && resource->contentType() == kHLSContentType) needsProxy = true;
  if ((mediaItem_->appType() == CRVNAppType::YouTube &&
       renderer->isWorkaroundEnabled("AlwaysProxyYouTube")) ||
      (mediaItem_->appType() == CRVNAppType::Shoutcast &&
       renderer->isWorkaroundEnabled("AlwaysProxyShoutCast"))) {
    needsProxy = true;
    CRVNLog(this, format("Proxy is required for playing media item from: %s",
                         CRVNMediaItem::stringFromAppType(mediaItem_->appType()).c_str()));
  }
  bool proxy = needsProxy && !playbackOptions_->disableProxy();

  const std::string finalType = resource->contentType().value_or("");
  if (resource->DLNA_PN().value_or("").empty() && contentFeatures) resource->setDLNA_PN(contentFeatures);
  if (finalType.starts_with("video/mp4")) {
    resource->setDLNA_PN(std::string(renderer->isWorkaroundEnabled("AlternateContentFeaturesForMP4")
                                         ? kAlternateMP4VideoFeatures
                                         : kMP4VideoFeatures));
  } else if (renderer->isWorkaroundEnabled("ToshibaSpecificContentFeatures") &&
             finalType.starts_with("audio/mp4")) {
    resource->setDLNA_PN(std::string(kToshibaMP4AudioFeatures));
  } else if (finalType == kHLSContentType) {
    resource->setDLNA_PN(std::string(kHLSFeatures));
  }
  if (playbackOptions_->forcedDLNAFlags()) resource->setDLNA_PN(playbackOptions_->forcedDLNAFlags());
  if (contains(url, kNoProxyMarker)) proxy = false;

  if (proxy) {
    useProxy(renderer->state()->transportState());
    if (!proxyURL_) URI_ = url;
  } else {
    CRVNLog(this, format("Not using Proxy for %s", device->friendlyName().value_or("(null)").c_str()));
    URI_ = url;
    if (renderer->isWorkaroundEnabled("NoHTTPS") && !host->ROKU_SUPPORT() && URI_.starts_with("https"))
      URI_.replace(0, 5, "http");
  }
  performFirstAction();
}

void CRVNPlaybackTask::useProxy(CRVNTransportState state) {
  auto renderer = mediaRenderer();
  auto host = CRVNRendererEngineHost::current();
  renderer->setUsingProxy(true);
  if (renderer->isWorkaroundEnabled("RestartProxyOnTransitioning") &&
      state == CRVNTransportState::Transitioning) {
    host->closeAllProxyConnections();
    initialDelay_ = kRestartedProxyDelay;
  }
  proxyURL_ = host->createProxyContextForMediaItem(mediaItem_, renderer->rendererDevice());
  if (proxyURL_)
    URI_ = *proxyURL_;
  else
    CRVNLog(this, "The streaming proxy does not run; the media URL goes unchanged");
}

void CRVNPlaybackTask::playProxiedHLS(const std::string& url) {
  NotificationCenter::defaultCenter().post(
      Notification("HLSSTreamingVideoDetected", std::make_shared<std::string>(*mediaItem_->uri())));
  const bool reset =
      rendererAlias_ == "LGDLNATV" || device()->alias() == "PanasonicTV" || device()->alias() == "SonyTV";
  std::weak_ptr<CRVNMediaRendererTask> weak = weak_from_this();
  CRVNRendererEngineHost::current()->openHLSClientContext(
      url, device(), reset, CRVNHLSClientContextMode::Stream, [weak](CRVNHLSClientContextInfo info) {
        mainQueue().async([weak, info = std::move(info)] {
          auto task = std::static_pointer_cast<CRVNPlaybackTask>(weak.lock());
          if (!task) return;
          if (!info.contextID.empty()) task->hlsContextId_ = info.contextID;
          auto resource = task->mediaItem_->mainResource();
          resource->setContentType(info.didlContentType);
          resource->setDLNA_PN(info.protocolInfo);
          resource->setIsHLSProxy(true);
          task->URI_ = task->serverURLWith("hls/" + info.contextID);
          CRVNLog(task.get(), format("hls uri: %s", task->URI_.c_str()));
          resource->setDuration(int64_t(info.totalDuration));
          task->performFirstAction();
        });
      });
}

void CRVNPlaybackTask::prepareHLSNativeProxy(const std::string& url) {
  auto resource = mediaItem_->mainResource();
  resource->setDLNA_PN(std::string(kHLSFeatures));
  resource->setIsHLSProxy(false);
  resource->setContentType(std::string(kHLSContentType));
  std::weak_ptr<CRVNMediaRendererTask> weak = weak_from_this();
  auto host = CRVNRendererEngineHost::current();
  host->openHLSClientContext(
      url, device(), false, CRVNHLSClientContextMode::Native, [weak, url](CRVNHLSClientContextInfo info) {
        mainQueue().async([weak, url, info = std::move(info)] {
          auto task = std::static_pointer_cast<CRVNPlaybackTask>(weak.lock());
          if (!task) return;
          if (!info.contextID.empty()) task->hlsContextId_ = info.contextID;
          task->URI_ = task->serverURLWith("hls_native/" + info.contextID);
          CRVNLog(task.get(), format("natvive hls uri: %s", task->URI_.c_str()));
          // The duration is read off the main queue; a live stream has none.
          CRVNRendererEngineHost::current()->readMediaDuration(url, [weak](std::optional<int64_t> seconds) {
            mainQueue().async([weak, seconds] {
              auto task = std::static_pointer_cast<CRVNPlaybackTask>(weak.lock());
              if (!task) return;
              task->mediaItem_->mainResource()->setDuration(seconds && *seconds >= 1 ? *seconds : 0);
              task->performFirstAction();
            });
          });
        });
      });
}

void CRVNPlaybackTask::clearHLSContext() {
  if (!hlsContextId_) return;
  CRVNRendererEngineHost::current()->closeHLSClientContext(*hlsContextId_);
  hlsContextId_.reset();
}

// Actions.

std::string CRVNPlaybackTask::rewriteURI(const std::optional<std::string>& uri) {
  if (!uri) return {};
  const auto question = uri->find('?');
  if (question == std::string::npos) return *uri;
  const auto hash = uri->find('#', question);
  const std::string query =
      uri->substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
  std::string rewritten;
  size_t begin = 0;
  while (begin <= query.size()) {
    size_t end = query.find('&', begin);
    if (end == std::string::npos) end = query.size();
    std::string item = query.substr(begin, end - begin);
    if (const auto equals = item.find('='); equals != std::string::npos) {
      const std::string raw = item.substr(equals + 1);
      // A value already written percent-encoded stays as it is.
      if (auto decoded = percentDecode(raw); decoded && *decoded == raw)
        item = item.substr(0, equals + 1) + encodeQueryValue(raw);
    }
    rewritten += (begin ? "&" : "") + item;
    begin = end + 1;
  }
  return uri->substr(0, question + 1) + rewritten + (hash == std::string::npos ? "" : uri->substr(hash));
}

std::string CRVNPlaybackTask::castURI(const std::string& uri, const std::string& alias) {
  if (!CRVNScreenStreamURL::hasMirrorScheme(uri)) return uri;
  return uri.substr(0, uri.find_first_of("?#")) + "?alias=" + alias;
}

void CRVNPlaybackTask::performAction(const std::string& action) {
  CRVNLog(this, format("performAction %s", action.c_str()));
  auto renderer = mediaRenderer();
  if (!renderer) return;
  auto device = renderer->rendererDevice();
  auto host = CRVNRendererEngineHost::current();
  auto self = shared_from_this();

  if (action == "SetURI") {
    if (!renderer->hasDeviceData()) return failUnsendableAction("SetURI: the device has no UPnP control");
    const auto state = renderer->state()->transportState();
    if (renderer->isWorkaroundEnabled("InitWithMp4") && state == CRVNTransportState::NoMediaPresent &&
        actionSequence_.size() == 3) {
      // No movie logo item exists: the first of the two SetURI goes out empty.
      renderer->setAVTransportURI(self, "", "");
      CRVNLog(this, "SETAV MP4 for ACRyan");
      return;
    }
    renderer->setLastRequestedURI(URI_);
    renderer->setLastRequestedMediaItem(mediaItem_);
    auto resource = mediaItem_->mainResource();
    const std::string type = resource->contentType().value_or(
        CRVNMimeTypes::mimeTypeForFilename(mediaItem_->filename().value_or("")));
    std::optional<std::string> mappedType, features;
    CRVNRendererCapabilitiesManager::defaultManager().getContentType(&mappedType, &features, type, *device);
    if (mappedType && features) {
      resource->setContentType(mappedType);
      resource->setDLNA_PN(features);
    }
    if (!(flags_ & CRVNPlaybackFlags::kNoMetadata) && !renderer->isWorkaroundEnabled("DontSendMetadata")) {
      if (rendererAlias_ == "WDTV") resource->setDLNA_PN(std::string("*"));
      URI_ = rewriteURI(URI_);
      renderer->setAVTransportURI(self, URI_,
                                  CRVNDidlWriter::getDidlForURI(*mediaItem_, URI_, renderer.get()));
    } else {
      renderer->setAVTransportURI(self, URI_, "");
    }
    return;
  }
  if (action == "Stop") {
    if (!renderer->hasDeviceData()) return failUnsendableAction("Stop: the device has no UPnP control");
    addTaskState();
    return renderer->stop(self);
  }
  if (action == "Reset") {
    if (!renderer->hasDeviceData()) return failUnsendableAction("Reset: the device has no UPnP control");
    return renderer->setAVTransportURI(self, "", "");
  }
  if (action != "Play") return failUnsendableAction(format("unknown action \"%s\"", action.c_str()));

  const auto type = device->mrType();
  const auto alias = device->alias();
  const std::string contentType = mediaItem_->mainResource()->contentType().value_or("");
  if (type == CRVNRendererType::Chromecast) {
    if (!host->CHROMECAST_SUPPORT() || URI_.empty())
      return failUnsendableAction("Play: Cast is switched off");
    host->castPlayOnDevice(device, castURI(URI_, rendererAlias_), "CorvaneTV", playbackOptions_);
    return finishTask();
  }
  if (alias == "LGTVNative") {
    host->lgPlayMedia(URI_, contentType, device);
    return finishTask();
  }
  if (alias == "FireTVOON") {
    host->fireTVPlayMedia(URI_, contentType, device);
    return finishTask();
  }
  if (type == CRVNRendererType::RAZ) {
    host->relayPlayMedia(URI_, contentType, device);
    return finishTask();
  }
  if (type == CRVNRendererType::Roku) {
    if (!host->ROKU_SUPPORT() || URI_.empty()) return failUnsendableAction("Play: Roku is switched off");
    handOver("Roku");
    return finishTask();
  }
  // A Fire TV seen only by DIAL plays through the receiver application its
  // registry launched, never through the Samsung registry, which holds no Fire TV.
  if (alias == "FIRETVDIAL") {
    if (!host->FIRETV_SUPPORT() || URI_.empty())
      return failUnsendableAction("Play: the Fire TV receiver is switched off");
    handOver("FireTV");
    return finishTask();
  }
  if (type == CRVNRendererType::NativeApp || alias == "SamsungTVNative" ||
      alias == "SamsungTVNative_Manual") {
    if (!host->SAMSUNGNATIVE_SUPPORT() || URI_.empty())
      return failUnsendableAction("Play: the Samsung receiver is switched off");
    handOver("Samsung");
    return finishTask();
  }
  if (!renderer->hasDeviceData()) return failUnsendableAction("Play: the device has no UPnP control");
  renderer->play(self);
}

void CRVNPlaybackTask::handOver(const std::string& family) {
  auto host = CRVNRendererEngineHost::current();
  auto device = this->device();
  const std::string contentType = mediaItem_->mainResource()->contentType().value_or("");
  const bool roku = family == "Roku";
  const bool fireTV = family == "FireTV";
  if (schemeOf(URI_) == "mirror") {
    clearHLSContext();
    // The hand-over completes after the task has ended; the block keeps what it needs.
    auto self = std::static_pointer_cast<CRVNPlaybackTask>(shared_from_this());
    host->openHLSClientContext(
        URI_, device, false, CRVNHLSClientContextMode::Stream,
        [self, device, contentType, roku, fireTV](CRVNHLSClientContextInfo info) {
          auto host = CRVNRendererEngineHost::current();
          self->URI_ = self->serverURLWith((roku || fireTV ? "mirror/" : "mirror/ws/") + info.contextID);
          if (roku) {
            CRVNLog(self.get(), format("Roku hls context uri: %s", self->URI_.c_str()));
            host->rokuPlayMedia(self->URI_, contentType, device);
          } else if (fireTV) {
            CRVNLog(self.get(), format("Fire TV hls context uri: %s", self->URI_.c_str()));
            host->fireTVPlayMedia(self->URI_, contentType, device);
          } else {
            CRVNLog(self.get(), format("WS hls uri : %s", self->URI_.c_str()));
            host->samsungPlayMedia(self->URI_, contentType, device);
          }
        });
    return;
  }
  if (fireTV) return host->fireTVPlayMedia(URI_, contentType, device);
  if (!roku) return host->samsungPlayMedia(URI_, contentType, device);
  CRVNLog(this, format("Roku uri: %s", URI_.c_str()));
  if (playbackOptions_->disableRedirectFollower())
    return host->rokuPlayMedia(URI_, playbackOptions_->forcedContentType().value_or(""), device);
  follower_ = CRVNRedirectFollower::initWithURL(URI_);
  auto self = std::static_pointer_cast<CRVNPlaybackTask>(shared_from_this());
  follower_->resolveWithBlock([self, device](CRVNRedirectFollower& follower, const std::string& url) {
    CRVNRendererEngineHost::current()->rokuPlayMedia(url, follower.contentType().value_or(""), device);
  });
}

}  // namespace crvn
