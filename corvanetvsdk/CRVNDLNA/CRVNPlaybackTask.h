#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRedirectFollower.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportState.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"
#include "platform/notifications/Notification.h"

namespace crvn {

// Bits of a play request.
namespace CRVNPlaybackFlags {
inline constexpr uint32_t kNoMetadata = 2;
inline constexpr uint32_t kResetSequence = 8;
}  // namespace CRVNPlaybackFlags

// Makes a renderer play one media item. For a DLNA renderer it prepares the
// URL the television is to fetch (an HLS client context of the streaming
// server, the redirect follower, the proxy), then sends the action sequence
// chosen for the device and its transport state one action at a time
// ("Stop", "Reset", "SetURI", "Play"), with retries, a fallback sequence and
// the map from UPnP errors to alerts, and ends once the device plays. For
// every other family the sequence is "Play" alone: the URL goes to the
// family's driver and the task ends at once.
class CRVNPlaybackTask final : public CRVNMediaRendererTask, public RedirectFollowerDelegate {
 public:
  static constexpr const char* kClassName = "CRVNPlaybackTask";
  static constexpr double kInitialDelay = 0.8;
  static constexpr double kRestartedProxyDelay = 8.0;
  static constexpr double kNextActionDelay = 0.8;
  static constexpr double kRetryDelay = 1.0;
  static constexpr double kSkipDelay = 0.1;
  static constexpr double kLGDLNATimeout = 5.0;
  static constexpr int64_t kMaxRetries = 3;

  CRVNPlaybackTask(const std::shared_ptr<CRVNMediaRenderer>& renderer,
                   std::shared_ptr<const CRVNPlaybackOptions> options);
  ~CRVNPlaybackTask() override;
  TaskType taskType() const override { return TaskType::TaskTypePlayback; }
  const char* className() const override { return kClassName; }

  void setMediaItem(std::shared_ptr<CRVNMediaItem> item) { mediaItem_ = std::move(item); }
  const std::shared_ptr<CRVNMediaItem>& mediaItem() const { return mediaItem_; }
  void setFlags(uint32_t flags) { flags_ = flags; }
  uint32_t flags() const { return flags_; }
  const std::shared_ptr<const CRVNPlaybackOptions>& playbackOptions() const { return playbackOptions_; }
  const std::string& currentAction() const { return currentAction_; }
  const std::optional<std::string>& hlsContextId() const { return hlsContextId_; }
  const std::string& URI() const { return URI_; }
  const std::deque<std::string>& actionSequence() const { return actionSequence_; }

  void start() override;
  void onSetAVTransportURIResult() override;
  void onStopResult() override;
  void onPlayResult() override;
  void onGetTransportInfoResult(const std::string& state, const std::string& status, int64_t speed) override;
  void startActionResponseTimer(double seconds) override;
  void actionResponseTimeout() override;
  void handleError(uint64_t code, const std::string& description) override;
  void handleActionResponseError(uint64_t code, const std::string& description) override;
  void handleTimeout() override;

  // RedirectFollowerDelegate
  void redirectFollowerFoundDestinationURL(CRVNRedirectFollower& follower, const std::string& url) override;
  void redirectFollowerFailedWithError(CRVNRedirectFollower& follower, const std::string& error) override;

  void playURL(const std::string& url, const std::optional<std::string>& contentType,
               const std::optional<std::string>& contentFeatures);
  static std::string guessContentTypeFromUrl(const std::string& url);
  // Percent-encodes each query value in place of its own occurrence in the URI.
  static std::string rewriteURI(const std::optional<std::string>& uri);
  // The URI handed to the Cast controller: a "mirror://" URI carries the alias as its only query item.
  static std::string castURI(const std::string& uri, const std::string& alias);
  void performAction(const std::string& action);
  void clearHLSContext();

 private:
  std::vector<std::string> actionSequenceForCurrentState();
  void prepareActionSequenceForCurrentState();
  void prepareUPnPRoad();
  void useProxy(CRVNTransportState state);
  void playProxiedHLS(const std::string& url);
  void prepareHLSNativeProxy(const std::string& url);
  void performFirstAction();
  void performNextActionAfterDelay(double delay);
  void performCurrentActionAfterDelay(double delay);
  void performCurrentAction();
  bool retryActionAfterErrorCode(uint64_t code, const std::string& description);
  bool startFallbackSequence();
  bool continueOrStartFallbackSequence();
  void allActionsSent();
  void errorMap(uint64_t code, const std::string& description);
  void didReceiveNotification(const Notification& notification);
  void unregister();
  bool isLGDLNATV() const { return rendererAlias_ == "LGDLNATV"; }
  std::shared_ptr<CRVNRendererDevice> device() const;
  std::string serverURLWith(const std::string& path) const;
  // Hands the URL to a family driver and ends the task.
  void handOver(const std::string& family);

  std::shared_ptr<const CRVNPlaybackOptions> playbackOptions_;
  uint32_t flags_ = 0;
  std::shared_ptr<CRVNMediaItem> mediaItem_;
  std::deque<std::string> actionSequence_;
  std::string rendererAlias_;
  double initialDelay_ = kInitialDelay;
  std::string URI_;
  std::shared_ptr<CRVNRedirectFollower> follower_;
  std::optional<std::string> proxyURL_;
  std::string currentAction_;
  int64_t actionResendCounter_ = 0;
  bool fallbackSequenceRunning_ = false;
  std::optional<std::string> hlsContextId_;
  Cancelable actionTimer_;  // the delayed send of the current action
  bool registered_ = false;
  bool finishedTask_ = false;
};

}  // namespace crvn
