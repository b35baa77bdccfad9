#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyConnection.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>
#include <charconv>
#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNRefusalLog.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyContext.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyService.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemResource.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

constexpr char kUserAgent[] = "AppleCoreMedia/1.0.0.9A334 (iPad; U; CPU OS 5_0 like Mac OS X; en_us)";

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> headerValue(const HTTPResponse::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (sameName(key, name)) return value;
  return std::nullopt;
}

void removeHeader(HTTPResponse::Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& field) { return sameName(field.first, name); });
}

void setHeader(HTTPResponse::Headers& headers, const std::string& name, std::string value) {
  for (auto& field : headers) {
    if (sameName(field.first, name)) {
      field = {name, std::move(value)};
      return;
    }
  }
  headers.emplace_back(name, std::move(value));
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

uint64_t decimalOrZero(std::string_view text) {
  uint64_t value = 0;
  const auto trimmedText = trimmed(text);
  const auto [end, ec] = std::from_chars(trimmedText.data(), trimmedText.data() + trimmedText.size(), value);
  return ec == std::errc() && end == trimmedText.data() + trimmedText.size() ? value : 0;
}

// The first and last byte of a 206 answer's body, from its "Content-Range"
// ("bytes first-last/length"); the last is absent when the header names none.
struct BodySpan {
  uint64_t first = 0;
  std::optional<uint64_t> last;
};
std::optional<BodySpan> contentRange(const HTTPResponse::Headers& headers) {
  const auto range = headerValue(headers, "Content-Range");
  if (!range) return std::nullopt;
  const size_t space = range->find(' ');
  const size_t dash = range->find('-');
  if (space == std::string::npos || dash == std::string::npos || dash < space) return std::nullopt;
  const std::string_view text(*range);
  const std::string first = trimmed(text.substr(space + 1, dash - space - 1));
  BodySpan span;
  span.first = decimalOrZero(first);
  if (const size_t slash = range->find('/', dash); slash != std::string::npos) {
    const std::string last = trimmed(text.substr(dash + 1, slash - dash - 1));
    if (!first.empty() && !last.empty()) span.last = decimalOrZero(last);
  }
  return span;
}

// Loopback in any spelling the resolver accepts for a literal ("127.1",
// "2130706433", "[::1]", "[::ffff:127.0.0.1]"), the unspecified address, and
// the "localhost" names.
bool isLoopbackHost(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || host == "localhost" || host.ends_with(".localhost")) return true;
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_aton(host.c_str(), &v4)) {
    const uint32_t address = ntohl(v4.s_addr);
    return (address >> 24) == 127 || address == 0;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6))
      return v6.s6_addr[12] == 127 ||
             (v6.s6_addr[12] | v6.s6_addr[13] | v6.s6_addr[14] | v6.s6_addr[15]) == 0;
  }
  return false;
}

// An http or https URL of a host that is not loopback: the only targets the proxy fetches.
std::optional<boost::urls::url> relayableURL(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  const std::string scheme(url.scheme());
  if (!sameName(scheme, "http") && !sameName(scheme, "https")) return std::nullopt;
  if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
  // The host as the resolver will get it: percent-encoding undone. The
  // download itself also refuses whatever resolves to loopback.
  if (isLoopbackHost(url.host())) return std::nullopt;
  return url;
}

// "Host" of the URL: the host, and ":" and the port when the URL names one.
std::string hostHeader(const boost::urls::url& url) { return std::string(url.encoded_host_and_port()); }

}  // namespace

CRVNProxyConnection::CRVNProxyConnection(HTTPConfig config, std::weak_ptr<CRVNProxyService> service,
                                         const std::shared_ptr<CRVNProxyBufferPool>& pool)
    : HTTPConnection(std::move(config)), service_(std::move(service)), buffer_(pool->openAccount()) {}

CRVNProxyConnection::~CRVNProxyConnection() {
  urlConnection_.cancel();
  if (acceptedRequest_) CRVNLog(this, "Deallocated.");
}

void CRVNProxyConnection::open() {
  scheduleTimer(kRequestHeaderTimeout);
  scheduleTimer(kFirstTimerFiring);
}

