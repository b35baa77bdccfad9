#include "platform/http/HTTPConnection.h"

#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <charconv>
#include <ctime>
#include <optional>

#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HTTPByteRanges.h"
#include "platform/http/HTTPFileResponse.h"
#include "platform/http/HTTPRequestParser.h"
#include "platform/net/UrlEncoding.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string httpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  char text[40];
  snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7], utc.tm_mday,
           kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string hex(uint64_t value) {
  char text[20];
  const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  return std::string(text, end);
}

std::optional<uint64_t> decimal(const std::string& text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The path without a trailing empty component ("/a/b/" becomes "/a/b").
std::filesystem::path withoutTrailingSlash(std::filesystem::path path) {
  path = path.lexically_normal();
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  return path;
}

// Whether the path is too long, or has a name too long, for any file to
// have it; a peer's long path is refused so without asking the file system.
bool namesNoFile(std::string_view path) {
  if (path.size() >= PATH_MAX) return true;
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end - start > NAME_MAX) return true;
    start = end + 1;
  }
  return false;
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto rootIt = root.begin();
  for (auto it = path.begin(); rootIt != root.end(); ++it, ++rootIt) {
    if (it == path.end() || *it != *rootIt) return false;
  }
  return true;
}

}  // namespace

struct HTTPConnection::Impl {
  explicit Impl(asio::io_context& context) : socket(context) {}
  tcp::socket socket;
  beast::flat_buffer buffer;
  std::unique_ptr<HTTPRequestParser::Parser> parser;
  bool reading = false;
  bool headStarted = false;  // bytes of the request being read have arrived
  bool servedRequest = false;
  Cancelable readDeadline;  // fires at readDeadlineTimerAt, by readDeadlineAt
  TimePoint readDeadlineAt{};
  TimePoint readDeadlineTimerAt{};
  bool readClosed = false;  // the peer shut its sending direction
  bool dead = false;
  std::optional<HTTPRequestHead> pendingRequest;
  int pendingError = 0;
};

struct HTTPConnection::Exchange {
  std::shared_ptr<HTTPResponse> response;  // null for an error answer
  bool head = false;
  bool headersHeld = false;
  bool waiting = false;
  bool writing = false;
  bool finishing = false;
  bool chunkedBody = false;
  bool closeAfter = false;
  bool errorWaiting = false;  // an error answer waits its turn
  std::optional<uint64_t> declaredLength;
  uint64_t bodySent = 0;
  std::vector<HTTPByteRanges::Range> ranges;
  size_t rangeIndex = 0;
  uint64_t rangeRemaining = 0;
  uint64_t contentLength = 0;
  bool multipart = false;
  std::string boundary;
  std::string pendingPrefix;

  std::string partHeader(const HTTPByteRanges::Range& range) const {
    return "\r\n--" + boundary + "\r\nContent-Range: bytes " + std::to_string(range.first) + "-" +
           std::to_string(range.last) + "/" + std::to_string(contentLength) + "\r\n\r\n";
  }
  std::string closingBoundary() const { return "\r\n--" + boundary + "--\r\n"; }
};

HTTPConnection::HTTPConnection(HTTPConfig config)
    : config_(std::move(config)),
      impl_(std::make_unique<Impl>(config_.queue->ioContext())),
      remoteAddress_(config_.remoteAddress),
      remotePort_(config_.remotePort),
      activitySince_(currentClock()->now().count()) {}

void HTTPConnection::noteActivity(bool busy) {
  busy_ = busy;
  activitySince_ = currentClock()->now().count();
}

HTTPConnection::~HTTPConnection() = default;

DispatchQueue& HTTPConnection::queue() const { return *config_.queue; }
std::shared_ptr<DispatchQueue> HTTPConnection::queuePtr() const { return config_.queue; }

void HTTPConnection::log(const std::string& message) const {
  if (auto server = config_.server.lock()) server->log(message);
}

void HTTPConnection::startWithSocket(int fd) {
  boost::system::error_code ec;
  impl_->socket.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    die();
    return;
  }
  // The thread is this connection's: what it logs, it logs for the peer.
  PeerLogScope::setThreadPeer(remoteAddress_);
  impl_->socket.set_option(tcp::no_delay(true), ec);
  // Reaps the connections of peers that vanished without closing.
  impl_->socket.set_option(asio::socket_base::keep_alive(true), ec);
  const int idle = 30, interval = 10, count = 3;
  ::setsockopt(impl_->socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(impl_->socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(impl_->socket.native_handle(), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  readRequest();
}

// Posted work holds the connection weakly: a queue that has stopped keeps
// what was posted to it, and must not keep its connection alive with it.
void HTTPConnection::stop() {
  config_.queue->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->die();
  });
}

