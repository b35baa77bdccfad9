#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"

namespace crvn {

class SerialQueue;

// A plain TCP client connection whose work and callbacks all run on one
// serial queue. Every call must be made on the queue; no callback runs after
// close().
class TcpClientConnection : public std::enable_shared_from_this<TcpClientConnection> {
 public:
  struct Callbacks {
    std::function<void()> onOpen;                        // connected
    std::function<void(const uint8_t*, size_t)> onData;  // bytes received
    std::function<void()> onEnd;                         // the peer closed the connection
    std::function<void(const std::string&)> onError;     // connect or I/O failure, or a time-out
  };

  static std::shared_ptr<TcpClientConnection> create(std::shared_ptr<SerialQueue> queue, Callbacks callbacks);
  ~TcpClientConnection();
  TcpClientConnection(const TcpClientConnection&) = delete;
  TcpClientConnection& operator=(const TcpClientConnection&) = delete;

  // Connects to a numeric address within the time-out (current clock).
  void open(const std::string& host, uint16_t port, Duration timeout);
  // Queues bytes; writes go out whole and in order. A write that has not
  // gone out within `timeout` of its start fails the connection.
  void write(std::string bytes, Duration timeout);
  void close();
  bool isOpen() const { return state_ == State::Open; }
  bool isOpening() const { return state_ == State::Opening; }
  size_t pendingWrites() const { return pending_.size(); }

 private:
  enum class State { Idle, Opening, Open, Closed };
  struct Pending {
    std::string bytes;
    Duration timeout;
  };
  TcpClientConnection(std::shared_ptr<SerialQueue> queue, Callbacks callbacks);
  void readNext();
  void writeNext();
  void fail(const std::string& what);
  void closeSocket();

  struct Impl;
  std::shared_ptr<SerialQueue> queue_;
  Callbacks callbacks_;
  std::unique_ptr<Impl> impl_;
  State state_ = State::Idle;
  std::deque<Pending> pending_;
  bool writing_ = false;
  Cancelable timeout_;
};

}  // namespace crvn