// Every timer firing is handed to the connection's queue; a closed
// connection's timer generation has moved on, so its firings do nothing.
void CRVNProxyConnection::scheduleTimer(Duration delay) {
  auto clock = currentClock();
  std::weak_ptr<DispatchQueue> queue = queuePtr();
  std::weak_ptr<CRVNProxyConnection> weak = std::static_pointer_cast<CRVNProxyConnection>(shared_from_this());
  const uint64_t generation = timerGeneration_;
  const bool headerCheck = delay == kRequestHeaderTimeout;
  clock->scheduleAt(clock->now() + delay, [queue, weak, generation, headerCheck] {
    auto target = queue.lock();
    if (!target) return;
    target->async([weak, generation, headerCheck] {
      auto self = weak.lock();
      if (!self || self->closed_ || generation != self->timerGeneration_) return;
      if (headerCheck) {
        if (!self->requestSeen_) {
          self->closureReason_ = "No complete request header in time";
          self->die();
        }
        return;
      }
      self->timerFired();
    });
  });
}

void CRVNProxyConnection::close(std::string reason) {
  queuePtr()->async([weak = weak_from_this(), reason = std::move(reason)]() mutable {
    auto self = std::static_pointer_cast<CRVNProxyConnection>(weak.lock());
    if (!self) return;
    if (self->closureReason_.empty()) self->closureReason_ = std::move(reason);
    self->die();
  });
}

void CRVNProxyConnection::closeIfFromHost(const std::string& host) {
  queuePtr()->async([weak = weak_from_this(), host] {
    auto self = std::static_pointer_cast<CRVNProxyConnection>(weak.lock());
    if (self && self->requestingHost() == host) {
      if (self->closureReason_.empty()) self->closureReason_ = "Closing connections from " + host;
      self->die();
    }
  });
}

std::string CRVNProxyConnection::proxyURL() const {
  std::lock_guard lock(urlMutex_);
  return proxyURL_;
}

void CRVNProxyConnection::setProxyURL(std::string url) {
  std::lock_guard lock(urlMutex_);
  proxyURL_ = std::move(url);
}

std::string CRVNProxyConnection::reqURL() const {
  std::lock_guard lock(urlMutex_);
  return reqURL_;
}

std::string CRVNProxyConnection::description() const {
  return format("[CRVNProxyConnection %p] (pos=%llu)", static_cast<const void*>(this),
                static_cast<unsigned long long>(filePosition_.load()));
}

void CRVNProxyConnection::resetForRequest() {
  cancelUpstream();
  context_.reset();
  urlRequest_.reset();
  effectiveURLRequest_ = {};
  for (const auto& chunk : dataChunks_)
    if (chunk.type() == CRVNProxyDataChunk::Type::Body) giveBack(chunk.length());
  dataChunks_.clear();
  retryCounter_ = 0;
  redirects_ = 0;
  bytesCurrentlyEnqueued_ = 0;
  filePosition_ = 0;
  rangeTo_ = 0;
  skipBytes_ = 0;
  responseStatus_ = 200;
  responseHeaders_.clear();
  icyHeader_.reset();
  shoutcast_ = false;
  pullPending_ = false;
  responseSent_ = false;
  useIcyProtocol_ = false;
  shouldCloseConnection_ = false;
  didFinishLoading_ = false;
}

