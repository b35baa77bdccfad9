#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"

namespace crvn {

class SerialQueue;

// A TLS client connection (TLS 1.2 or newer) whose work and callbacks all run
// on one serial queue. The peer's certificate is not verified: it is meant for
// peers that present device certificates no public root signs. Every call
// must be made on the queue; no callback runs after close().
class TlsClientConnection : public std::enable_shared_from_this<TlsClientConnection> {
 public:
  struct Callbacks {
    std::function<void()> onOpen;                           // connected and handshaken
    std::function<void(const uint8_t*, size_t)> onData;     // bytes received
    std::function<void()> onEnd;                            // the peer closed the connection
    std::function<void(const std::string&)> onError;        // connect, handshake, I/O failure or time-out
  };

  static std::shared_ptr<TlsClientConnection> create(std::shared_ptr<SerialQueue> queue, Callbacks callbacks);
  ~TlsClientConnection();

  // Connects to a numeric address; the connect and the handshake together
  // must finish within the time-out, measured on the current clock.
  void open(const std::string& host, uint16_t port, Duration timeout);
  // Queues bytes; writes go out whole and in order. A peer that stops reading
  // fails the connection: when the queue would pass kMaxQueuedBytes, or when
  // one write has not gone out within kWriteTimeout (a full queue reports the
  // failure before write() returns).
  void write(std::string bytes);
  // Bytes queued and not yet taken by the socket.
  size_t queuedBytes() const { return queuedBytes_; }
  // Once every queued write has gone out, ends the sending side and closes
  // when the peer closes too (at most kShutdownGrace later); no callback runs
  // after this call.
  void closeAfterWrites();
  void close();
  bool isOpen() const { return state_ == State::Open; }

  static constexpr Duration kShutdownGrace = std::chrono::seconds(2);
  static constexpr size_t kMaxQueuedBytes = 1 << 20;
  static constexpr Duration kWriteTimeout = std::chrono::seconds(10);

 private:
  enum class State { Idle, Opening, Open, Draining, ShuttingDown, Closed };
  TlsClientConnection(std::shared_ptr<SerialQueue> queue, Callbacks callbacks);
  void readNext();
  void writeNext();
  void fail(const std::string& what);
  void closeSocket();
  void beginShutdown();

  struct Impl;
  std::shared_ptr<SerialQueue> queue_;
  Callbacks callbacks_;
  std::unique_ptr<Impl> impl_;
  State state_ = State::Idle;
  std::deque<std::string> pending_;
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  Cancelable timeout_;
  Cancelable writeTimeout_;
};

}  // namespace crvn
