#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"

typedef struct ssl_st SSL;

namespace crvn {

class SerialQueue;

// A websocket client over TLS ("wss://host[:port][/path]") whose socket work
// and callbacks all run on one serial queue. With verifyPeer the server's
// certificate chain must lead to the system's store or to the given CA file,
// and must name the host (a DNS name or an IP address). sendText() and
// close() may be called from any thread; no callback runs after close().
class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
 public:
  struct Options {
    bool verifyPeer = true;
    std::string caFile;  // a PEM file trusted besides the system's store
    Duration openTimeout = std::chrono::seconds(10);
    size_t maxMessageSize = size_t(1) << 20;     // a larger received message fails the connection
    size_t maxBufferedBytes = size_t(8) << 20;   // sendText() refuses what would exceed it
    // A message whose write has not completed by then fails the connection:
    // the server has stopped reading.
    Duration writeTimeout = std::chrono::seconds(30);
    // The SHA-256 fingerprint (lower-case hex) of the certificate the server
    // showed before; a server with another certificate fails the open. For
    // peers whose self-signed certificates no authority vouches for.
    std::string pinnedCertificate{};
  };
  struct Callbacks {
    std::function<void()> onOpen;
    std::function<void(std::string)> onText;
    // The connection ended: the close code and reason the server sent (1006
    // and the error when it did not), and whether it closed cleanly.
    std::function<void(uint16_t code, const std::string& reason, bool wasClean)> onClose;
    // The server certificate's SHA-256 fingerprint, before onOpen.
    std::function<void(const std::string& fingerprint)> onCertificate{};
  };

  // The SHA-256 fingerprint (lower-case hex) of the peer's certificate; empty when none.
  static std::string certificateFingerprint(SSL* ssl);

  static std::shared_ptr<WebSocketClient> create(std::shared_ptr<SerialQueue> queue, Callbacks callbacks,
                                                 Options options);
  ~WebSocketClient();

  // Connects once; a failure ends in onClose.
  void open(const std::string& url);
  // Queues one text message; false (dropped) when the connection is not open
  // or the buffer would exceed its bound.
  bool sendText(std::string text);
  void close();

  bool isOpen() const { return open_.load(); }
  // Bytes handed to sendText() that have not been written yet.
  size_t bufferedBytes() const { return buffered_.load(); }

 private:
  WebSocketClient(std::shared_ptr<SerialQueue> queue, Callbacks callbacks, Options options);
  void start(const std::string& url);
  void connected();
  void readNext();
  void writeNext();
  void finish(uint16_t code, const std::string& reason, bool wasClean);
  void closeNow();

  enum class State { Idle, Opening, Open, Closed };
  struct Impl;
  std::shared_ptr<SerialQueue> queue_;
  Callbacks callbacks_;
  const Options options_;
  std::unique_ptr<Impl> impl_;
  State state_ = State::Idle;  // on the queue
  std::atomic<bool> open_{false};
  std::atomic<size_t> buffered_{0};
  std::deque<std::string> pending_;
  bool writing_ = false;
  uint64_t writes_ = 0;  // writes started, on the queue
  Cancelable timeout_;
  Cancelable writeTimeout_;
};

}  // namespace crvn