void HTTPConnection::readRequest() {
  if (impl_->dead || impl_->reading || impl_->readClosed || impl_->pendingRequest || impl_->pendingError)
    return;
  if (impl_->buffer.size() == 0)
    awaitRequest();
  else
    readRequestHead();
}

// Waits for the first byte of the next request, under the idle time-out.
void HTTPConnection::awaitRequest() {
  impl_->reading = true;
  impl_->headStarted = false;
  armReadDeadline();
  impl_->socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
    auto& impl = *self->impl_;
    impl.reading = false;
    if (impl.dead) return;
    if (ec) {
      self->die();
      return;
    }
    self->readRequestHead();
  });
}

// The idle time-out while waiting for a request; the head time-out once one
// began. A timer that fires by the new deadline is kept (it waits out the
// rest when it fires early), so that a busy connection does not schedule a
// timer with each request.
void HTTPConnection::armReadDeadline() {
  const Duration limit =
      impl_->headStarted || !impl_->servedRequest ? kRequestHeadTimeout : kKeepAliveTimeout;
  impl_->readDeadlineAt = currentClock()->now() + limit;
  if (impl_->readDeadline && impl_->readDeadlineTimerAt <= impl_->readDeadlineAt) return;
  scheduleReadDeadline(limit);
}

void HTTPConnection::scheduleReadDeadline(Duration delay) {
  impl_->readDeadline.cancel();
  impl_->readDeadlineTimerAt = impl_->readDeadlineAt;
  impl_->readDeadline = config_.queue->after(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->readDeadlinePassed();
  });
}

void HTTPConnection::readDeadlinePassed() {
  impl_->readDeadline = {};
  if (impl_->dead || !impl_->reading) return;
  if (const Duration left = impl_->readDeadlineAt - currentClock()->now(); left > Duration::zero()) {
    scheduleReadDeadline(left);
    return;
  }
  if (exchange_) {
    // A response is under way: the connection is not idle.
    armReadDeadline();
    return;
  }
  log(std::string(impl_->headStarted ? "Closing a connection whose request head did not arrive in time: "
                                     : "Closing an idle connection: ") +
      remoteAddress_);
  die();
}

void HTTPConnection::readRequestHead() {
  impl_->headStarted = true;
  armReadDeadline();
  impl_->parser = std::make_unique<HTTPRequestParser::Parser>();
  HTTPRequestParser::configure(*impl_->parser);
  impl_->reading = true;
  http::async_read(
      impl_->socket, impl_->buffer, *impl_->parser,
      [self = shared_from_this()](beast::error_code ec, size_t) {
        auto& impl = *self->impl_;
        impl.reading = false;
        if (impl.dead) return;
        if (ec == http::error::end_of_stream) {
          // A half-closed client still receives what it asked for.
          impl.readClosed = true;
          if (!self->exchange_) self->die();
          return;
        }
        if (ec == http::error::partial_message ||
            (ec && ec.category() != http::make_error_code(http::error::end_of_stream).category())) {
          self->die();  // a socket error, or the peer left in the middle of a request
          return;
        }
        if (ec) {
          self->log("Bad request from " + self->remoteAddress_ + ": " + ec.message());
          const int status = HTTPRequestParser::statusForError(
              ec, std::string_view(static_cast<const char*>(impl.buffer.data().data()), impl.buffer.size()));
          if (self->exchange_)
            impl.pendingError = status;
          else
            self->sendError(status, true);
          return;
        }
        HTTPRequestHead request = HTTPRequestParser::headOf(*impl.parser);
        impl.parser.reset();
        impl.servedRequest = true;
        if (self->exchange_) {
          impl.pendingRequest = std::move(request);
          return;
        }
        self->handleRequest(std::move(request));
        self->readRequest();
      });
}

void HTTPConnection::handleRequest(HTTPRequestHead request) {
  noteActivity(true);
  PeerLogScope::setThreadPeer(remoteAddress_);  // the peer may have become the television played to
  request_ = std::move(request);
  if (request_.version != 10 && request_.version != 11) {
    sendError(505, true);
    return;
  }
  if (request_.method != "GET" && request_.method != "HEAD") {
    sendError(405, !request_.keepAlive);
    return;
  }
  auto response = httpResponseForMethod(request_.method, request_.uri);
  if (!response) {
    sendError(404, !request_.keepAlive);
    return;
  }
  beginResponse(std::move(response));
}

