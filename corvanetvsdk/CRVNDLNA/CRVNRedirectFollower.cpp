#include "corvanetvsdk/CRVNDLNA/CRVNRedirectFollower.h"

#include <boost/url.hpp>
#include <mutex>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

namespace urls = boost::urls;

std::optional<std::string> resolveLocation(const std::string& base, const std::string& location) {
  auto baseURL = urls::parse_uri(base);
  auto reference = urls::parse_uri_reference(location);
  if (!baseURL || !reference) return std::nullopt;
  urls::url resolved;
  if (!urls::resolve(*baseURL, *reference, resolved)) return std::nullopt;
  const auto scheme = resolved.scheme_id();
  if (scheme != urls::scheme::http && scheme != urls::scheme::https) return std::nullopt;
  return std::string(resolved.buffer());
}

bool startsWithIgnoringCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::shared_ptr<CRVNRedirectFollower> CRVNRedirectFollower::initWithURL(const std::string& url,
                                                                        const std::string& userAgent) {
  return std::shared_ptr<CRVNRedirectFollower>(new CRVNRedirectFollower(url, userAgent));
}

CRVNRedirectFollower::CRVNRedirectFollower(std::string url, std::string userAgent)
    : initialURL_(std::move(url)), userAgent_(std::move(userAgent)) {}

CRVNRedirectFollower::~CRVNRedirectFollower() {
  connection_.cancel();
  deadline_.cancel();
}

void CRVNRedirectFollower::resolveWithDelegate(std::weak_ptr<RedirectFollowerDelegate> delegate) {
  delegate_ = std::move(delegate);
  start();
}

void CRVNRedirectFollower::resolveWithBlock(Completion completion) {
  completion_ = std::move(completion);
  start();
}

void CRVNRedirectFollower::start() {
  closeConnection();
  const uint64_t generation = ++generation_;
  std::weak_ptr<CRVNRedirectFollower> weak = weak_from_this();
  deadline_ = mainQueue().after(kTimeout, [weak, generation] {
    auto follower = weak.lock();
    if (!follower || follower->generation_ != generation) return;
    follower->fail("The request timed out.");
  });
  request(initialURL_, 0, generation);
}

void CRVNRedirectFollower::closeConnection() {
  connection_.cancel();
  connection_ = {};
  deadline_.cancel();
  ++generation_;
}

void CRVNRedirectFollower::request(const std::string& url, int hop, uint64_t generation) {
  struct Shared {
    std::mutex mutex;
    std::string body;
    bool html = false;
  };
  auto shared = std::make_shared<Shared>();
  HttpStreamRequest stream;
  stream.request.url = url;
  stream.request.headers = {
      {"getcontentFeatures.dlna.org", "1"}, {"transferMode.dlna.org", "Streaming"}, {"proxied", "YES"}};
  if (!userAgent_.empty()) stream.request.headers.emplace_back("User-Agent", userAgent_);
  stream.request.timeout = kTimeout;
  stream.onHeaders = [shared](int status, const std::vector<std::pair<std::string, std::string>>& headers) {
    if (status >= 300 && status < 400) return false;  // the next hop needs only the headers
    for (const auto& [name, value] : headers)
      if (name.size() == 12 && startsWithIgnoringCase(name, "content-type") &&
          startsWithIgnoringCase(value, "text/html")) {
        std::lock_guard lock(shared->mutex);
        shared->html = true;
      }
    std::lock_guard lock(shared->mutex);
    return shared->html;  // an answer that is not a page is delivered without its body
  };
  stream.onBody = [shared](std::string_view bytes) {
    std::lock_guard lock(shared->mutex);
    shared->body.append(bytes.substr(0, kMaxHTMLBytes - std::min(kMaxHTMLBytes, shared->body.size())));
    return shared->body.size() < kMaxHTMLBytes;
  };
  std::weak_ptr<CRVNRedirectFollower> weak = weak_from_this();
  stream.onComplete = [weak, url, hop, generation, shared](HttpStreamResult result) {
    std::string body;
    {
      std::lock_guard lock(shared->mutex);
      body = std::move(shared->body);
    }
    mainQueue().async(
        [weak, url, hop, generation, result = std::move(result), body = std::move(body)]() mutable {
          if (auto follower = weak.lock())
            follower->answered(url, hop, generation, std::move(result), std::move(body));
        });
  };
  CRVNLog(this, format("%p : following redirection to %s (GET)", static_cast<void*>(this), url.c_str()));
  connection_ = HttpClient::stream(std::move(stream));
}

void CRVNRedirectFollower::answered(const std::string& url, int hop, uint64_t generation,
                                    HttpStreamResult result, std::string body) {
  if (generation != generation_) return;
  if (result.cancelled || !result.error.empty() || result.status == 0)
    return fail(result.error.empty() ? "No answer" : result.error);
  CRVNLog(this, format("respons code = %d", result.status));
  if (result.status >= 300 && result.status < 400) {
    const auto location = result.header("Location");
    if (!location) {
      // A redirect without a target is the final answer.
    } else if (hop + 1 > kMaxRedirects) {
      return fail("Too many redirects");
    } else if (auto next = resolveLocation(url, *location)) {
      isDestURLTemporary_ = result.status == 302 || result.status == 307;
      return request(*next, hop + 1, generation);
    } else {
      return fail("Bad redirect location");
    }
  }
  CRVNLog(this, format("%p : found destination URL: %s", static_cast<void*>(this), url.c_str()));
  destinationURL_ = url;
  httpStatus_ = result.status;
  dlnaContentFeatures_ = false;
  contentType_.reset();
  for (const auto& [name, value] : result.headers) {
    if (name.size() == 12 && startsWithIgnoringCase(name, "content-type")) {
      contentType_ = value;
      CRVNLog(this, format("content-type %s", value.c_str()));
    } else if (name.size() == 24 && startsWithIgnoringCase(name, "contentfeatures.dlna.org")) {
      dlnaContentFeatures_ = true;
      dlnaContentFeaturesString_ = value;
      CRVNLog(this, format("dlnaContentFeatures %s", value.c_str()));
    }
  }
  if (!body.empty()) CRVNLog(this, format("redirect follower payload:\n%s", body.c_str()));
  deliver();
}

void CRVNRedirectFollower::deliver() {
  closeConnection();
  auto self = shared_from_this();  // the receiver may drop its follower
  if (completion_)
    completion_(*this, destinationURL_);
  else if (auto delegate = delegate_.lock())
    delegate->redirectFollowerFoundDestinationURL(*this, destinationURL_);
}

void CRVNRedirectFollower::fail(const std::string& error) {
  CRVNLog(this, format("URL Connection failed: %s ", error.c_str()));
  closeConnection();
  auto self = shared_from_this();
  if (auto delegate = delegate_.lock()) delegate->redirectFollowerFailedWithError(*this, error);
}

}  // namespace crvn
