#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/streaming/CRVNHLSPlaylist.h"
#include "corvanetvsdk/streaming/DataBuffer.h"
#include "platform/dispatch/SerialQueue.h"

namespace crvn {

class CRVNHTTPConnection;
class CRVNHLSStreamReader;

// An error of the HLS client: its own domain and a code, or a download's
// failure (domain kDownloadDomain, the HTTP status or 0, and the text).
struct CRVNHLSClientError {
  static constexpr const char* kDomain = "com.corvanetv.hlsclient";
  static constexpr const char* kDownloadDomain = "com.corvanetv.hlsclient.download";
  static constexpr int kNoPlaylist = 1;        // no playlist could be opened
  static constexpr int kBeforeLiveWindow = 2;  // the sequence number has left the live window
  static constexpr int kAfterEndList = 3;      // beyond the end of a finished playlist
  static constexpr int kContextClosed = 4;     // the context closed before an answer came
  std::string domain = kDomain;
  int code = 0;
  std::string message;
};

// One stream of the HLS client, registered under a 40-digit id: either a
// remote HLS stream (playlist download, variant choice, live reloads, segment
// look-ups by media sequence number) or the shared store of a live mirror
// stream read by several HTTP connections at once, each at its own position.
// Playlist state lives on the context's own serial queue; the shared store
// has its own lock. Both are bounded.
class CRVNHLSClientContext : public std::enable_shared_from_this<CRVNHLSClientContext> {
 public:
  static constexpr const char* kClassName = "CRVNHLSClientContext";
  // The shared store is trimmed to the slowest reader above this size...
  static constexpr uint64_t kStreamDataTrimBytes = 100'000'000;
  // ...and never holds more than this: a reader that stops reading loses the
  // oldest bytes, in whole 188- and 192-byte packets.
  static constexpr uint64_t kMaxStreamDataBytes = 120'000'000;
  static constexpr uint64_t kPacketAlignment = 9024;  // a multiple of 188 and of 192
  static constexpr Duration kPlaylistRequestTimeout = std::chrono::seconds(5);
  static constexpr double kMinReloadDelaySec = 0.5;
  static constexpr double kMaxReloadDelaySec = 30.0;
  static constexpr double kDefaultReloadDelaySec = 10.0;
  static constexpr double kFirstRetryDelaySec = 1.0;
  static constexpr double kMaxRetryDelaySec = 30.0;
  static constexpr size_t kMaxPendingRequests = 16;
  // Segment downloads of the stream reader stay below this size.
  static constexpr size_t kMaxSegmentBytes = 64 * 1024 * 1024;

  using PlaylistRef = std::shared_ptr<const CRVNHLSPlaylist>;
  using OpenCompletion = std::function<void(std::optional<CRVNHLSClientError>)>;
  using LoadCompletion = std::function<void(PlaylistRef, std::optional<CRVNHLSClientError>)>;
  using SegmentHandler =
      std::function<void(std::optional<CRVNHLSPlaylistItem>, std::optional<CRVNHLSClientError>)>;
  using SegmentURLHandler =
      std::function<void(std::optional<std::string>, std::optional<CRVNHLSClientError>)>;

  static std::shared_ptr<CRVNHLSClientContext> initWithPlaylistURL(std::string playlistURL);
  static std::shared_ptr<CRVNHLSClientContext> initWithPlaylistData(Data playlistData);
  ~CRVNHLSClientContext();
  CRVNHLSClientContext(const CRVNHLSClientContext&) = delete;
  CRVNHLSClientContext& operator=(const CRVNHLSClientContext&) = delete;

  // Opening and the live refresh. Completions run on a background thread.
  void openWithCompletionBlock(OpenCompletion completion);
  void openWithPlaylist(PlaylistRef playlist, OpenCompletion completion);
  void openNativeHLS(OpenCompletion completion);
  void loadPlaylistWithURL(const std::string& url, LoadCompletion completion);
  void reloadStreamPlaylist();
  void schedulePlaylistReloadWithMinimumInitialDelay(bool minimumInitialDelay);
  // The delay before the next reload of `playlist`, in seconds (clamped).
  static double reloadDelayForPlaylist(const CRVNHLSPlaylist& playlist, bool minimumInitialDelay);
  // The variant index chosen for a master playlist of `count` items by the setting value.
  static int64_t variantIndexForSetting(int64_t setting, size_t count);

  std::optional<std::string> currentStreamPlaylistURL() const;
  int64_t currentMediaSequence() const;
  void mediaSegmentWithMediaSequence(int64_t sequence, SegmentHandler handler);
  void mediaSegmentURLWithMediaSequence(int64_t sequence, SegmentURLHandler handler);

  // Accessors.
  std::string contextID() const;
  void setContextID(std::string contextID);
  const std::optional<std::string>& playlistURL() const { return playlistURL_; }
  std::string rendererAlias() const;
  void setRendererAlias(std::string alias);
  PlaylistRef playlist() const;
  void setPlaylist(PlaylistRef playlist);
  PlaylistRef variantPlaylist() const;
  int64_t currentStreamIndex() const;
  bool shouldResetForEachConnection() const;
  void setShouldResetForEachConnection(bool reset);
  std::string httpContentType() const { return "video/vnd.dlna.mpeg-tts"; }
  std::string didlContentType() const;
  std::string protocolInfo() const;
  std::string contentFeatures() const {
    return "DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01300000000000000000000000000000";
  }

  // The reader of a remote stream, made at the first call; none once closed.
  std::shared_ptr<CRVNHLSStreamReader> streamReader();

  // The shared store of a mirror stream.
  void addConnection(const std::shared_ptr<CRVNHTTPConnection>& connection);
  // Forgets the connection and its read position.
  void removeConnection(const CRVNHTTPConnection& connection);
  size_t connectionCount() const;
  void putData(const Data& data);
  std::optional<Data> availableDataForConnection(const CRVNHTTPConnection& connection, uint64_t maxLength);
  uint64_t streamDataLength() const { return streamData_.length(); }

  // Stops the connections and the stream reader, clears the store, drops the playlist and answers
  // every pending segment request; reloads end. Also done at destruction.
  void close();
  bool isClosed() const;

 private:
  CRVNHLSClientContext();
  struct PendingRequest {
    int64_t sequence;
    SegmentHandler handler;
  };
  void runPendingRequests(const CRVNHLSPlaylist& playlist);
  void reloadFailed();
  // Shared-store helpers; the caller holds storeMutex_.
  void cleanUpDataPointers();
  uint64_t getMinimumDataPointer() const;
  uint64_t getMaximumDataPointer() const;
  void updateConnectionDataPointers(uint64_t removed);

  const std::shared_ptr<SerialQueue> queue_;
  std::optional<std::string> playlistURL_;

  mutable std::mutex stateMutex_;
  std::string contextID_;
  std::string rendererAlias_;
  PlaylistRef playlist_;
  PlaylistRef variantPlaylist_;
  int64_t currentStreamIndex_ = -1;
  std::optional<Data> playlistData_;
  std::vector<PendingRequest> pendingRequests_;  // on queue_
  double retryDelaySec_ = 0;                     // on queue_; 0 = no failure in a row
  bool closed_ = false;
  bool shouldResetForEachConnection_ = false;
  std::shared_ptr<CRVNHLSStreamReader> streamReader_;

  mutable std::mutex storeMutex_;
  DataBuffer streamData_;
  std::map<std::string, uint64_t> connectionDataPointers_;
  std::vector<std::weak_ptr<CRVNHTTPConnection>> connections_;
  bool droppedForSlowReader_ = false;
};

}  // namespace crvn
