#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/net/HttpClient.h"

namespace crvn {

class CRVNRedirectFollower;

// Receives the result of a resolution (on the main queue).
class RedirectFollowerDelegate {
 public:
  virtual ~RedirectFollowerDelegate() = default;
  virtual void redirectFollowerFoundDestinationURL(CRVNRedirectFollower& follower,
                                                   const std::string& url) = 0;
  virtual void redirectFollowerFailedWithError(CRVNRedirectFollower& follower, const std::string& error) = 0;
};

// Resolves a media URL the way a DLNA renderer will fetch it: a GET with
// DLNA request headers whose redirects are followed, hop by hop, up to
// kMaxRedirects and within kTimeout in all. It reports the final URL with
// the content type and DLNA content features that its answer announces,
// reading the body only of an HTML answer (capped). Results come on the main
// queue, exactly once; closeConnection() or the follower's release ends it
// silently.
class CRVNRedirectFollower : public std::enable_shared_from_this<CRVNRedirectFollower> {
 public:
  static constexpr const char* kClassName = "CRVNRedirectFollower";
  static constexpr int kMaxRedirects = 10;
  static constexpr Duration kTimeout = std::chrono::seconds(15);
  static constexpr size_t kMaxHTMLBytes = 256 * 1024;
  static constexpr const char* kDefaultUserAgent =
      "AppleCoreMedia/1.0.0.9A334 (iPad; U; CPU OS 5_0 like Mac OS X; en_us)";
  using Completion = std::function<void(CRVNRedirectFollower& follower, const std::string& url)>;

  static std::shared_ptr<CRVNRedirectFollower> initWithURL(const std::string& url,
                                                           const std::string& userAgent = kDefaultUserAgent);
  ~CRVNRedirectFollower();

  void resolveWithDelegate(std::weak_ptr<RedirectFollowerDelegate> delegate);
  // The block gets the result; a failure reaches neither it nor any delegate.
  void resolveWithBlock(Completion completion);
  void closeConnection();

  const std::string& initialURL() const { return initialURL_; }
  const std::string& destinationURL() const { return destinationURL_; }
  const std::optional<std::string>& contentType() const { return contentType_; }
  const std::optional<std::string>& dlnaContentFeaturesString() const { return dlnaContentFeaturesString_; }
  bool dlnaContentFeatures() const { return dlnaContentFeatures_; }
  bool isDestURLTemporary() const { return isDestURLTemporary_; }
  int httpStatus() const { return httpStatus_; }

 private:
  CRVNRedirectFollower(std::string url, std::string userAgent);
  void start();
  void request(const std::string& url, int hop, uint64_t generation);
  // Main queue: one hop's answer.
  void answered(const std::string& url, int hop, uint64_t generation, HttpStreamResult result,
                std::string body);
  void deliver();
  void fail(const std::string& error);

  const std::string initialURL_;
  std::string userAgent_;
  std::weak_ptr<RedirectFollowerDelegate> delegate_;
  Completion completion_;
  uint64_t generation_ = 0;  // main queue; a closed or finished resolution ignores late answers
  HttpStreamHandle connection_;
  Cancelable deadline_;
  std::string destinationURL_;
  std::optional<std::string> contentType_;
  std::optional<std::string> dlnaContentFeaturesString_;
  bool dlnaContentFeatures_ = false;
  bool isDestURLTemporary_ = false;
  int httpStatus_ = 0;
};

}  // namespace crvn