std::shared_ptr<HTTPResponse> HTTPConnection::httpResponseForMethod(const std::string&,
                                                                    const std::string& uri) {
  return fileResponseForURI(uri);
}

void HTTPConnection::preprocessResponse(HTTPMessage&, HTTPResponse&) {}

void HTTPConnection::sendError(int status, bool close) {
  const auto due = errorAnswerTime();
  if (!due) return;
  // The exchange stands while the answer waits: the next request waits behind it.
  exchange_ = std::make_unique<Exchange>();
  exchange_->closeAfter = close;
  if (*due <= currentClock()->now()) {
    writeError(status, close);
    return;
  }
  exchange_->errorWaiting = true;
  // At the time the miss was given, however far the clock moved since.
  config_.queue->at(*due, [weak = weak_from_this(), status, close] {
    auto self = weak.lock();
    if (!self || self->impl_->dead || !self->exchange_ || !self->exchange_->errorWaiting) return;
    self->exchange_->errorWaiting = false;
    self->writeError(status, close);
  });
}

void HTTPConnection::writeError(int status, bool close) {
  HTTPMessage message(status);
  message.setHeader("Content-Length", "0");
  if (status == 405) message.setHeader("Allow", "GET, HEAD");
  if (close) message.setHeader("Connection", "close");
  message.setHeader("Date", httpDate());
  std::string head = message.serialized();
  didWriteResponseHead(head);
  write(std::move(head), {}, {}, &HTTPConnection::completeResponse);
}

std::optional<TimePoint> HTTPConnection::errorAnswerTime() {
  auto server = config_.server.lock();
  if (!server || config_.thisComputer) return currentClock()->now();
  if (const auto due = server->spendMiss(remoteAddress_)) return due;
  didWithholdAnswer();
  boost::system::error_code ec;
  const int fd = impl_->socket.release(ec);
  if (!ec) server->holdMissing(fd, remoteAddress_);
  die();
  return std::nullopt;
}

void HTTPConnection::beginResponse(std::shared_ptr<HTTPResponse> response) {
  exchange_ = std::make_unique<Exchange>();
  exchange_->response = std::move(response);
  exchange_->head = request_.method == "HEAD";
  if (exchange_->response->delayResponeHeaders()) {
    exchange_->headersHeld = true;
    return;
  }
  sendHeaders();
}

void HTTPConnection::sendHeaders() {
  auto& exchange = *exchange_;
  auto& response = *exchange.response;
  if (auto raw = response.rawResponseHead()) {
    exchange.closeAfter = true;
    didWriteResponseHead(*raw);
    write(std::move(*raw), {}, {}, exchange.head ? &HTTPConnection::completeResponse : &HTTPConnection::pump);
    return;
  }
  const uint64_t length = response.contentLength();
  const bool chunked = response.isChunked();
  HTTPMessage message(response.status());
  bool unsatisfiable = false;

  if (message.status() == 200 && !chunked && length != HTTPResponse::kUnknownLength) {
    const auto rangeHeader = request_.header("Range");
    if (rangeHeader && !ignoresRangeRequest(request_.uri)) {
      const auto parsed = HTTPByteRanges::parse(*rangeHeader, length);
      if (parsed.outcome() == HTTPByteRanges::Outcome::Satisfiable) {
        exchange.ranges = parsed.ranges();
        exchange.contentLength = length;
        message.setStatus(206);
        if (exchange.ranges.size() == 1) {
          const auto& range = exchange.ranges.front();
          message.setHeader("Content-Length", std::to_string(range.length()));
          message.setHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                 std::to_string(range.last) + "/" + std::to_string(length));
        } else {
          exchange.multipart = true;
          exchange.boundary = boost::uuids::to_string(boost::uuids::random_generator()());
          std::transform(exchange.boundary.begin(), exchange.boundary.end(), exchange.boundary.begin(),
                         ::toupper);
          message.setHeader("Content-Type", "multipart/byteranges; boundary=" + exchange.boundary);
          if (sendsContentLength(response)) {
            uint64_t total = exchange.closingBoundary().size();
            for (const auto& range : exchange.ranges)
              total += exchange.partHeader(range).size() + range.length();
            message.setHeader("Content-Length", std::to_string(total));
          }
        }
      } else if (parsed.outcome() == HTTPByteRanges::Outcome::Unsatisfiable) {
        unsatisfiable = true;
        message.setStatus(416);
        message.setHeader("Content-Range", "bytes */" + std::to_string(length));
        message.setHeader("Content-Length", "0");
      }
    }
  }
  if (message.status() == 200) {
    if (chunked) {
      message.setHeader("Transfer-Encoding", "chunked");
    } else {
      if (addsAllowOriginHeader(response)) message.setHeader("Access-Control-Allow-Origin", "*");
      if (sendsContentLength(response) && length != HTTPResponse::kUnknownLength)
        message.setHeader("Content-Length", std::to_string(length));
    }
  }
  preprocessResponse(message, response);
  message.setHeader("Date", httpDate());
  for (auto& [name, value] : response.httpHeaders()) message.setHeader(name, value);
  // A request that asked to close (or an HTTP/1.0 one without keep-alive)
  // hears that the connection closes after its answer, whatever the head says.
  if (!request_.keepAlive) message.setHeader("Connection", "close");

  const bool hasBody = !exchange.head && !unsatisfiable;
  exchange.chunkedBody = hasBody && message.status() == 200 && chunked;
  if (!exchange.chunkedBody) {
    if (const auto declared = message.header("Content-Length")) exchange.declaredLength = decimal(*declared);
  }
  exchange.closeAfter = !request_.keepAlive || (hasBody && !exchange.chunkedBody && !exchange.declaredLength);

  const std::string head = message.serialized();
  didWriteResponseHead(head);
  write(head, {}, {}, hasBody ? &HTTPConnection::pump : &HTTPConnection::completeResponse);
}