std::shared_ptr<HTTPResponse> CRVNProxyConnection::httpResponseForMethod(const std::string& method,
                                                                         const std::string& uri) {
  requestSeen_ = true;
  if (urlRequest_) CRVNLog(this, "FIXME: the support for pipelined requests is unstable");
  resetForRequest();
  if (request().header("icy-metadata") == "1") useIcyProtocol_ = true;
  httpMethod_ = method;
  {
    std::lock_guard lock(urlMutex_);
    reqURL_ = uri;
  }

  const auto realURL = URLFromProxyPath(uri);
  if (!realURL) {
    // Guessed tokens come in floods: one line for each run of them.
    static CRVNRefusalLog refusals;
    if (auto line = refusals.refused("Invalid URL. Sending 404 response.")) CRVNLog(this, *line);
    return nullptr;
  }
  // A connection is logged from its first relayed request on, so that refused ones cost no lines.
  if (!acceptedRequest_.exchange(true)) {
    if (auto service = service_.lock())
      CRVNLog(service.get(), "[CRVNProxyService] new proxy connection from: " + requestingHost());
  }
  CRVNCommon::logHeaderBlock(request().headerText(), description());
  const auto url = relayableURL(*realURL);  // checked by URLFromProxyPath

  // The renderer compares this with the URL its television reports playing.
  Dict announcement;
  announcement.set("proxyURL", Value(proxyURL() + uri.substr(0, uri.find_first_of("?#"))));
  CRVNNotifications::Post(CRVN_PROXY_CONNECTION_STARTED_NOTIFICATION,
                          std::static_pointer_cast<CRVNProxyConnection>(shared_from_this()),
                          std::move(announcement), true);

  HttpRequest upstream;
  upstream.url = *realURL;
  for (const auto& [name, value] : request().headers) upstream.headers.emplace_back(name, value);
  const auto defaultShoutcastName = CRVNMediaItem::defaultFilenameForAppType(CRVNAppType::Shoutcast);
  shoutcast_ = (context_ && context_->applicationType() == CRVNAppType::Shoutcast) ||
               (defaultShoutcastName && realURL->ends_with(";" + *defaultShoutcastName));
  if (shoutcast_) {
    removeHeader(upstream.headers, "Range");
    removeHeader(upstream.headers, "X-REMOVED");
    upstream.method = "GET";
  } else {
    upstream.method = method;
    removeHeader(upstream.headers, "X-REMOVED");
    if (const auto range = request().header("Range")) parseRange(*range);
  }
  setHeader(upstream.headers, "User-Agent", kUserAgent);
  setHeader(upstream.headers, "Host", hostHeader(*url));
  upstream.onBehalfOfPeer = true;
  upstream.connectTimeout = kUpstreamConnectTimeout;
  upstream.timeout = kUpstreamTransferLimit;
  urlRequest_ = upstream;
  retryCounter_ = kRestarts;
  openConnectionWithRequest(std::move(upstream));
  return std::shared_ptr<HTTPResponse>(shared_from_this(), static_cast<HTTPResponse*>(this));
}

std::optional<std::string> CRVNProxyConnection::URLFromProxyPath(const std::string& uri) {
  const std::string path = uri.substr(0, uri.find_first_of("?#"));
  std::vector<std::string> components{"/"};
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (components.size() != 3 || components[1] != "proxy") return std::nullopt;
  auto service = service_.lock();
  context_ = service ? service->contextForToken(components[2]) : nullptr;
  if (!context_) return std::nullopt;
  std::string url = context_->URL();
  if (!relayableURL(url)) {
    CRVNLog(this, "Refusing to relay a URL that is not http or https on another host");
    return std::nullopt;
  }
  return url;
}

void CRVNProxyConnection::parseRange(const std::string& value) {
  const size_t equals = value.find('=');
  if (equals == std::string::npos) return;
  if (!sameName(trimmed(std::string_view(value).substr(0, equals)), "bytes")) return;
  std::string ranges = trimmed(std::string_view(value).substr(equals + 1));
  if (const size_t comma = ranges.find(','); comma != std::string::npos) {
    CRVNLog(this,
            "WARNING: MULTIPLE RANGES REQUESTED! This is very rare and therefore unhandled by the proxy");
    ranges = ranges.substr(0, comma);
  }
  const size_t dash = ranges.find('-');
  const std::string_view first = std::string_view(ranges).substr(0, dash);
  const std::string_view last =
      dash == std::string::npos ? std::string_view{} : std::string_view(ranges).substr(dash + 1);
  filePosition_ = decimalOrZero(first);
  rangeTo_ = decimalOrZero(last);
  CRVNLog(this, format("Requested range %llu-%llu", static_cast<unsigned long long>(filePosition_.load()),
                       static_cast<unsigned long long>(rangeTo_)));
}

