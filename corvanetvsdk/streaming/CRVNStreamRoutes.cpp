#include "corvanetvsdk/streaming/CRVNStreamRoutes.h"

#include <mutex>

#include "corvanetvsdk/streaming/CRVNCCHLSProxyResponse.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHLSClientResponse.h"
#include "corvanetvsdk/streaming/CRVNHLSHandler.h"
#include "corvanetvsdk/streaming/CRVNHLSWrapperResponse.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "corvanetvsdk/streaming/CRVNScreenClientResponse.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/text/Format.h"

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

std::shared_ptr<HTTPResponse> CRVNStreamRoutes::hlsClientResponse(const std::string& contextID,
                                                                  CRVNHTTPConnection& connection, bool reset) {
  auto self = std::static_pointer_cast<CRVNHTTPConnection>(connection.shared_from_this());
  return CRVNHLSClientResponse::initWithClientContextID(contextID, self, reset);
}

std::shared_ptr<HTTPResponse> CRVNStreamRoutes::hlsWrapperResponse(const std::string& contextID,
                                                                   CRVNHTTPConnection&, bool) {
  return CRVNHLSWrapperResponse::initWithClientContextID(contextID);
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

std::optional<Data> CRVNStreamRoutes::thinstreamSegment(const std::string& key) {
  auto store = CRVNHLSHandler::defaultHLSHandler();
  auto data = store->streamElementWithKey(key);
  if (!data) {
    CRVNLog(store.get(), "thinstream//: Segment with key " + repeatedForLog(key) +
                             " is no longer available. Sending Resource not found response");
    return std::nullopt;
  }
  CRVNLog(store.get(), "thinstream//: Request data for key " + repeatedForLog(key));
  return data;
}

std::optional<Data> CRVNStreamRoutes::dashManifest() {
  static constexpr std::string_view manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" minBufferTime=\"PT0.500000S\" type=\"dynamic\" "
      "mediaPresentationDuration=\"PT0H12M14.17S\" profiles=\"urn:mpeg:dash:profile:mp2t-simple:2011\">"
      "<Period duration=\"PT0H12M14.17S\">"
      "<AdaptationSet segmentAlignment=\"true\" maxWidth=\"1920\" maxHeight=\"1080\" maxFrameRate=\"30\" "
      "par=\"16:9\">"
      "<Role schemeIdUri=\"urn:mpeg:dash:role:2011\" value=\"main\" />"
      "<SegmentTemplate timescale=\"100\" media=\"thinstream/$Bandwidth$bps/TearsOfSteel_1s_$Number$.m4s\" "
      "startNumber=\"1\" duration=\"200\" initialization=\"thinstream/$Bandwidth$bps/TearsOfSteel_1s__init.mp4\" />"
      "<Representation id=\"1920x1080 1.5Mbps\" mimeType=\"video/mp2t\" codecs=\"avc1.4d401f\" width=\"1920\" "
      "height=\"1080\" frameRate=\"30\" sar=\"16:9\"  bandwidth=\"1528495\" />"
      "</AdaptationSet>"
      "</Period>"
      "</MPD>";
  return Data(manifest.begin(), manifest.end());
}

std::optional<Data> CRVNStreamRoutes::liveHLSPlaylist() {
  const std::string text =
      CRVNHLSHandler::defaultHLSHandler()->livePlaylist(CRVNStreamHost::current()->httpServerURL().value_or(""));
  return Data(text.begin(), text.end());
}

}  // namespace crvn
