#include "corvanetvsdk/streaming/CRVNHTTPRouteTable.h"

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNRefusalLog.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/streaming/CRVNCMAFResponse.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNLiveStreamAccess.h"
#include "corvanetvsdk/streaming/CRVNPingResponse.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "corvanetvsdk/streaming/CRVNStreamRoutes.h"
#include "platform/http/HTTPDataResponse.h"
#include "platform/http/HTTPFileResponse.h"
#include "platform/net/RelaySockets.h"
#include "platform/net/UrlEncoding.h"
#include "platform/paths/Resources.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

std::string withoutQuery(const std::string& uri) { return std::string(pathOfRequestTarget(uri)); }

// The last component of the URI's path ("/hls/abc/" gives "abc").
std::string lastPathComponent(const std::string& uri) {
  std::string path = withoutQuery(uri);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.substr(path.rfind('/') + 1);
}

// Whether the peer may be answered: every route (the live screen, the HLS
// streams, relayed remote ones too, so that no stranger has this computer
// fetch for it, the files played, the ping and the program's resources)
// answers only the current device and this computer itself, and never a
// request that this program's proxy relays for another peer. Another's
// request is a miss, within the budget of its misses.
bool mayRequest(const CRVNHTTPConnection& connection) {
  if (RelaySockets::isRelaySocketEnd(connection.remoteAddress(), connection.remotePort())) return false;
  return CRVNLiveStreamAccess::mayRequest(connection.remoteAddress(),
                                          CRVNStreamHost::current()->currentDeviceAddressesIfAny(),
                                          &listIPv4Addresses);
}

// Why the live screen stream is not served for the URI, or null when it is:
// only to a URI that carries the current mirroring's token (a stopped
// mirroring's token is retired at its stop, and a new mirroring gets a new
// one), and only while a mirroring runs.
const char* screenStreamRefusal(const std::string& uri) {
  if (!CRVNStreamToken::isCarriedBy(uri, CRVNStreamToken::screenToken())) return "not the mirroring's URL";
  CorvaneTVDelegate* delegate = CRVNStreamHost::current()->delegate();
  if (delegate && delegate->respondsTo(CorvaneTVDelegateMember::isIdle) && delegate->isIdle())
    return "no mirroring runs";
  return nullptr;
}

std::shared_ptr<HTTPResponse> dataResponse(std::optional<Data> data) {
  return data ? std::make_shared<HTTPDataResponse>(std::move(*data)) : nullptr;
}

}  // namespace

std::shared_ptr<HTTPResponse> CRVNHTTPRouteTable::responseForRequest(CRVNHTTPConnection& connection,
                                                                     const std::string& method,
                                                                     const std::string& uri) {
  if (!mayRequest(connection)) {
    static CRVNRefusalLog refusals;
    if (auto line = refusals.refused(format("Refusing %s to %s: not the current device",
                                            clippedForLog(uri).c_str(), connection.remoteAddress().c_str())))
      CRVNLog(&connection, *line);
    return nullptr;
  }
  connection.willAnswerRequest();
  connection.setPath(uri);
  connection.fileFallback_ = false;
  auto routes = CRVNStreamRoutes::current();
  auto self = std::static_pointer_cast<CRVNHTTPConnection>(connection.shared_from_this());
  const bool resetUnlessHead = method != "HEAD";

  // The file played is served whatever its name, though it may begin as a
  // route below does ("mirror-holiday.mp4", "spiegel.mp4", "ping.mp4").
  if (auto server = connection.httpServer(); server && server->requestsRegisteredFile(uri))
    return fileFallback(connection, method, uri, false);
  if (startsWith(uri, "/hls/"))
    return routes->hlsClientResponse(lastPathComponent(uri), connection, resetUnlessHead);
  if (startsWith(uri, "/hls_native/"))
    return routes->hlsWrapperResponse(lastPathComponent(uri), connection, true);
  if (startsWith(uri, "/hlswrapper/")) return routes->ccHLSProxyResponse(uri, connection, false);
  if (startsWith(uri, "/thinstream")) {
    connection.contentType_ = "video/MP2T";
    const std::string path = withoutQuery(uri);
    return dataResponse(routes->thinstreamSegment(path.substr(path.rfind('/') + 1)));
  }
  if (startsWith(uri, "/mirror")) return mirrorResponse(connection, uri, resetUnlessHead);
  if (startsWith(uri, "/ping")) return std::make_shared<CRVNPingResponse>(self, false);
  if (startsWith(uri, "/spiegel")) {
    if (const char* refusal = screenStreamRefusal(uri)) {
      static CRVNRefusalLog refusals;
      if (auto line = refusals.refused(
              format("Refusing the screen stream to %s: %s", connection.remoteAddress().c_str(), refusal)))
        CRVNLog(&connection, *line);
      return nullptr;
    }
    return CRVNCMAFResponse::initForConnection(self, uri.find("chunked") != std::string::npos, uri);
  }
  if (startsWith(uri, "/dash_streaming")) {
    connection.contentType_ = "application/dash+xml";
    return dataResponse(routes->dashManifest());
  }
  if (startsWith(uri, "/corvane_streaming")) {
    connection.contentType_ = "application/vnd.apple.mpegurl";
    return dataResponse(routes->liveHLSPlaylist());
  }
  return fileFallback(connection, method, uri, true);
}