void CRVNProxyConnection::openConnectionWithRequest(HttpRequest request) {
  cancelUpstream();
  buffer_->clearPause();
  effectiveURLRequest_ = request;
  const uint64_t generation = generation_;
  std::weak_ptr<DispatchQueue> queue = queuePtr();
  std::weak_ptr<CRVNProxyConnection> weak = std::static_pointer_cast<CRVNProxyConnection>(shared_from_this());
  auto post = [queue, weak](auto work) {
    if (auto target = queue.lock())
      target->async([weak, work = std::move(work)]() mutable {
        if (auto self = weak.lock()) work(*self);
      });
  };
  HttpStreamRequest stream;
  stream.request = std::move(request);
  stream.acceptIcy = true;
  // The status line and the header block arrive one after the other on the transfer's thread.
  auto statusLine = std::make_shared<std::string>();
  stream.onStatusLine = [statusLine](std::string_view line) { *statusLine = line; };
  stream.onHeaders = [post, generation, statusLine](int status, const Headers& headers) {
    post([generation, status, headers, line = *statusLine](CRVNProxyConnection& self) {
      self.upstreamDidReceiveResponse(generation, status, headers, line);
    });
    return true;
  };
  // Back-pressure: the download pauses while the television's queue or the
  // pool is full, and resumes once the television has taken enough.
  stream.admitBody = [post, account = buffer_, logged = false](size_t bytes) mutable {
    if (account->take(bytes, kQueueFullBytes)) {
      logged = false;
      return true;
    }
    if (!std::exchange(logged, true)) post([](CRVNProxyConnection& self) { CRVNLog(&self, "Queue full."); });
    return false;
  };
  stream.onBody = [post, generation](std::string_view bytes) {
    post([generation, data = Data(bytes.begin(), bytes.end())](CRVNProxyConnection& self) mutable {
      self.upstreamDidReceiveData(generation, std::move(data));
    });
    return true;
  };
  stream.onComplete = [post, generation](HttpStreamResult result) {
    post([generation, result = std::move(result)](CRVNProxyConnection& self) {
      self.upstreamDidComplete(generation, result);
    });
  };
  urlConnection_ = HttpClient::stream(std::move(stream));
}

// A new number makes every event still on its way from the old request stale.
void CRVNProxyConnection::cancelUpstream() {
  ++generation_;
  if (urlConnection_) urlConnection_.cancel();
  urlConnection_ = {};
}

void CRVNProxyConnection::upstreamDidReceiveResponse(uint64_t generation, int status, const Headers& headers,
                                                     const std::string& statusLine) {
  if (generation != generation_ || closed_) return;
  if (status >= 300 && status < 400 && status != 304) {
    if (const auto location = headerValue(headers, "Location"); location && followRedirect(*location)) return;
  }
  if (responseSent_) {
    if (!acceptResumedAnswer(status, headers)) {
      cancelUpstream();
      markToClose(format("The resumed download answered %d", status));
      kick();
    }
    return;
  }
  size_t headerBytes = 0;
  for (const auto& [name, value] : headers) headerBytes += name.size() + value.size() + 4;
  if (headerBytes > kMaxRelayedHeaderBytes) {
    CRVNLog(this, format("The upstream header block is too large (%zu bytes)", headerBytes));
    cancelUpstream();
    sendResponseWithCode(500);
    return;
  }
  takeBodyStart(status, headers);
  if (statusLine.starts_with("ICY ")) {
    CRVNLog(this, "Shoutcast response detected.");
    std::string block = statusLine + "\r\n";
    for (const auto& [name, value] : headers) block += name + ": " + value + "\r\n";
    icyHeader_ = block + "\r\n";
  }
  buildResponseHeader(status, headers);
  if (icyHeader_ && useIcyProtocol_) CRVNCommon::logHeaderBlock(*icyHeader_, description());
  responseSent_ = true;
  if (httpMethod_ == "HEAD") {
    markToClose("Closing after sending HTTP header");
  } else if (icyHeader_) {
    const Data id3(std::begin(kDummyID3Header), std::end(kDummyID3Header));
    enqueueDataChunk(CRVNProxyDataChunk::headerChunkWithData(id3), false);
  }
  kick();
}

std::optional<std::string> CRVNProxyConnection::rawResponseHead() {
  if (icyHeader_ && useIcyProtocol_) return icyHeader_;
  return std::nullopt;
}

bool CRVNProxyConnection::followRedirect(const std::string& location) {
  if (redirects_ >= kMaxRedirects) return false;
  auto base = boost::urls::parse_uri(effectiveURLRequest_.url);
  auto reference = boost::urls::parse_uri_reference(location);
  if (!base || !reference) return false;
  boost::urls::url resolved;
  if (!boost::urls::resolve(*base, *reference, resolved)) return false;
  const auto target = relayableURL(resolved.buffer());
  if (!target) {
    CRVNLog(this, "Refusing a redirect to a URL that is not http or https on another host");
    return false;
  }
  ++redirects_;
  HttpRequest next = urlRequest_.value_or(effectiveURLRequest_);
  next.url = std::string(target->buffer());
  setHeader(next.headers, "Host", hostHeader(*target));
  if (responseSent_ || filePosition_ > 0) setRange(next);
  openConnectionWithRequest(std::move(next));
  return true;
}

