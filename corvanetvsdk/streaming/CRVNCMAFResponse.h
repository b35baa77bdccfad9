#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPResponse.h"

namespace crvn {

// "/spiegel": pulls one CMAF fragment at a time from the host delegate, frames
// it (CMAFFragmentFrame) and hands it out masked with CMAFFrameMask. Without
// chunked mode it ends after the first frame; in chunked mode it pulls frame
// after frame until the connection closes. A pull that waits while the engine
// is idle ends the response, so no connection waits for ever. When the host
// delegate serves a live stream (it answers startNewCMAFStream), the stream
// has one consumer: the response that pulls last wins, and an earlier one
// ends after the frame it is sending. An empty fragment means the stream ended.
// A response serves the mirroring whose URL it was asked for only: once that
// mirroring's screen token is retired (its stop), it ends after the frame
// under way and pulls nothing more, so it never carries the next mirroring.
class CRVNCMAFResponse : public HTTPResponse, public std::enable_shared_from_this<CRVNCMAFResponse> {
 public:
  static constexpr const char* kClassName = "CRVNCMAFResponse";
  // How often a waiting pull asks the host delegate whether the engine is idle.
  static constexpr Duration kIdleCheckInterval = std::chrono::seconds(1);

  // `target` is the request target, which carries the mirroring's screen token.
  static std::shared_ptr<CRVNCMAFResponse> initForConnection(
      const std::shared_ptr<HTTPConnection>& connection, bool chunked, std::string target);
  // Ends the live stream when its URL's mirroring has stopped (the screen
  // token it carries is no longer the current one). Any thread.
  static void endStreamsOfRetiredURLs();
  ~CRVNCMAFResponse() override;

  uint64_t contentLength() override { return kUnknownLength; }
  uint64_t offset() override { return 0; }
  void setOffset(uint64_t) override {}
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override { return doneFlag_.load(); }
  bool isChunked() override { return false; }
  void connectionDidClose() override;

  // The bytes with every one XOR-ed with CMAFFrameMask (masked in place when moved in).
  static Data DataToXOR(Data data);

  bool chunked() const { return chunked_; }
  int64_t totalSendData() const { return totalSendData_.load(); }
  std::string contextID;

 private:
  CRVNCMAFResponse(const std::shared_ptr<HTTPConnection>& connection, bool chunked, std::string target);
  void frameCompletion(Data fragment, int64_t startCTS, int64_t duration, int64_t sequenceNumber,
                       int64_t flags);
  void checkIdle();
  // Makes this response the stream's consumer; the previous one ends.
  void becomeTheConsumer();
  // Ends after the frame under way, if any; its pull is never answered now.
  void endEarly(const char* why);
  // Whether the target carries the current screen token.
  bool isUnderCurrentURL() const;

  const bool chunked_;
  const std::string target_;
  std::atomic<bool> doneFlag_{false};
  std::atomic<int64_t> totalSendData_{0};

  std::mutex mutex_;
  std::weak_ptr<HTTPConnection> connection_;
  std::optional<Data> availableData_;  // masked bytes of the current frame
  size_t availableOffset_ = 0;         // how many of them were handed out
  bool awaitingFragment_ = false;
  bool pulled_ = false;     // made its first pull
  bool endsEarly_ = false;  // a newer response consumes the stream, or the URL's mirroring stopped
  RepeatingTimer idleCheck_;
};

}  // namespace crvn
