#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"

#include <algorithm>
#include <atomic>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHTTPRouteTable.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/net/UrlEncoding.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

std::string nextSequenceID() {
  static std::atomic<uint64_t> counter{0};
  return std::to_string(++counter);
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// "/mirror/" followed by lower-case letters and digits only: the screen client's path.
bool isScreenClientPath(std::string_view path) {
  constexpr std::string_view kPrefix = "/mirror/";
  if (path.substr(0, kPrefix.size()) != kPrefix) return false;
  path.remove_prefix(kPrefix.size());
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

CRVNHTTPConnection::CRVNHTTPConnection(HTTPConfig config)
    : HTTPConnection(std::move(config)), sequenceID_(nextSequenceID()) {}

std::string CRVNHTTPConnection::path() const {
  std::lock_guard lock(pathMutex_);
  return path_;
}

void CRVNHTTPConnection::setPath(std::string path) {
  std::lock_guard lock(pathMutex_);
  path_ = std::move(path);
}

std::filesystem::path CRVNHTTPConnection::servedFile() const {
  std::lock_guard lock(pathMutex_);
  return servedFile_;
}

void CRVNHTTPConnection::setServedFile(std::filesystem::path file) {
  std::lock_guard lock(pathMutex_);
  servedFile_ = std::move(file);
}

std::shared_ptr<CRVNHTTPServer> CRVNHTTPConnection::httpServer() const {
  return std::dynamic_pointer_cast<CRVNHTTPServer>(server());
}

std::string CRVNHTTPConnection::description() const {
  return format("<%s: %p>", kClassName, static_cast<const void*>(this));
}

std::shared_ptr<HTTPResponse> CRVNHTTPConnection::httpResponseForMethod(const std::string& method,
                                                                        const std::string& uri) {
  setServedFile({});
  answerToLog_ = false;
  // None is answered 404 Not Found, logged once written (didWriteResponseHead).
  return CRVNHTTPRouteTable::responseForRequest(*this, method, uri);
}

void CRVNHTTPConnection::preprocessResponse(HTTPMessage& message, HTTPResponse& response) {
  const std::string currentPath = path();
  // A multi-range answer keeps its multipart type.
  const bool multipart = message.status() == 206 &&
                         message.header("Content-Type").value_or("").rfind("multipart/byteranges", 0) == 0;
  if (!contentType_.empty() && !multipart) message.setHeader("Content-type", contentType_);

  // A file is served as a file, whatever its path holds.
  if (!servedFile().empty() || !isScreenClientPath(currentPath)) {
    const bool chunked = response.isChunked();
    if (!chunked && (startsWith(currentPath, "/hls_native/") || startsWith(currentPath, "/hlswrapper/"))) {
      const uint64_t length = response.contentLength();
      if (message.status() == 200 && length != HTTPResponse::kUnknownLength)
        message.setHeader("Content-Length", std::to_string(length));
    } else {
      if (chunked) message.setHeader("Content-Length", "0");
      if (contentType_ != "image/jpeg") message.setHeader("Accept-Ranges", "bytes");
    }
  }
  message.setHeader("transferMode.dlna.org", "Streaming");
  if (!contentFeatures_.empty()) message.setHeader("contentFeatures.dlna.org", contentFeatures_);
  if (const auto range = message.header("Content-Range"))
    CRVNLog(this, format("%s : range %s", description().c_str(), range->c_str()));
  message.setHeader("Connection", "Keep-Alive");
}

bool CRVNHTTPConnection::ignoresRangeRequest(const std::string& uri) {
  return servedFile().empty() && uri.find("mirror/ws") != std::string::npos;
}

bool CRVNHTTPConnection::addsAllowOriginHeader(HTTPResponse&) { return !fileFallback_; }

bool CRVNHTTPConnection::sendsContentLength(HTTPResponse&) {
  auto host = CRVNStreamHost::current();
  return host->ROKU_SUPPORT() && host->currentRendererType() == 4;
}

void CRVNHTTPConnection::didWritePartialDataOfLength(size_t length) { bytesSent_ += length; }

void CRVNHTTPConnection::didWriteResponseHead(const std::string& head) {
  if (!answerToLog_) return;
  // The status line's code and reason: "HTTP/1.1 206 Partial Content".
  const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  const size_t space = line.find(' ');
  logAnswer(space == std::string_view::npos ? line : line.substr(space + 1));
}

void CRVNHTTPConnection::didWithholdAnswer() {
  if (answerToLog_) logAnswer("no answer (too many requests for what is not here)");
}

void CRVNHTTPConnection::logAnswer(std::string_view status) {
  answerToLog_ = false;
  // A stranger's line is made only while its budget lasts.
  CRVNLog(this, [&] {
    const HTTPRequestHead& head = request();
    return format("%s : %s %s from %s:%d: %s", description().c_str(), clippedForLog(head.method).c_str(),
                  clippedForLog(pathOfRequestTarget(head.uri)).c_str(), remoteAddress().c_str(),
                  int(remotePort()), clippedForLog(status).c_str());
  });
}

void CRVNHTTPConnection::die() {
  isDead_ = true;
  HTTPConnection::die();
}

bool CRVNHTTPConnection::mayServeFile(const std::filesystem::path& canonicalPath) {
  auto server = httpServer();
  return server && server->admitFileRequest(*this, canonicalPath);
}

}  // namespace crvn