// The file position follows the body upstream actually sends, which is not
// always the range the television asked for: a suffix range ("bytes=-n")
// names no start, and a server may ignore the range and send the whole file.
void CRVNProxyConnection::takeBodyStart(int status, const Headers& headers) {
  if (status == 200) {
    filePosition_ = 0;
    rangeTo_ = 0;
    return;
  }
  if (status != 206) return;
  const auto span = contentRange(headers);
  if (!span || !span->last) return;
  filePosition_ = span->first;
  if (rangeTo_) rangeTo_ = *span->last;
}

// A resumed or restarted download continues the body at the file position:
// the bytes before it that the answer repeats are skipped.
bool CRVNProxyConnection::acceptResumedAnswer(int status, const Headers& headers) {
  uint64_t start = 0;
  if (shoutcast_ && status == 200) {
    skipBytes_ = 0;  // a live stream goes on from wherever it is now
    return true;
  }
  if (status == 206) {
    const auto span = contentRange(headers);
    if (!span) return false;
    start = span->first;
  } else if (status != 200) {
    return false;
  }
  if (start > filePosition_) return false;
  skipBytes_ = filePosition_ - start;
  return true;
}

void CRVNProxyConnection::buildResponseHeader(int status, const Headers& upstreamHeaders) {
  std::optional<std::string> contentType;
  std::optional<std::string> features;
  auto item = context_ ? context_->mediaItem() : nullptr;
  auto device = context_ ? context_->requestingRendererDevice() : nullptr;
  auto& capabilities = CRVNRendererCapabilitiesManager::defaultManager();
  const auto resource = item && item->itemResourcesCount() > 0 ? item->mainResource() : nullptr;
  if (resource && resource->contentType() && !resource->contentType()->empty()) {
    const std::string type = *resource->contentType();
    const std::string mapped = device ? capabilities.mappedContentType(type, *device) : type;
    std::optional<std::string> deviceType;
    std::optional<std::string> deviceFeatures;
    if (device) capabilities.getContentType(&deviceType, &deviceFeatures, mapped, *device);
    if (deviceType && deviceFeatures) {
      contentType = deviceType;
      features = deviceFeatures;
    } else if (mapped == type) {
      contentType = type;
      features =
          resource->DLNA_PN() ? resource->DLNA_PN() : CRVNMediaItemDLNA::dlnaExtensionsForContentType(type);
    } else {
      contentType = mapped;
      features = CRVNMediaItemDLNA::dlnaExtensionsForContentType(mapped);
    }
  } else {
    std::string path;
    if (item) {
      path = item->filename().value_or("");
    } else if (auto url = boost::urls::parse_uri(effectiveURLRequest_.url)) {
      path = shoutcast_ ? std::string(url->buffer()) : std::string(url->path());
    }
    if (device) path = capabilities.mappedPath(path, *device);
    contentType = CRVNCommon::GetMIMETypeForFileAtPath(path);
    features = CRVNMediaItemDLNA::dlnaExtensionsForFileAtPath(path, device ? device->alias() : std::nullopt);
  }

  Headers headers = upstreamHeaders;
  // The body goes out as it arrives, framed by this connection, never by upstream's coding.
  removeHeader(headers, "Transfer-Encoding");
  if (contentType && !contentType->empty()) setHeader(headers, "Content-type", *contentType);
  if (features && !features->empty())
    setHeader(headers, "contentFeatures.dlna.org", *features);
  else
    removeHeader(headers, "contentFeatures.dlna.org");
  setHeader(headers, "transferMode.dlna.org", "Streaming");
  setHeader(headers, "Connection", "Keep-Alive");
  removeHeader(headers, "Etag");
  if (headerValue(headers, "Content-length"))
    setHeader(headers, "Accept-Ranges", "bytes");
  else
    removeHeader(headers, "Accept-Ranges");
  responseStatus_ = status;
  responseHeaders_ = std::move(headers);
  if (icyHeader_ && useIcyProtocol_) return;  // the ICY header goes out instead
  std::string text = format("HTTP/1.1 %d\r\n", status);
  for (const auto& [name, value] : responseHeaders_) text += name + ": " + value + "\r\n";
  CRVNCommon::logHeaderBlock(text, description());
}

