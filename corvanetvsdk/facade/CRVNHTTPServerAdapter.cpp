#include "corvanetvsdk/facade/CRVNHTTPServerAdapter.h"

namespace crvn {

CRVNHTTPServerAdapter::CRVNHTTPServerAdapter(std::shared_ptr<CRVNHTTPServer> server)
    : server_(std::move(server)) {}

bool CRVNHTTPServerAdapter::start(std::error_code& error) { return server_->start(error); }

void CRVNHTTPServerAdapter::stop() { server_->stop(); }

std::optional<std::string> CRVNHTTPServerAdapter::serverURL() const { return server_->serverURL(); }

void CRVNHTTPServerAdapter::setDocumentRoot(const std::string& path) { server_->setDocumentRoot(path); }

std::optional<std::string> CRVNHTTPServerAdapter::URLForLocalPath(const std::string& path) {
  return server_->URLForLocalPath(path);
}

void CRVNHTTPServerAdapter::withdrawFile(const std::string& path) { server_->withdrawFile(path); }

}  // namespace crvn
