#include "corvanetvsdk/streaming/CRVNHLSClientContext.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHLSStreamReader.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Format.h"

namespace crvn {

CRVNHLSClientContext::CRVNHLSClientContext()
    : queue_(SerialQueue::create("com.corvanetv.hlsclient.context")) {}

std::shared_ptr<CRVNHLSClientContext> CRVNHLSClientContext::initWithPlaylistURL(std::string playlistURL) {
  auto context = std::shared_ptr<CRVNHLSClientContext>(new CRVNHLSClientContext());
  context->playlistURL_ = std::move(playlistURL);
  return context;
}

std::shared_ptr<CRVNHLSClientContext> CRVNHLSClientContext::initWithPlaylistData(Data playlistData) {
  auto context = std::shared_ptr<CRVNHLSClientContext>(new CRVNHLSClientContext());
  context->playlistData_ = std::move(playlistData);
  return context;
}

CRVNHLSClientContext::~CRVNHLSClientContext() {
  close();
  queue_->shutdown();
  // No queue task can run for this context any more: answer what waits.
  for (auto& request : pendingRequests_)
    request.handler(std::nullopt,
                    CRVNHLSClientError{CRVNHLSClientError::kDomain, CRVNHLSClientError::kContextClosed, {}});
}

// ---- accessors ----

std::string CRVNHLSClientContext::contextID() const {
  std::lock_guard lock(stateMutex_);
  return contextID_;
}

void CRVNHLSClientContext::setContextID(std::string contextID) {
  std::lock_guard lock(stateMutex_);
  contextID_ = std::move(contextID);
}

std::string CRVNHLSClientContext::rendererAlias() const {
  std::lock_guard lock(stateMutex_);
  return rendererAlias_;
}

void CRVNHLSClientContext::setRendererAlias(std::string alias) {
  std::lock_guard lock(stateMutex_);
  rendererAlias_ = std::move(alias);
}

CRVNHLSClientContext::PlaylistRef CRVNHLSClientContext::playlist() const {
  std::lock_guard lock(stateMutex_);
  return playlist_;
}

void CRVNHLSClientContext::setPlaylist(PlaylistRef playlist) {
  std::lock_guard lock(stateMutex_);
  playlist_ = std::move(playlist);
}

CRVNHLSClientContext::PlaylistRef CRVNHLSClientContext::variantPlaylist() const {
  std::lock_guard lock(stateMutex_);
  return variantPlaylist_;
}

int64_t CRVNHLSClientContext::currentStreamIndex() const {
  std::lock_guard lock(stateMutex_);
  return currentStreamIndex_;
}

bool CRVNHLSClientContext::shouldResetForEachConnection() const {
  std::lock_guard lock(stateMutex_);
  return shouldResetForEachConnection_;
}

void CRVNHLSClientContext::setShouldResetForEachConnection(bool reset) {
  std::lock_guard lock(stateMutex_);
  shouldResetForEachConnection_ = reset;
}

std::shared_ptr<CRVNHLSStreamReader> CRVNHLSClientContext::streamReader() {
  std::lock_guard lock(stateMutex_);
  if (closed_) return nullptr;
  if (!streamReader_) streamReader_ = CRVNHLSStreamReader::initWithContext(weak_from_this());
  return streamReader_;
}

bool CRVNHLSClientContext::isClosed() const {
  std::lock_guard lock(stateMutex_);
  return closed_;
}

std::string CRVNHLSClientContext::didlContentType() const {
  return rendererAlias() == "SamsungTV" ? "video/mp4" : httpContentType();
}

std::string CRVNHLSClientContext::protocolInfo() const {
  return rendererAlias() == "SamsungTV"
             ? "DLNA.ORG_PN=MPEG4_P2_SP_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000;"
             : "*";
}

std::optional<std::string> CRVNHLSClientContext::currentStreamPlaylistURL() const {
  std::lock_guard lock(stateMutex_);
  if (variantPlaylist_ && currentStreamIndex_ >= 0 &&
      size_t(currentStreamIndex_) < variantPlaylist_->items().size())
    return variantPlaylist_->items()[size_t(currentStreamIndex_)].URL();
  if (playlist_ && playlist_->URL()) return playlist_->URL();
  return playlistURL_;
}

int64_t CRVNHLSClientContext::currentMediaSequence() const {
  const auto current = playlist();
  return current ? current->mediaSequence() : 0;
}

// ---- opening ----

void CRVNHLSClientContext::loadPlaylistWithURL(const std::string& url, LoadCompletion completion) {
  CRVNLog(this, format("Loading playlist: %s", url.c_str()));
  HttpRequest request;
  request.url = url;
  request.timeout = kPlaylistRequestTimeout;
  request.connectTimeout = kPlaylistRequestTimeout;
  request.maxResponseBytes = CRVNHLSPlaylist::kMaxPlaylistBytes;
  request.followRedirects = true;
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  HttpClient::performAsync(std::move(request), [weak, url,
                                                completion = std::move(completion)](HttpResponse response) {
    auto self = weak.lock();
    if (!response.ok()) {
      CRVNHLSClientError error{
          CRVNHLSClientError::kDownloadDomain, response.status,
          response.transportOk() ? format("HTTP status %d", response.status) : response.error};
      if (self)
        CRVNLog(self.get(), format("Failed to load playlist %s (%s)", url.c_str(), error.message.c_str()));
      completion(nullptr, error);
      return;
    }
    auto playlist =
        std::make_shared<const CRVNHLSPlaylist>(url, Data(response.body.begin(), response.body.end()));
    if (self) CRVNLog(self.get(), format("Loaded playlist %s", playlist->description().c_str()));
    completion(std::move(playlist), std::nullopt);
  });
}

void CRVNHLSClientContext::openWithCompletionBlock(OpenCompletion completion) {
  std::optional<Data> data;
  {
    std::lock_guard lock(stateMutex_);
    currentStreamIndex_ = -1;
    data = std::move(playlistData_);
    playlistData_.reset();
  }
  if (data) {
    openWithPlaylist(std::make_shared<const CRVNHLSPlaylist>(std::nullopt, *data), std::move(completion));
    return;
  }
  if (!playlistURL_) {
    if (completion)
      completion(CRVNHLSClientError{CRVNHLSClientError::kDomain, CRVNHLSClientError::kNoPlaylist, {}});
    return;
  }
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  loadPlaylistWithURL(*playlistURL_, [weak, completion = std::move(completion)](
                                         PlaylistRef playlist, std::optional<CRVNHLSClientError>) {
    if (auto self = weak.lock())
      self->openWithPlaylist(std::move(playlist), completion);
    else if (completion)
      completion(CRVNHLSClientError{CRVNHLSClientError::kDomain, CRVNHLSClientError::kContextClosed, {}});
  });
}

int64_t CRVNHLSClientContext::variantIndexForSetting(int64_t setting, size_t count) {
  const int64_t n = int64_t(count);
  int64_t index = setting == 0 ? n - 2 : setting == 1 ? n / 2 - 1 : 0;
  return std::max<int64_t>(index, 0);
}

void CRVNHLSClientContext::openWithPlaylist(PlaylistRef playlist, OpenCompletion completion) {
  auto fail = [&](int code) {
    if (completion) completion(CRVNHLSClientError{CRVNHLSClientError::kDomain, code, {}});
  };
  if (!playlist) return fail(CRVNHLSClientError::kNoPlaylist);
  if (isClosed()) return fail(CRVNHLSClientError::kContextClosed);
  if (playlist->isStreamPlaylist()) {
    CRVNLog(this, format("Found stream playlist: %s", playlist->URL().value_or("(null)").c_str()));
    setPlaylist(playlist);
    schedulePlaylistReloadWithMinimumInitialDelay(true);
    if (completion) completion(std::nullopt);
    return;
  }
  if (playlist->items().empty()) {
    CRVNLog(this, "WARNING: The playlist has no entries");
    return fail(CRVNHLSClientError::kNoPlaylist);
  }
  {
    std::lock_guard lock(stateMutex_);
    if (variantPlaylist_) CRVNLog(this, "DEBUG: more than 2 levels of playlists!");
    variantPlaylist_ = playlist;
    currentStreamIndex_ = variantIndexForSetting(
        UserDefaults::standard().integerForKey("HLSBandWidth_Setting"), playlist->items().size());
  }
  const auto url = currentStreamPlaylistURL();
  if (!url) return fail(CRVNHLSClientError::kNoPlaylist);
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  loadPlaylistWithURL(*url, [weak, completion](PlaylistRef next, std::optional<CRVNHLSClientError>) {
    if (auto self = weak.lock())
      self->openWithPlaylist(std::move(next), completion);
    else if (completion)
      completion(CRVNHLSClientError{CRVNHLSClientError::kDomain, CRVNHLSClientError::kContextClosed, {}});
  });
}

void CRVNHLSClientContext::openNativeHLS(OpenCompletion completion) {
  if (!playlistURL_) {
    if (completion)
      completion(CRVNHLSClientError{CRVNHLSClientError::kDomain, CRVNHLSClientError::kNoPlaylist, {}});
    return;
  }
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  loadPlaylistWithURL(*playlistURL_, [weak, completion = std::move(completion)](
                                         PlaylistRef playlist, std::optional<CRVNHLSClientError> error) {
    auto self = weak.lock();
    if (self && playlist) self->setPlaylist(playlist);
    if (completion) completion(playlist ? std::nullopt : error);
  });
}

// ---- live refresh ----

double CRVNHLSClientContext::reloadDelayForPlaylist(const CRVNHLSPlaylist& playlist,
                                                    bool minimumInitialDelay) {
  double delay;
  if (minimumInitialDelay || playlist.targetDuration() == 0)
    delay = playlist.items().empty() ? 0 : playlist.items().back().duration();
  else
    delay = double(playlist.targetDuration()) / 2;
  if (delay == 0) delay = kDefaultReloadDelaySec;
  // A remote playlist's numbers never make the reload spin or stall.
  if (!(delay >= kMinReloadDelaySec)) delay = kMinReloadDelaySec;
  return std::min(delay, kMaxReloadDelaySec);
}

void CRVNHLSClientContext::schedulePlaylistReloadWithMinimumInitialDelay(bool minimumInitialDelay) {
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  queue_->async([weak, minimumInitialDelay] {
    auto self = weak.lock();
    if (!self) return;
    const auto scheduled = self->playlist();
    if (!scheduled || scheduled->isEndlist() || self->isClosed()) return;
    const double delay = reloadDelayForPlaylist(*scheduled, minimumInitialDelay);
    CRVNLog(self.get(), format("Will reload playlist %s in %.2f seconds",
                               scheduled->URL().value_or("(null)").c_str(), delay));
    self->queue_->after(seconds(delay), [weak, scheduled] {
      auto context = weak.lock();
      if (!context) return;
      if (context->playlist() != scheduled || context->isClosed()) {
        CRVNLog(context.get(), "Switched playlists.");
        return;
      }
      context->reloadStreamPlaylist();
    });
  });
}

void CRVNHLSClientContext::reloadStreamPlaylist() {
  const auto old = playlist();
  const auto url = currentStreamPlaylistURL();
  if (!url || isClosed()) return;
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  loadPlaylistWithURL(*url, [weak, old](PlaylistRef next, std::optional<CRVNHLSClientError>) {
    auto self = weak.lock();
    if (!self) return;
    // The decision runs on the context's queue, with the pending requests.
    self->queue_->async([weak, old, next] {
      auto context = weak.lock();
      if (!context || context->isClosed()) return;
      if (!next) {
        context->reloadFailed();
        return;
      }
      context->retryDelaySec_ = 0;
      if (old && old->isEqualToPlaylist(*next)) {
        CRVNLog(context.get(), "Playlist did not change! Scheduling a reload.");
        context->schedulePlaylistReloadWithMinimumInitialDelay(false);
        return;
      }
      context->setPlaylist(next);
      context->schedulePlaylistReloadWithMinimumInitialDelay(true);
      context->runPendingRequests(*next);
    });
  });
}

void CRVNHLSClientContext::reloadFailed() {
  // Backs off: 1 s, doubling up to 30 s, until a reload succeeds.
  retryDelaySec_ =
      retryDelaySec_ == 0 ? kFirstRetryDelaySec : std::min(retryDelaySec_ * 2, kMaxRetryDelaySec);
  CRVNLog(this, format("WARNING: The playlist reload failed; next attempt in %.0f seconds", retryDelaySec_));
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  const auto scheduled = playlist();
  queue_->after(seconds(retryDelaySec_), [weak, scheduled] {
    auto context = weak.lock();
    if (context && !context->isClosed() && context->playlist() == scheduled) context->reloadStreamPlaylist();
  });
}

// ---- segment look-ups ----

void CRVNHLSClientContext::mediaSegmentWithMediaSequence(int64_t sequence, SegmentHandler handler) {
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  queue_->async([weak, sequence, handler = std::move(handler)]() mutable {
    auto self = weak.lock();
    auto error = [](int code) { return CRVNHLSClientError{CRVNHLSClientError::kDomain, code, {}}; };
    if (!self || self->isClosed()) return handler(std::nullopt, error(CRVNHLSClientError::kContextClosed));
    const auto current = self->playlist();
    if (current && current->containsSequenceNumber(sequence))
      return handler(*current->mediaSegmentWithSequenceNumber(sequence), std::nullopt);
    if (current && sequence < current->mediaSequence())
      return handler(std::nullopt, error(CRVNHLSClientError::kBeforeLiveWindow));
    if (current && current->isEndlist())
      return handler(std::nullopt, error(CRVNHLSClientError::kAfterEndList));
    // Ahead of a live playlist: answered after a changed playlist. Every
    // request keeps its turn; past the cap the oldest is given up.
    if (self->pendingRequests_.size() >= kMaxPendingRequests) {
      auto oldest = std::move(self->pendingRequests_.front());
      self->pendingRequests_.erase(self->pendingRequests_.begin());
      oldest.handler(std::nullopt, error(CRVNHLSClientError::kContextClosed));
    }
    self->pendingRequests_.push_back({sequence, std::move(handler)});
  });
}

void CRVNHLSClientContext::runPendingRequests(const CRVNHLSPlaylist& playlist) {
  auto pending = std::move(pendingRequests_);
  pendingRequests_.clear();
  for (auto& request : pending) {
    if (playlist.containsSequenceNumber(request.sequence))
      request.handler(*playlist.mediaSegmentWithSequenceNumber(request.sequence), std::nullopt);
    else if (request.sequence < playlist.mediaSequence())
      request.handler(
          std::nullopt,
          CRVNHLSClientError{CRVNHLSClientError::kDomain, CRVNHLSClientError::kBeforeLiveWindow, {}});
    else
      pendingRequests_.push_back(std::move(request));
  }
}

void CRVNHLSClientContext::mediaSegmentURLWithMediaSequence(int64_t sequence, SegmentURLHandler handler) {
  mediaSegmentWithMediaSequence(
      sequence, [handler = std::move(handler)](std::optional<CRVNHLSPlaylistItem> item,
                                               std::optional<CRVNHLSClientError> error) {
        handler(item ? std::optional<std::string>(item->URL()) : std::nullopt, std::move(error));
      });
}

// ---- the shared store of a mirror stream ----

void CRVNHLSClientContext::addConnection(const std::shared_ptr<CRVNHTTPConnection>& connection) {
  std::lock_guard lock(storeMutex_);
  connections_.push_back(connection);
}

void CRVNHLSClientContext::removeConnection(const CRVNHTTPConnection& connection) {
  std::lock_guard lock(storeMutex_);
  connectionDataPointers_.erase(connection.sequenceID());
  std::erase_if(connections_, [&](const std::weak_ptr<CRVNHTTPConnection>& weak) {
    auto strong = weak.lock();
    return !strong || strong.get() == &connection;
  });
}

size_t CRVNHLSClientContext::connectionCount() const {
  std::lock_guard lock(storeMutex_);
  return connections_.size();
}

void CRVNHLSClientContext::cleanUpDataPointers() {
  for (const auto& weak : connections_) {
    auto connection = weak.lock();
    if (connection && connection->isDead()) connectionDataPointers_.erase(connection->sequenceID());
  }
}

uint64_t CRVNHLSClientContext::getMinimumDataPointer() const {
  uint64_t minimum = 5'000'000'000ULL;
  for (const auto& [id, position] : connectionDataPointers_) minimum = std::min(minimum, position);
  return minimum;
}

uint64_t CRVNHLSClientContext::getMaximumDataPointer() const {
  uint64_t maximum = 0;
  for (const auto& [id, position] : connectionDataPointers_) maximum = std::max(maximum, position);
  return maximum;
}

void CRVNHLSClientContext::updateConnectionDataPointers(uint64_t removed) {
  for (auto& [id, position] : connectionDataPointers_) position = position > removed ? position - removed : 0;
}

void CRVNHLSClientContext::putData(const Data& data) {
  std::lock_guard lock(storeMutex_);
  if (isClosed()) return;
  uint64_t length = streamData_.length();
  if (length > kStreamDataTrimBytes) {
    cleanUpDataPointers();
    const uint64_t minimum = std::min(getMinimumDataPointer(), length);
    streamData_.clearUntil(minimum);
    updateConnectionDataPointers(minimum);
    length -= minimum;
  }
  if (length + data.size() > kMaxStreamDataBytes) {
    // A reader that stopped reading holds the store: drop the oldest whole packets.
    uint64_t excess = length + data.size() - kMaxStreamDataBytes;
    excess = std::min(length, (excess + kPacketAlignment - 1) / kPacketAlignment * kPacketAlignment);
    streamData_.clearUntil(excess);
    updateConnectionDataPointers(excess);
    if (!droppedForSlowReader_)
      CRVNLog(this,
              format("WARNING: A reader of the mirror stream is too slow; dropping its oldest %llu bytes",
                     static_cast<unsigned long long>(excess)));
    droppedForSlowReader_ = true;
  }
  streamData_.appendData(data);
}

std::optional<Data> CRVNHLSClientContext::availableDataForConnection(const CRVNHTTPConnection& connection,
                                                                     uint64_t maxLength) {
  std::lock_guard lock(storeMutex_);
  const auto found = connectionDataPointers_.find(connection.sequenceID());
  const uint64_t position = found != connectionDataPointers_.end() ? found->second
                            : shouldResetForEachConnection()       ? 0
                                                                   : getMaximumDataPointer();
  const uint64_t length = streamData_.length();
  if (length <= position || maxLength == 0) return std::nullopt;
  Data data = streamData_.subdataWithRange(position, maxLength);
  connectionDataPointers_[connection.sequenceID()] = position + data.size();
  if (position + data.size() >= length) droppedForSlowReader_ = false;
  return data;
}

void CRVNHLSClientContext::close() {
  std::shared_ptr<CRVNHLSStreamReader> reader;
  {
    std::lock_guard lock(stateMutex_);
    if (closed_) return;
    closed_ = true;
    playlist_.reset();
    reader = std::move(streamReader_);
  }
  if (reader) reader->stopReading();
  std::vector<std::shared_ptr<CRVNHTTPConnection>> connections;
  {
    std::lock_guard lock(storeMutex_);
    for (const auto& weak : connections_)
      if (auto connection = weak.lock()) connections.push_back(std::move(connection));
    streamData_.clear();
    connectionDataPointers_.clear();
  }
  for (const auto& connection : connections) connection->stop();
  // The pending requests live on the queue: answer them there.
  std::weak_ptr<CRVNHLSClientContext> weak = weak_from_this();
  if (weak.expired()) return;  // destruction: nothing can be pending on a live queue task
  queue_->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto requests = std::move(self->pendingRequests_);
    self->pendingRequests_.clear();
    for (auto& request : requests)
      request.handler(std::nullopt, CRVNHLSClientError{
                                        CRVNHLSClientError::kDomain, CRVNHLSClientError::kContextClosed, {}});
  });
}

}  // namespace crvn