void CRVNProxyConnection::upstreamDidReceiveData(uint64_t generation, Data data) {
  if (generation != generation_ || closed_) {
    giveBack(data.size());
    return;
  }
  if (shouldCloseConnection_) {
    giveBack(data.size());
    kick();
    return;
  }
  if (skipBytes_) {
    const size_t skip = size_t(std::min<uint64_t>(skipBytes_, data.size()));
    data.erase(data.begin(), data.begin() + ptrdiff_t(skip));
    skipBytes_ -= skip;
    giveBack(skip);
  }
  if (data.empty()) return;
  enqueueDataChunk(CRVNProxyDataChunk::bodyChunkWithData(std::move(data)), true);
}

void CRVNProxyConnection::upstreamDidComplete(uint64_t generation, const HttpStreamResult& result) {
  if (generation != generation_ || closed_) return;
  urlConnection_ = {};
  if (result.cancelled || result.stopped) return;
  if (!result.error.empty()) {
    CRVNLog(this, format("An error occurred while trying to get %s : %s",
                         clippedForLog(effectiveURLRequest_.url).c_str(), result.error.c_str()));
    // A broken download is continued where it stopped while restarts are
    // left; otherwise the television gets a 500 when nothing was sent yet,
    // and the end of the body when it was.
    const bool timedOut = result.error.find("timed out") != std::string::npos ||
                          result.error.find("Timeout") != std::string::npos;
    if ((timedOut || responseSent_) && restartConnection()) return;
    if (responseSent_) {
      markToClose("The download failed");
      kick();
    } else {
      sendResponseWithCode(500);
    }
    return;
  }
  if (!responseSent_) {
    buildResponseHeader(result.status, result.headers);
    responseSent_ = true;
  }
  didFinishLoading_ = true;
  markToClose("Finished loading data");
  kick();
}

void CRVNProxyConnection::enqueueDataChunk(CRVNProxyDataChunk chunk, bool startSending) {
  chunk.setPosition(filePosition_);
  if (chunk.type() == CRVNProxyDataChunk::Type::Body) {
    receivedBytesCounter_ += chunk.length();
    bytesCurrentlyEnqueued_ += chunk.length();
    bytesReceived_ += chunk.length();
    filePosition_ += chunk.length();
  }
  dataChunks_.push_back(std::move(chunk));
  if (startSending) kick();
}

void CRVNProxyConnection::sendResponseWithCode(int code) {
  markToClose(format("Sent %d response", code));
  responseStatus_ = code;
  responseHeaders_ = {{"Content-Length", "0"}};
  responseSent_ = true;
  kick();
}

void CRVNProxyConnection::markToClose(std::string reason) {
  shouldCloseConnection_ = true;
  closureReason_ = std::move(reason);
}

void CRVNProxyConnection::kick() {
  if (!pullPending_) return;
  pullPending_ = false;
  responseHasAvailableData(this);
}

bool CRVNProxyConnection::delayResponeHeaders() {
  if (responseSent_) return false;
  pullPending_ = true;
  return true;
}

std::optional<Data> CRVNProxyConnection::readDataOfLength(uint64_t length) {
  if (dataChunks_.empty() || length == 0) {
    pullPending_ = true;
    return std::nullopt;
  }
  auto& chunk = dataChunks_.front();
  const bool body = chunk.type() == CRVNProxyDataChunk::Type::Body;
  Data out;
  if (chunk.length() <= length) {
    out = std::move(chunk.data());
    dataChunks_.pop_front();
  } else {
    out.assign(chunk.data().begin(), chunk.data().begin() + ptrdiff_t(length));
    chunk.data().erase(chunk.data().begin(), chunk.data().begin() + ptrdiff_t(length));
  }
  if (body) {
    bytesCurrentlyEnqueued_ -= out.size();
    writeInFlight_ = out.size();
  } else {
    headBytesPending_ += out.size();
  }
  return out;
}

bool CRVNProxyConnection::isDone() {
  return dataChunks_.empty() && (didFinishLoading_ || shouldCloseConnection_);
}

void CRVNProxyConnection::didWriteResponseHead(const std::string& head) { headBytesPending_ += head.size(); }

