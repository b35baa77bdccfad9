#pragma once

#include <memory>
#include <string>

#include "platform/http/HTTPResponse.h"

namespace crvn {

class CRVNHTTPConnection;

// The streaming server's routes, tested on the request URI in this order:
// the file played (its request, CRVNHTTPServer::requestsRegisteredFile), then
// "/hls/", "/hls_native/", "/hlswrapper/", "/thinstream", "/mirror", "/ping",
// "/spiegel", "/dash_streaming", "/corvane_streaming", then the file fallback
// (which also serves "/bundle" and "/_bundle"). Plain prefix tests.
class CRVNHTTPRouteTable {
 public:
  static constexpr const char* kClassName = "CRVNHTTPRouteTable";

  // On the connection's queue. Null answers 404.
  static std::shared_ptr<HTTPResponse> responseForRequest(CRVNHTTPConnection& connection,
                                                          const std::string& method, const std::string& uri);

 private:
  static std::shared_ptr<HTTPResponse> mirrorResponse(CRVNHTTPConnection& connection, const std::string& uri,
                                                      bool reset);
  // `bundleRoutes`: "/bundle" and "/_bundle" serve the program's resources.
  static std::shared_ptr<HTTPResponse> fileFallback(CRVNHTTPConnection& connection, const std::string& method,
                                                    const std::string& uri, bool bundleRoutes);
  static std::shared_ptr<HTTPResponse> bundleResponse(const std::string& uri);
};

}  // namespace crvn
