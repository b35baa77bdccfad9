#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Members carry default initializers so that designated initializers may name
// any subset of them.
struct HttpRequest {
  std::string method = "GET";  // GET, HEAD, POST, PUT or another token
  std::string url{};           // http or https only; anything else fails without I/O
  // Sent with the exact spelling given ("Content-length"); a header given here
  // replaces the one the transport would add itself.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};  // raw bytes
  Duration connectTimeout = std::chrono::seconds(10);
  Duration timeout = std::chrono::seconds(30);  // whole transfer
  size_t maxResponseBytes = 16 * 1024 * 1024;   // larger answers fail ("response too large")
  std::string
      caFile{};  // extra trust for https (a PEM file); empty = system store. Verification is always on.
  bool followRedirects = false;  // when on, at most 5, http/https only
  // Fetched for a peer on the network: a connection to a loopback or
  // unspecified address (the address actually connected to, after name
  // resolution) is refused, and the socket is entered in RelaySockets for as
  // long as it is open, so that this computer's own servers can tell it from
  // a local user.
  bool onBehalfOfPeer = false;
};

// What kind of transport failure ended a request, for callers that react
// differently to a time-out or a lost connection.
enum class HttpErrorKind {
  None,
  TimedOut,
  CouldNotConnect,  // no route, refused, or the name did not resolve
  ConnectionLost,   // the connection broke while sending or receiving
  TooLarge,
  Other,
};

struct HttpResponse {
  int status = 0;                                            // 0 when no answer arrived
  std::vector<std::pair<std::string, std::string>> headers;  // as received, of the final answer
  std::string body;
  std::string error;  // transport error text; empty when an answer arrived
  HttpErrorKind errorKind = HttpErrorKind::None;

  bool transportOk() const { return error.empty(); }
  bool ok() const { return transportOk() && status >= 200 && status < 300; }
  // The first header of that name, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

// How a streamed request ended; given exactly once.
struct HttpStreamResult {
  int status = 0;  // of the last answer whose header block arrived; 0 when none did
  std::vector<std::pair<std::string, std::string>> headers;  // of that answer
  std::string error;  // transport error text; empty when the transfer ended normally or was stopped
  HttpErrorKind errorKind = HttpErrorKind::None;
  bool stopped = false;  // a callback answered false
  bool cancelled = false;

  bool transportOk() const { return error.empty() && !cancelled; }
  std::optional<std::string> header(std::string_view name) const;
};

// A request whose answer is handed over as it arrives. Each callback runs on
// the transfer's own thread, never the caller's; a callback that answers
// false ends the transfer at once (nothing more is read). The request's
// `timeout` bounds the whole transfer, `maxResponseBytes` and
// `followRedirects` are not used (every answer, a redirect included, ends
// the transfer after its body).
struct HttpStreamRequest {
  HttpRequest request{};
  // A Shoutcast server's "ICY 200 OK" status line is read as a 200 answer
  // (otherwise such an answer fails as HTTP/0.9).
  bool acceptIcy = false;
  // The status line of the answer that onHeaders gets, without its line end,
  // just before onHeaders.
  std::function<void(std::string_view line)> onStatusLine{};
  // Asked with the size of the next body bytes before onBody gets them;
  // false pauses the transfer (nothing more is read from the socket) until
  // HttpStreamHandle::resume(), and the same bytes are offered again then.
  std::function<bool(size_t bytes)> admitBody{};
  // The header block of the answer (interim 1xx answers are skipped).
  std::function<bool(int status, const std::vector<std::pair<std::string, std::string>>& headers)>
      onHeaders{};
  std::function<bool(std::string_view bytes)> onBody{};
  // Called exactly once, after the last other callback.
  std::function<void(HttpStreamResult)> onComplete{};
};

// The handle of a streamed request. cancel() ends the transfer promptly from
// any thread (onComplete then reports cancelled, unless the transfer had
// ended already); dropping the handle does not cancel.
class HttpStreamHandle {
 public:
  HttpStreamHandle() = default;
  struct State;
  explicit HttpStreamHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void cancel() const;
  // Continues a transfer that admitBody paused; from any thread. A resume
  // before the pause takes effect makes the transfer offer the bytes again.
  void resume() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<State> state_;
};

// HTTP/1.1 requests over libcurl. Transfers never use a proxy. On a transport
// error the response holds only the error text.
class HttpClient {
 public:
  // Blocking, on the caller's thread.
  static HttpResponse perform(const HttpRequest& request);
  // Runs the request off the caller's thread and calls the completion exactly
  // once on a background thread (never the caller's, never the main queue).
  static void performAsync(HttpRequest request, std::function<void(HttpResponse)> completion);
  // Later asynchronous requests run on threads started from then on; the
  // current ones end after the request in hand. A thread keeps the network
  // namespace it was started in: tests that move into another call this.
  static void renewWorkersForTesting();
  // Starts a streamed request on a background thread.
  static HttpStreamHandle stream(HttpStreamRequest request);
};

// Workers of their own for one kind of request: at most maxThreads of those
// requests run at once, and they neither wait behind nor hold up the shared
// workers of HttpClient::performAsync. renewWorkersForTesting renews them too.
class HttpWorkers {
 public:
  // Made once and kept for the life of the process (the workers may outlive
  // static teardown).
  static HttpWorkers& create(size_t maxThreads);
  HttpWorkers(const HttpWorkers&) = delete;
  HttpWorkers& operator=(const HttpWorkers&) = delete;
  // As HttpClient::performAsync, on these workers.
  void performAsync(HttpRequest request, std::function<void(HttpResponse)> completion);

 private:
  explicit HttpWorkers(size_t maxThreads);
  class Pool;
  Pool* const pool_;
};

}  // namespace crvn