std::shared_ptr<HTTPResponse> CRVNHTTPRouteTable::mirrorResponse(CRVNHTTPConnection& connection,
                                                                 const std::string& uri, bool reset) {
  CorvaneTVDelegate* delegate = CRVNStreamHost::current()->delegate();
  if (delegate && delegate->respondsTo(CorvaneTVDelegateMember::willRespondWithResponse)) {
    if (delegate->willRespondWithResponse(uri)) {
      if (auto response = delegate->responseForPath(uri, &connection, reset)) return response;
    }
    connection.fileFallback_ = true;
    return connection.fileResponseForURI(uri);
  }
  return CRVNStreamRoutes::current()->screenClientResponse(lastPathComponent(uri), connection, reset);
}

std::shared_ptr<HTTPResponse> CRVNHTTPRouteTable::fileFallback(CRVNHTTPConnection& connection,
                                                               const std::string& method,
                                                               const std::string& uri, bool bundleRoutes) {
  connection.fileFallback_ = true;
  auto host = CRVNStreamHost::current();
  const auto device = host->rendererDeviceWithHost(connection.remoteAddress());
  const CRVNStreamDevice* devicePtr = device ? &*device : nullptr;
  const std::string alias = device ? device->alias : std::string();
  // The capability tables map a file's extension: the query (the token) is no part of it.
  const std::string mappedPath = host->mappedPath(withoutQuery(uri), devicePtr);
  const std::string self = connection.description();
  // The request's path is cut in the lines below, and its query, which may
  // carry a secret, left out; the lines after the first repeat a long path
  // only by its beginning.
  const std::string loggedURI = clippedForLog(withoutQuery(uri));
  const std::string repeatedURI = repeatedForLog(withoutQuery(uri));
  // A stranger's lines are made only while its budget lasts.
  CRVNLog(&connection, [&] {
    return format("\n%s : \n%s %s\nRequest from: %s:%d\nRenderer %s)", self.c_str(), method.c_str(),
                  loggedURI.c_str(), connection.remoteAddress().c_str(), int(connection.remotePort()),
                  device ? device->description.c_str() : "(null)");
  });
  if (mappedPath != withoutQuery(uri))
    CRVNLog(&connection, [&] {
      return format("%s : mapped path: %s", self.c_str(), repeatedForLog(withoutQuery(mappedPath)).c_str());
    });

  connection.setPath(uri);
  connection.method_ = method;

  const std::string mimeType = CRVNCommon::GetMIMETypeForFileAtPath(mappedPath);
  const std::string featuresForPath = host->dlnaExtensionsForFileAtPath(mappedPath, alias);
  connection.contentType_ = host->mappedContentType(mimeType, devicePtr);
  const std::string featuresForMappedType = connection.contentType_ == mimeType
                                                ? featuresForPath
                                                : host->dlnaExtensionsForContentType(connection.contentType_);
  connection.contentFeatures_ = featuresForMappedType;
  CRVNLog(&connection, [&] {
    return format(
        "%s : mimeType: %s, contentFeaturesForPath: %s, mappedContentType: %s, "
        "contentFeaturesForMappedContentType: %s",
        self.c_str(), mimeType.c_str(), featuresForPath.c_str(), connection.contentType_.c_str(),
        featuresForMappedType.c_str());
  });

  if (device && device->isWorkaroundEnabled("ToshibaSpecificContentFeatures")) {
    if (connection.contentType_ == "video/mp4")
      connection.contentFeatures_ = "DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000";
    else if (connection.contentType_ == "audio/mp4")
      connection.contentFeatures_ =
          "DLNA.ORG_PN=AAC_ISO_320;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000";
  } else {
    std::string type, features;
    if (host->getContentType(type, features, connection.contentType_, devicePtr) && !type.empty() &&
        !features.empty()) {
      connection.contentType_ = type;
      connection.contentFeatures_ = features;
    }
  }
  CRVNLog(&connection, [&] {
    return format("%s : %s %s (AsyncSocket %p)", self.c_str(), method.c_str(), repeatedURI.c_str(),
                  static_cast<const void*>(&connection));
  });

  if (bundleRoutes && (startsWith(uri, "/bundle") || startsWith(uri, "/_bundle"))) return bundleResponse(uri);

  CorvaneTVDelegate* delegate = host->delegate();
  if (delegate && delegate->respondsTo(CorvaneTVDelegateMember::willRespondWithResponse) &&
      delegate->willRespondWithResponse(uri)) {
    if (auto response = delegate->responseForPath(uri, &connection, false)) return response;
  }
  return connection.fileResponseForURI(uri);
}

std::shared_ptr<HTTPResponse> CRVNHTTPRouteTable::bundleResponse(const std::string& uri) {
  const auto name = percentDecode(lastPathComponent(uri));
  if (!name || name->empty() || *name == "." || *name == ".." ||
      name->find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return nullptr;
  const auto resource = paths::resourcePath(*name);
  if (!resource) return nullptr;
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(*resource, ec);
  const auto folder = std::filesystem::canonical(paths::resourceDirectory(), ec);
  if (ec || canonical.parent_path() != folder) return nullptr;
  return HTTPFileResponse::open(canonical);
}

}  // namespace crvn
