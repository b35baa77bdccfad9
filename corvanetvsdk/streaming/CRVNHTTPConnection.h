#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "platform/http/HTTPConnection.h"

namespace crvn {

class CRVNHTTPServer;

// One television's connection to the streaming server: the route table picks
// the response, and the header rules shape every response head. Each request
// the route table admits is logged as one line with its answer's status. Its
// fields belong to the connection and keep their values across the requests
// of a keep-alive connection.
class CRVNHTTPConnection : public HTTPConnection {
 public:
  static constexpr const char* kClassName = "CRVNHTTPConnection";

  explicit CRVNHTTPConnection(HTTPConfig config);

  // Read by the responses and the HLS client contexts from any thread.
  std::string path() const;
  const std::string& sequenceID() const { return sequenceID_; }
  bool isDead() const { return isDead_.load(); }
  uint64_t bytesSent() const { return bytesSent_.load(); }
  // The file (canonical path) the current request was answered from; empty for any other answer.
  std::filesystem::path servedFile() const;
  // On the connection's queue only.
  const std::string& method() const { return method_; }
  const std::string& contentType() const { return contentType_; }
  const std::string& contentFeatures() const { return contentFeatures_; }

  std::shared_ptr<CRVNHTTPServer> httpServer() const;
  // "<CRVNHTTPConnection: 0x...>", for log lines.
  std::string description() const;
  // The request passed the route table's access check: it is logged as one
  // line once its answer's status is known (method, path without its query,
  // peer and status; no header, no query, which may carry a secret).
  void willAnswerRequest() { answerToLog_ = true; }

 protected:
  std::shared_ptr<HTTPResponse> httpResponseForMethod(const std::string& method,
                                                      const std::string& uri) override;
  void preprocessResponse(HTTPMessage& message, HTTPResponse& response) override;
  bool ignoresRangeRequest(const std::string& uri) override;
  bool addsAllowOriginHeader(HTTPResponse& response) override;
  bool sendsContentLength(HTTPResponse& response) override;
  void didWritePartialDataOfLength(size_t length) override;
  void didWriteResponseHead(const std::string& head) override;
  void didWithholdAnswer() override;
  void die() override;
  bool mayServeFile(const std::filesystem::path& canonicalPath) override;

 private:
  friend class CRVNHTTPRouteTable;
  friend class CRVNHTTPServer;
  void setPath(std::string path);
  void setServedFile(std::filesystem::path file);
  // Logs the admitted request's line with the status ("200 OK").
  void logAnswer(std::string_view status);

  mutable std::mutex pathMutex_;
  std::string path_;
  std::filesystem::path servedFile_;
  std::string method_;
  std::string contentType_;
  std::string contentFeatures_;
  bool fileFallback_ = false;  // the current response came from the file fallback
  bool answerToLog_ = false;   // the current request's line is yet to be logged
  std::atomic<uint64_t> bytesSent_{0};
  const std::string sequenceID_;
  std::atomic<bool> isDead_{false};
};

}  // namespace crvn
