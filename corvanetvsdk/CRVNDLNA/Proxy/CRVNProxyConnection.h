#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyBufferPool.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyDataChunk.h"
#include "platform/dispatch/Clock.h"
#include "platform/http/HTTPConnection.h"
#include "platform/net/HttpClient.h"

namespace crvn {

class CRVNProxyContext;
class CRVNProxyService;

// One television connection of the streaming proxy. It answers a request
// for "/proxy/<token>" by fetching the token's media upstream and relaying
// it through a bounded queue of chunks, with a header block a DLNA renderer
// accepts. The connection is its own pull-style response: everything runs on
// the connection's queue; upstream events are posted there, tagged with the
// number of the upstream request so that late events of a cancelled request
// are dropped. Every body byte taken from upstream counts in the service's
// buffer pool until it is written to the television; when the pool or the
// queue is full, the download pauses.
class CRVNProxyConnection final : public HTTPConnection, public HTTPResponse {
 public:
  static constexpr const char* kClassName = "CRVNProxyConnection";
  static constexpr uint64_t kQueueFullBytes = 0x5000000;
  static constexpr uint64_t kResumeBelowBytes = 0x100000;
  static constexpr int kRestarts = 3;
  static constexpr int kMaxRedirects = 5;
  // An upstream answer with a larger header block is not relayed.
  static constexpr size_t kMaxRelayedHeaderBytes = 16 * 1024;
  // Sent before a Shoutcast body: an empty ID3v2.3 tag.
  static constexpr uint8_t kDummyID3Header[] = {'I',  'D',  '3',  0x03, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x01, 0x00};
  // Periods of the stall timer without a completed write while a write is
  // pending, after which the television counts as gone.
  static constexpr int kWriteTimeoutPeriods = 15;
  static constexpr Duration kRequestHeaderTimeout = seconds(1.0);
  static constexpr Duration kFirstTimerFiring = seconds(5.0);
  static constexpr Duration kTimerPeriod = seconds(2.0);
  static constexpr Duration kUpstreamConnectTimeout = seconds(10.0);
  // A media body may take hours; stalls are the stall timer's business.
  static constexpr Duration kUpstreamTransferLimit = std::chrono::hours(24);

  CRVNProxyConnection(HTTPConfig config, std::weak_ptr<CRVNProxyService> service,
                      const std::shared_ptr<CRVNProxyBufferPool>& pool);
  ~CRVNProxyConnection() override;

  // Arms the request-header time-out and the stall timer.
  void open();
  // Closes the connection with that reason; from any thread.
  void close(std::string reason);
  // Closes it when the television's address is that host; from any thread.
  void closeIfFromHost(const std::string& host);

  std::string proxyURL() const;
  void setProxyURL(std::string url);
  // The request URL of the television's current request.
  std::string reqURL() const;
  std::string requestingHost() const { return remoteAddress(); }
  // Whether a request of the connection was relayed (refused ones are not logged).
  bool acceptedRequest() const { return acceptedRequest_; }
  std::weak_ptr<CRVNProxyService> proxyService() const { return service_; }
  // "[CRVNProxyConnection %p] (pos=%qu)".
  std::string description() const;

  // The real URL for a request path: only "/proxy/<token>" of a live
  // context whose URL is http or https on a host other than loopback.
  std::optional<std::string> URLFromProxyPath(const std::string& uri);
  // Parses a "Range" value into the file position and range end.
  void parseRange(const std::string& value);
  uint64_t filePosition() const { return filePosition_; }
  uint64_t rangeTo() const { return rangeTo_; }

  // HTTPResponse: the relayed answer.
  uint64_t contentLength() override { return kUnknownLength; }
  uint64_t offset() override { return 0; }
  void setOffset(uint64_t) override {}
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override;
  bool delayResponeHeaders() override;
  int status() override { return responseStatus_; }
  Headers httpHeaders() override { return responseHeaders_; }
  // The upstream's ICY header, for a television that asked for ICY metadata.
  std::optional<std::string> rawResponseHead() override;

 protected:
  std::shared_ptr<HTTPResponse> httpResponseForMethod(const std::string& method,
                                                      const std::string& uri) override;
  void didWritePartialDataOfLength(size_t length) override;
  void didWriteResponseHead(const std::string& head) override;
  void die() override;

 private:
  void resetForRequest();
  void openConnectionWithRequest(HttpRequest request);
  void cancelUpstream();
  void upstreamDidReceiveResponse(uint64_t generation, int status, const Headers& headers,
                                  const std::string& statusLine);
  void upstreamDidReceiveData(uint64_t generation, Data data);
  void upstreamDidComplete(uint64_t generation, const HttpStreamResult& result);
  bool followRedirect(const std::string& location);
  void takeBodyStart(int status, const Headers& headers);
  bool acceptResumedAnswer(int status, const Headers& headers);
  void buildResponseHeader(int status, const Headers& upstreamHeaders);
  void giveBack(uint64_t bytes);
  void enqueueDataChunk(CRVNProxyDataChunk chunk, bool startSending);
  void sendResponseWithCode(int code);
  void markToClose(std::string reason);
  void kick();
  bool restartConnection();
  void resumeExternalConnection();
  void setRange(HttpRequest& request) const;
  void scheduleTimer(Duration delay);
  void timerFired();

  const std::weak_ptr<CRVNProxyService> service_;
  mutable std::mutex urlMutex_;  // proxyURL_ and reqURL_ are read from other threads
  std::string proxyURL_;
  std::string reqURL_;

  std::shared_ptr<CRVNProxyContext> context_;
  // Shared with the upstream transfer, which takes from it on its own thread.
  const std::shared_ptr<CRVNProxyBufferPool::Account> buffer_;
  HttpStreamHandle urlConnection_;
  uint64_t generation_ = 0;
  std::optional<HttpRequest> urlRequest_;
  HttpRequest effectiveURLRequest_;
  std::deque<CRVNProxyDataChunk> dataChunks_;
  int retryCounter_ = 0;
  int redirects_ = 0;
  int noTransferCounter_ = 0;
  uint64_t bytesReceived_ = 0;
  uint64_t totalBytesSent_ = 0;
  uint64_t bytesCurrentlyEnqueued_ = 0;
  uint64_t sentBytesCounter_ = 0;
  uint64_t receivedBytesCounter_ = 0;
  std::atomic<uint64_t> filePosition_{0};
  uint64_t rangeTo_ = 0;
  uint64_t skipBytes_ = 0;       // bytes of a resumed answer before the file position
  uint64_t writeInFlight_ = 0;   // body bytes handed to the socket, not yet written
  size_t headBytesPending_ = 0;  // header bytes of the next completed write
  int responseStatus_ = 200;
  Headers responseHeaders_;
  std::optional<std::string> icyHeader_;  // the upstream answered "ICY 200 OK"
  std::string httpMethod_;
  bool shoutcast_ = false;
  bool requestSeen_ = false;
  std::atomic<bool> acceptedRequest_{false};
  bool pullPending_ = false;  // the socket side waits for a header or bytes
  bool responseSent_ = false;
  bool useIcyProtocol_ = false;
  bool localConnectionStalledWarningShown_ = false;
  bool internetConnectionStalledWarningShown_ = false;
  bool shouldCloseConnection_ = false;
  bool didFinishLoading_ = false;
  bool closed_ = false;
  std::string closureReason_;
  uint64_t timerGeneration_ = 0;
};

}  // namespace crvn