void HTTPConnection::pump() {
  if (!exchange_ || impl_->dead || exchange_->writing || exchange_->finishing || !exchange_->response) return;
  auto& exchange = *exchange_;
  auto& response = *exchange.response;

  if (!exchange.ranges.empty()) {
    if (exchange.rangeRemaining == 0) {
      if (exchange.rangeIndex >= exchange.ranges.size()) {
        finishResponse();
        return;
      }
      const auto& range = exchange.ranges[exchange.rangeIndex++];
      response.setOffset(range.first);
      exchange.rangeRemaining = range.length();
      if (exchange.multipart) exchange.pendingPrefix = exchange.partHeader(range);
    }
    auto data = response.readDataOfLength(std::min(exchange.rangeRemaining, kMaxReadLength));
    if (!data || data->empty()) {
      if (response.isDone()) {
        exchange.closeAfter = true;  // the body ended before the range did
        finishResponse();
      } else {
        exchange.waiting = true;
      }
      return;
    }
    if (data->size() > exchange.rangeRemaining) data->resize(exchange.rangeRemaining);
    exchange.rangeRemaining -= data->size();
    write(std::move(exchange.pendingPrefix), std::move(*data), {}, &HTTPConnection::pump);
    return;
  }

  if (exchange.declaredLength && exchange.bodySent >= *exchange.declaredLength) {
    finishResponse();
    return;
  }
  if (response.isDone()) {
    finishResponse();
    return;
  }
  uint64_t ask = kMaxReadLength;
  if (exchange.declaredLength) ask = std::min(ask, *exchange.declaredLength - exchange.bodySent);
  auto data = response.readDataOfLength(ask);
  if (!data || data->empty()) {
    if (response.isDone())
      finishResponse();
    else
      exchange.waiting = true;
    return;
  }
  if (data->size() > ask) data->resize(ask);
  exchange.bodySent += data->size();
  if (exchange.chunkedBody) {
    std::string prefix = hex(data->size()) + "\r\n";
    write(std::move(prefix), std::move(*data), "\r\n", &HTTPConnection::pump);
  } else {
    write({}, std::move(*data), {}, &HTTPConnection::pump);
  }
}

void HTTPConnection::finishResponse() {
  auto& exchange = *exchange_;
  if (exchange.finishing) return;
  exchange.finishing = true;
  if (exchange.declaredLength && !exchange.multipart && exchange.ranges.empty() &&
      exchange.bodySent != *exchange.declaredLength)
    exchange.closeAfter = true;
  if (exchange.multipart)
    write({}, {}, exchange.closingBoundary(), &HTTPConnection::completeResponse);
  else if (exchange.chunkedBody)
    write("0\r\n\r\n", {}, {}, &HTTPConnection::completeResponse);
  else
    completeResponse();
}

void HTTPConnection::completeResponse() {
  if (!exchange_ || impl_->dead) return;
  const bool close = exchange_->closeAfter || impl_->readClosed;
  exchange_.reset();
  noteActivity(false);
  if (impl_->reading) armReadDeadline();  // the idle time counts from the end of the response
  if (close) {
    boost::system::error_code ignored;
    impl_->socket.shutdown(tcp::socket::shutdown_send, ignored);
    die();
    return;
  }
  takeNextRequest();
}