void CRVNProxyConnection::didWritePartialDataOfLength(size_t length) {
  const size_t head = std::min(length, headBytesPending_);
  headBytesPending_ -= head;
  const uint64_t body = length - head;
  if (body == 0) return;
  totalBytesSent_ += body;
  sentBytesCounter_ += body;
  writeInFlight_ = 0;
  giveBack(body);
  if (localConnectionStalledWarningShown_) {
    CRVNLog(this, "Sending data to the MediaRenderer is working again.");
    localConnectionStalledWarningShown_ = false;
  }
}

void CRVNProxyConnection::setRange(HttpRequest& request) const {
  if (shoutcast_) return;
  const std::string range = format("bytes=%llu-", static_cast<unsigned long long>(filePosition_.load())) +
                            (rangeTo_ ? std::to_string(rangeTo_) : std::string());
  setHeader(request.headers, "Range", range);
}

void CRVNProxyConnection::giveBack(uint64_t bytes) {
  if (buffer_->give(bytes, kResumeBelowBytes)) resumeExternalConnection();
}

// The paused download continues where it stopped, on the same connection.
void CRVNProxyConnection::resumeExternalConnection() {
  CRVNLog(this, "Resuming download.");
  retryCounter_ = kRestarts;
  urlConnection_.resume();
}

// Continues from the file position, so that no byte reaches the television twice.
bool CRVNProxyConnection::restartConnection() {
  if (retryCounter_ <= 0 || !urlRequest_) return false;
  --retryCounter_;
  HttpRequest request = effectiveURLRequest_;
  if (responseSent_) setRange(request);
  CRVNLog(this, "Restarting the download. Range: " +
                    clippedForLog(headerValue(request.headers, "Range").value_or("")));
  openConnectionWithRequest(std::move(request));
  return true;
}

void CRVNProxyConnection::timerFired() {
  scheduleTimer(kTimerPeriod);
  if (sentBytesCounter_ > 0) {
    noTransferCounter_ = 0;
    if (localConnectionStalledWarningShown_) {
      CRVNLog(this, "Connection to the MediaRenderer is working again!");
      localConnectionStalledWarningShown_ = false;
    }
  } else {
    ++noTransferCounter_;
    if (noTransferCounter_ > 2.5) {
      if (!localConnectionStalledWarningShown_) {
        CRVNLog(this, "There seems to be a problem with sending data to the MediaRenderer.");
        localConnectionStalledWarningShown_ = true;
      }
      kick();
    }
    if (writeInFlight_ > 0 && noTransferCounter_ >= kWriteTimeoutPeriods) {
      closureReason_ = "Writing to the MediaRenderer timed out";
      die();
      return;
    }
  }

  if (urlRequest_ && !didFinishLoading_ && !shouldCloseConnection_) {
    const bool stalled = !((receivedBytesCounter_ > 0 && responseSent_) || buffer_->paused());
    if (stalled) {
      if (internetConnectionStalledWarningShown_) {
        restartConnection();
      } else {
        CRVNLog(this, responseSent_ ? "There seems to be a problem downloading data from the remote server!"
                                    : "Didn't receive a response from the remote server. Still waiting.");
        internetConnectionStalledWarningShown_ = true;
      }
    } else if (internetConnectionStalledWarningShown_) {
      CRVNLog(this, "Connection to the remote server is working again!");
      internetConnectionStalledWarningShown_ = false;
    }
  }

  CRVNLog(this, format("DL %.2fkB/s, UL %.2fkB/s [sent: %llu bytes, buffer: %llu bytes (%zu chunks)]",
                       double(receivedBytesCounter_ >> 10) / 2.0, double(sentBytesCounter_ >> 10) / 2.0,
                       static_cast<unsigned long long>(totalBytesSent_),
                       static_cast<unsigned long long>(bytesCurrentlyEnqueued_), dataChunks_.size()));
  receivedBytesCounter_ = 0;
  sentBytesCounter_ = 0;
}

void CRVNProxyConnection::die() {
  auto self = shared_from_this();
  if (!closed_) {
    closed_ = true;
    ++timerGeneration_;
    cancelUpstream();
    if (acceptedRequest_)
      CRVNLog(this, format("Connection closed. Reason: %s. Downloaded: %llu bytes, uploaded: %llu bytes",
                           closureReason_.c_str(), static_cast<unsigned long long>(filePosition_.load()),
                           static_cast<unsigned long long>(totalBytesSent_)));
  }
  HTTPConnection::die();
  if (auto service = service_.lock()) service->closeProxyConnection(this);
}

}  // namespace crvn
