#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace crvn {

class SerialQueue;

// A client connection over a TCP stream whose work and callbacks all run on
// one serial queue. The transport holds the stream and the step, if any, that
// follows the TCP connect (a TLS handshake); opening, time-outs, reading,
// writing and closing are the same for every transport. Every call must be
// made on the queue; no callback runs after close().
template <class Transport>
class StreamClientConnection : public std::enable_shared_from_this<StreamClientConnection<Transport>> {
 public:
  struct Callbacks {
    std::function<void()> onOpen;                        // connected (and handshaken)
    std::function<void(const uint8_t*, size_t)> onData;  // bytes received
    std::function<void()> onEnd;                         // the peer closed the connection
    std::function<void(const std::string&)> onError;     // connect, handshake, I/O failure or time-out
  };

  static std::shared_ptr<StreamClientConnection> create(std::shared_ptr<SerialQueue> queue,
                                                        Callbacks callbacks);
  ~StreamClientConnection();
  StreamClientConnection(const StreamClientConnection&) = delete;
  StreamClientConnection& operator=(const StreamClientConnection&) = delete;

  // Connects to a numeric address; the connect and the transport's opening
  // step together must finish within the time-out, measured on the current
  // clock.
  void open(const std::string& host, uint16_t port, Duration timeout);
  // Queues bytes; writes go out whole and in order. A peer that stops reading
  // fails the connection: when the queue would pass kMaxQueuedBytes, or when
  // one write has not gone out within `timeout` of its start (a full queue
  // reports the failure before write() returns).
  void write(std::string bytes, Duration timeout = kWriteTimeout);
  // Writes queued and not yet taken by the socket, and their bytes.
  size_t pendingWrites() const { return pending_.size(); }
  size_t queuedBytes() const { return queuedBytes_; }
  // Once every queued write has gone out, ends the sending side and closes
  // when the peer closes too (at most kShutdownGrace later); no callback runs
  // after this call but `closed`, once the socket is closed (at once when it is).
  void closeAfterWrites(std::function<void()> closed = nullptr);
  void close();
  // Closes at once and drops what is queued, in the kernel too: the peer is
  // reset, and nothing written before reaches it later, however long it was
  // unreachable. A connection that fails is closed this way.
  void abort();
  bool isOpen() const { return state_ == State::Open; }

  static constexpr Duration kShutdownGrace = std::chrono::seconds(2);
  static constexpr size_t kMaxQueuedBytes = 1 << 20;
  static constexpr Duration kWriteTimeout = std::chrono::seconds(10);

 private:
  enum class State { Idle, Opening, Open, Draining, ShuttingDown, Closed };
  struct Pending {
    std::string bytes;
    Duration timeout;
  };
  StreamClientConnection(std::shared_ptr<SerialQueue> queue, Callbacks callbacks);
  void opened();
  void readNext();
  void writeNext();
  void fail(const std::string& what);
  // With `reset`, unsent and unacknowledged bytes are dropped.
  void closeSocket(bool reset = false);
  void beginShutdown();

  std::shared_ptr<SerialQueue> queue_;
  Callbacks callbacks_;
  std::unique_ptr<Transport> transport_;
  std::array<uint8_t, 4096> readBuffer_{};
  State state_ = State::Idle;
  std::deque<Pending> pending_;
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  std::vector<std::function<void()>> whenClosed_;
  Cancelable timeout_;
  Cancelable writeTimeout_;
};

}  // namespace crvn
