#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"

namespace crvn {

class SerialQueue;

// One peer's connection to a WebSocketServer. The server makes it for an
// accepted socket; its socket work runs on the server's queue, while
// sendText() and close() may be called from any thread. Once the connection
// has ended, both do nothing.
class WebSocketConnection : public std::enable_shared_from_this<WebSocketConnection> {
 public:
  struct Limits {
    size_t maxMessageBytes = 64 * 1024;       // a longer incoming message ends the connection
    size_t maxRequestHeaderBytes = 8 * 1024;  // the opening request's header block
    size_t maxQueuedBytes = 4 * 1024 * 1024;  // unsent outgoing text; beyond it the peer is too slow
    Duration handshakeTimeout = std::chrono::seconds(10);
    Duration closeGrace = std::chrono::seconds(2);  // wait for the peer's close frame at most this long
  };
  // What the connection tells its server, on the server's queue. Exactly one
  // of the ends is reported, and only for a connection that opened.
  struct Events {
    std::function<void(const std::shared_ptr<WebSocketConnection>&, const std::string& request)> opened;
    // The next message is read only once `handled` has been called, so that
    // a peer sending faster than its messages are handled waits in its
    // socket instead of piling up in memory.
    std::function<void(const std::shared_ptr<WebSocketConnection>&, const std::string& text,
                       std::function<void()> handled)>
        text;
    std::function<void(const std::shared_ptr<WebSocketConnection>&, const std::string& error)> failed;
    std::function<void(const std::shared_ptr<WebSocketConnection>&, int code, const std::string& reason,
                       bool clean)>
        closed;
    // Called once whatever happened, also for a connection that never opened.
    std::function<void(const std::shared_ptr<WebSocketConnection>&)> ended;
  };

  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  uint64_t identifier() const { return identifier_; }
  const std::string& peerAddress() const { return peerAddress_; }
  bool isOpen() const { return open_.load(); }

  // Queues one text message. Dropped when the connection is not open; a
  // backlog beyond the limit closes the connection instead.
  void sendText(std::string text);
  // Starts the close handshake with the code and reason; the socket is
  // closed after the peer answers or after the grace time.
  void close(int code = 1000, std::string reason = {});

 private:
  friend class WebSocketServer;
  struct Impl;
  WebSocketConnection(std::shared_ptr<SerialQueue> queue, int fd, std::string peerAddress, Limits limits,
                      Events events);
  // On the queue: reads the opening request, answers it, then reads messages.
  void start();
  // On the queue: closes the socket at once, without a close handshake.
  void abort(const std::string& why);

  void readRequest();
  void accept();
  void readNext();
  void writeNext();
  void beginClose(int code, std::string reason);
  void finish(bool reportFailure, const std::string& error, int code, const std::string& reason, bool clean);

  static std::atomic<uint64_t> nextIdentifier_;
  const uint64_t identifier_;
  const std::string peerAddress_;
  const TimePoint createdAt_;
  const Limits limits_;
  std::shared_ptr<SerialQueue> queue_;
  Events events_;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> open_{false};
  bool ended_ = false;
  bool closing_ = false;
  bool writing_ = false;
  std::deque<std::string> outbox_;
  size_t queuedBytes_ = 0;
  std::string request_;
  Cancelable timer_;
};

}  // namespace crvn
