#pragma once

#include <memory>

#include "corvanetvsdk/facade/CRVNStreamingServer.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"

namespace crvn {

// The streaming server the service manager starts: the real CRVNHTTPServer.
// Its document root is the facility's own; which files are actually served
// is the server's decision (the program's media folder and the one file
// registered by URLForLocalPath), whatever the root.
class CRVNHTTPServerAdapter final : public CRVNStreamingServer {
 public:
  explicit CRVNHTTPServerAdapter(std::shared_ptr<CRVNHTTPServer> server);

  bool start(std::error_code& error) override;
  void stop() override;
  std::optional<std::string> serverURL() const override;
  void setDocumentRoot(const std::string& path) override;
  std::optional<std::string> URLForLocalPath(const std::string& path) override;
  void withdrawFile(const std::string& path) override;

 private:
  const std::shared_ptr<CRVNHTTPServer> server_;
};

}  // namespace crvn