void HTTPConnection::takeNextRequest() {
  if (impl_->dead || exchange_) return;
  if (impl_->pendingError) {
    sendError(impl_->pendingError, true);
    return;
  }
  if (impl_->pendingRequest) {
    auto request = std::move(*impl_->pendingRequest);
    impl_->pendingRequest.reset();
    handleRequest(std::move(request));
  }
  readRequest();
}

void HTTPConnection::write(std::string prefix, Data body, std::string suffix,
                           void (HTTPConnection::*next)()) {
  struct Pieces {
    std::string prefix;
    Data body;
    std::string suffix;
  };
  auto pieces = std::make_shared<Pieces>(Pieces{std::move(prefix), std::move(body), std::move(suffix)});
  const std::array<asio::const_buffer, 3> buffers{asio::buffer(pieces->prefix), asio::buffer(pieces->body),
                                                  asio::buffer(pieces->suffix)};
  exchange_->writing = true;
  asio::async_write(impl_->socket, buffers,
                    [self = shared_from_this(), pieces, next](boost::system::error_code ec, size_t written) {
                      if (self->exchange_) self->exchange_->writing = false;
                      if (written) {
                        self->noteActivity(true);
                        self->didWritePartialDataOfLength(written);
                      }
                      if (self->impl_->dead) return;
                      if (ec) {
                        self->die();
                        return;
                      }
                      (self.get()->*next)();
                    });
}

void HTTPConnection::responseHasAvailableData(const HTTPResponse* response) {
  config_.queue->async([weak = weak_from_this(), response] {
    if (auto self = weak.lock()) self->handleAvailableData(response);
  });
}

void HTTPConnection::handleAvailableData(const HTTPResponse* response) {
  if (impl_->dead) return;
  if (!exchange_ || exchange_->response.get() != response) {
    log("Ignoring a data-available call from a response that is not the current one");
    return;
  }
  if (exchange_->headersHeld) {
    exchange_->headersHeld = false;
    sendHeaders();
    return;
  }
  if (exchange_->waiting) {
    exchange_->waiting = false;
    pump();
  }
}

void HTTPConnection::die() {
  if (impl_->dead) return;
  impl_->dead = true;
  impl_->readDeadline.cancel();
  auto self = shared_from_this();
  boost::system::error_code ignored;
  impl_->socket.close(ignored);
  if (exchange_ && exchange_->response) exchange_->response->connectionDidClose();
  exchange_.reset();
  if (auto server = config_.server.lock()) server->connectionDidDie(this);
  config_.queue->shutdown();
}

std::shared_ptr<HTTPResponse> HTTPConnection::fileResponseForURI(const std::string& uri) {
  auto server = config_.server.lock();
  if (!server) return nullptr;
  const std::filesystem::path root = server->documentRoot();
  log("Documentroot: " + root.string());
  const auto resolved = resolveFileURI(root, uri, [this](const std::string& message) { log(message); });
  if (!resolved || !mayServeFile(*resolved)) return nullptr;
  return HTTPFileResponse::open(*resolved);
}

std::optional<std::filesystem::path> HTTPConnection::resolveFileURI(
    const std::filesystem::path& root, const std::string& uri,
    const std::function<void(const std::string&)>& log) {
  namespace fs = std::filesystem;
  if (root.empty() || !root.is_absolute()) return std::nullopt;
  const auto decoded = percentDecode(pathOfRequestTarget(uri));
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  // Without "..", no name of the path goes in its normal form below.
  if (decoded->find("..") == std::string::npos && namesNoFile(*decoded)) return std::nullopt;
  std::error_code ec;
  const fs::path canonicalRoot = withoutTrailingSlash(fs::canonical(root, ec));
  if (ec) return std::nullopt;
  const fs::path requested =
      (withoutTrailingSlash(root) / fs::path(*decoded).relative_path()).lexically_normal();
  if (!isWithin(requested, withoutTrailingSlash(root))) {
    log("Refusing a path outside the document root: " + clippedForLog(uri));
    return std::nullopt;
  }
  fs::path resolved = fs::canonical(requested, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(resolved, ec)) {
    fs::path index;
    for (const char* name : {"index.html", "index.htm"}) {
      auto candidate = fs::canonical(resolved / name, ec);
      if (!ec && fs::is_regular_file(candidate, ec)) {
        index = candidate;
        break;
      }
    }
    if (index.empty()) return std::nullopt;
    resolved = index;
  }
  if (!isWithin(resolved, canonicalRoot)) {
    log("Refusing a path outside the document root: " + clippedForLog(uri));
    return std::nullopt;
  }
  if (!fs::is_regular_file(resolved, ec)) return std::nullopt;
  return resolved;
}

}  // namespace crvn
