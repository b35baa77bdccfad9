#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/http/HTTPMessage.h"
#include "platform/http/HTTPRequestHead.h"
#include "platform/http/HTTPResponse.h"
#include "platform/http/HTTPServer.h"

namespace crvn {

class DispatchQueue;

// One accepted TCP connection. Everything it does (parsing requests, asking
// for a response, pulling the response's bytes and writing them) runs on its
// own serial queue, so a response's pull may block it. Only GET and HEAD are
// served; single and multiple byte ranges are honoured on bodies of known
// length. Subclasses choose the response and shape the header block.
class HTTPConnection : public std::enable_shared_from_this<HTTPConnection> {
 public:
  // At most this many bytes are asked of a response at once.
  static constexpr uint64_t kMaxReadLength = 524288;
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxBodyBytes = 64 * 1024;
  // A request head must arrive whole within this time of its first byte (and
  // the first request of a new connection within this time of the accept).
  static constexpr Duration kRequestHeadTimeout = std::chrono::seconds(10);
  // A keep-alive connection that waits this long for its next request closes.
  static constexpr Duration kKeepAliveTimeout = std::chrono::seconds(60);

  explicit HTTPConnection(HTTPConfig config);
  virtual ~HTTPConnection();
  HTTPConnection(const HTTPConnection&) = delete;
  HTTPConnection& operator=(const HTTPConnection&) = delete;

  // A response that answered nothing tells its connection that bytes are
  // ready; from any thread. A call from a response that is not the current
  // one is ignored.
  void responseHasAvailableData(const HTTPResponse* response);
  // Closes the connection (from any thread; runs on its queue).
  void stop();

  DispatchQueue& queue() const;
  std::shared_ptr<DispatchQueue> queuePtr() const;
  std::shared_ptr<HTTPServer> server() const { return config_.server.lock(); }
  // The peer's address and port, as accepted.
  const std::string& remoteAddress() const { return remoteAddress_; }
  uint16_t remotePort() const { return remotePort_; }
  // The request being answered; read on the connection's queue only.
  const HTTPRequestHead& request() const { return request_; }
  // Whether it waits for its peer's next request (any thread), and since
  // when; while a response is under way, the time of its last progress.
  bool isIdle() const { return !busy_.load(); }
  TimePoint activitySince() const { return TimePoint(activitySince_.load()); }

 protected:
  // The response for the request, or null for 404 Not Found.
  virtual std::shared_ptr<HTTPResponse> httpResponseForMethod(const std::string& method,
                                                              const std::string& uri);
  // Last change to the head before "Date" and the response's own headers.
  virtual void preprocessResponse(HTTPMessage& message, HTTPResponse& response);
  // True serves the request as if it had no "Range" header.
  virtual bool ignoresRangeRequest(const std::string& /*uri*/) { return false; }
  // Whether a plain 200 response (not chunked) carries "Access-Control-Allow-Origin: *".
  virtual bool addsAllowOriginHeader(HTTPResponse& /*response*/) { return true; }
  // Whether a 200 response or a multi-range 206 carries "Content-Length" when the length is known.
  virtual bool sendsContentLength(HTTPResponse& /*response*/) { return true; }
  // Every completed socket write, with its length.
  virtual void didWritePartialDataOfLength(size_t /*length*/) {}
  // The finished header block, as written (an error answer's too).
  virtual void didWriteResponseHead(const std::string& /*head*/) {}
  // The request's error answer is withheld: the connection goes to the
  // server's hold, unanswered, and ends.
  virtual void didWithholdAnswer() {}
  // Closes the socket, tells the response and the server; once.
  virtual void die();
  // Whether a resolved file (canonical path, under the document root) may be served.
  virtual bool mayServeFile(const std::filesystem::path& /*canonicalPath*/) { return true; }

  // The server's own file handling: the URI's path, percent-decoded, resolved
  // under the document root; a path that leaves the root (also through a
  // symbolic link) gets nothing; a folder serves its index.html or index.htm.
  std::shared_ptr<HTTPResponse> fileResponseForURI(const std::string& uri);

 public:
  // The regular file (canonical path) that the URI's path names under the
  // root, or none; refusals are logged through `log`.
  static std::optional<std::filesystem::path> resolveFileURI(
      const std::filesystem::path& root, const std::string& uri,
      const std::function<void(const std::string&)>& log);

 protected:
  void log(const std::string& message) const;

 private:
  friend class HTTPServer;
  void startWithSocket(int fd);
  struct Impl;
  struct Exchange;
  void readRequest();
  void awaitRequest();
  void readRequestHead();
  void armReadDeadline();
  void scheduleReadDeadline(Duration delay);
  void readDeadlinePassed();
  void handleRequest(HTTPRequestHead request);
  // Answers with the error status, at once or after the delay the server
  // gives, or not at all.
  void sendError(int status, bool close);
  void writeError(int status, bool close);
  // When the peer may have an error answer, on the current clock; when
  // never, its socket goes to the server's hold and the connection ends.
  std::optional<TimePoint> errorAnswerTime();
  void beginResponse(std::shared_ptr<HTTPResponse> response);
  void sendHeaders();
  void pump();
  void finishResponse();
  void completeResponse();
  // Answers the request that waits, or reads the next one.
  void takeNextRequest();
  void write(std::string prefix, Data body, std::string suffix, void (HTTPConnection::*next)());
  void handleAvailableData(const HTTPResponse* response);

  HTTPConfig config_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<Exchange> exchange_;
  HTTPRequestHead request_;
  const std::string remoteAddress_;
  const uint16_t remotePort_;
  std::atomic<bool> busy_{false};
  std::atomic<int64_t> activitySince_;
  void noteActivity(bool busy);
};

}  // namespace crvn
