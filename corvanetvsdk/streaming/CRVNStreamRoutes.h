#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/http/HTTPResponse.h"

namespace crvn {

class CRVNHTTPConnection;

// The responses of the routes whose streams other parts of the streaming
// server make (HLS client and wrapper, segment store, live transport stream).
// Each part installs its own; a route without one answers 404. The parts
// that need nothing from outside this library are the defaults.
class CRVNStreamRoutes {
 public:
  virtual ~CRVNStreamRoutes() = default;

  static std::shared_ptr<CRVNStreamRoutes> current();
  static void install(std::shared_ptr<CRVNStreamRoutes> routes);

  // "/hls/<context id>": the remote HLS stream of that HLS client context as
  // one transport stream; 404 when there is no such context.
  virtual std::shared_ptr<HTTPResponse> hlsClientResponse(const std::string& contextID,
                                                          CRVNHTTPConnection& connection, bool reset);
  // "/hls_native/<context id>": that context's filtered playlist; 404 when
  // there is no such context or it has no playlist.
  virtual std::shared_ptr<HTTPResponse> hlsWrapperResponse(const std::string& contextID,
                                                           CRVNHTTPConnection& connection, bool reset);
  // "/hlswrapper/...": the whole URI is the encoded URL. By default the HLS
  // wrapper's own response, which answers 404 for a URI it did not issue.
  virtual std::shared_ptr<HTTPResponse> ccHLSProxyResponse(const std::string& uri,
                                                           CRVNHTTPConnection& connection, bool reset);
  // "/mirror/<context id>" and "/mirror/ws/<context id>": the live transport
  // stream of that HLS client context; 404 when there is no such context.
  virtual std::shared_ptr<HTTPResponse> screenClientResponse(const std::string& contextID,
                                                             CRVNHTTPConnection& connection, bool reset);
  // "/thinstream/<key>": the segment store's segment of that key.
  virtual std::optional<Data> thinstreamSegment(const std::string& key);
  // "/dash_streaming": the fixed DASH manifest.
  virtual std::optional<Data> dashManifest();
  // "/corvane_streaming": the live HLS playlist of the segment store.
  virtual std::optional<Data> liveHLSPlaylist();
};

}  // namespace crvn
