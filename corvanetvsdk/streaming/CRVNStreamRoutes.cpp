#include "corvanetvsdk/streaming/CRVNStreamRoutes.h"

#include <mutex>

#include "corvanetvsdk/streaming/CRVNCCHLSProxyResponse.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "corvanetvsdk/streaming/CRVNScreenClientResponse.h"

namespace crvn {

namespace {
std::mutex routesMutex;
std::shared_ptr<CRVNStreamRoutes>& installedRoutes() {
  static std::shared_ptr<CRVNStreamRoutes> routes = std::make_shared<CRVNStreamRoutes>();
  return routes;
}
}  // namespace

std::shared_ptr<CRVNStreamRoutes> CRVNStreamRoutes::current() {
  std::lock_guard lock(routesMutex);
  return installedRoutes();
}

void CRVNStreamRoutes::install(std::shared_ptr<CRVNStreamRoutes> routes) {
  std::lock_guard lock(routesMutex);
  installedRoutes() = routes ? std::move(routes) : std::make_shared<CRVNStreamRoutes>();
}

std::shared_ptr<HTTPResponse> CRVNStreamRoutes::ccHLSProxyResponse(const std::string& uri,
                                                                   CRVNHTTPConnection& connection,
                                                                   bool reset) {
  return CRVNCCHLSProxyResponse::initWithEncodedURL(uri, connection, reset);
}

std::shared_ptr<HTTPResponse> CRVNStreamRoutes::screenClientResponse(const std::string& contextID,
                                                                     CRVNHTTPConnection& connection,
                                                                     bool reset) {
  auto self = std::static_pointer_cast<CRVNHTTPConnection>(connection.shared_from_this());
  return CRVNScreenClientResponse::initWithClientContextID(contextID, self, reset);
}

}  // namespace crvn
