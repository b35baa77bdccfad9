#pragma once

#include <cstdint>
#include <string>

namespace crvn {

// Values the program leaves to its operator, kept in one place. Each is a
// user default; a service whose address is empty is off and sends nothing.
class CRVNSettings {
 public:
  // "https://host[:port]" of the log-collection service ("/log.php").
  static constexpr const char* kLogUploadBaseURLKey = "CRVNLogUploadBaseURL";
  // "https://host[:port]" of the event-log service ("/logstring").
  static constexpr const char* kEventLogBaseURLKey = "CRVNEventLogBaseURL";
  // A PEM file trusted besides the system's certificate store.
  static constexpr const char* kTrustedCAFileKey = "CRVNTrustedCAFile";

  static constexpr const char* kBundleIdentifier = "com.corvanetv.CorvaneTV";
  static constexpr const char* kSDKVersion = "not defined";

  static std::string logUploadBaseURL();
  static std::string eventLogBaseURL();
  static std::string trustedCAFile();

  // --- Google Cast receiver -------------------------------------------------
  // The id (eight hexadecimal digits) of the receiver application launched on
  // a Cast receiver, and the Cast namespace that application shares for its
  // status messages ("APP_UPDATE").
  static constexpr const char* kCastReceiverAppIDKey = "CRVNCastReceiverAppID";
  static constexpr const char* kCastReceiverAppIDDefault = "5C3F1A7E";
  static constexpr const char* kCastAppStatusNamespaceKey = "CRVNCastAppStatusNamespace";
  static constexpr const char* kCastAppStatusNamespaceDefault = "urn:x-cast:com.corvanetv.appstatus";

  static std::string castReceiverAppID();
  static std::string castAppStatusNamespace();
  // --- end Google Cast receiver ---------------------------------------------

  // --- CMAF frame mask ------------------------------------------------------
  // Every byte of a framed CMAF fragment on "/spiegel" is XOR-ed with this
  // byte; the receiver applications undo it with the same value.
  static constexpr uint8_t CMAFFrameMask = 0x5A;
  // --- end CMAF frame mask --------------------------------------------------

  // --- Audio-driver list ----------------------------------------------------
  // "https://host[:port]" of the file host that serves "/audiodrivers.json";
  // empty (the default): nothing is downloaded and the bundled list serves.
  static constexpr const char* kAudioDriverListHostKey = "CRVNAudioDriverListHost";
  // "https://host[:port]" of the site whose "/download-audio-driver/" page is
  // the default driver page; empty (the default): no page.
  static constexpr const char* kAudioDriverSupportHostKey = "CRVNAudioDriverSupportHost";

  static std::string audioDriverListHost();
  static std::string audioDriverSupportHost();
  // --- end Audio-driver list ------------------------------------------------

  // --- Device web service ----------------------------------------------------
  // Host name of the product's device web service (plain HTTP on port 8042);
  // empty (the default): no web-method call sends anything.
  static constexpr const char* kWebServiceHostKey = "CRVNWebServiceHost";

  static std::string webServiceHost();
  // --- end Device web service ------------------------------------------------

  // --- Renderer capabilities download ---------------------------------------
  // "https://host[:port]" of the file host that serves "/capabilities.plist";
  // empty (the default): nothing is downloaded, and the cached, the bundled
  // or the built-in document serves.
  static constexpr const char* kCapabilitiesHostKey = "CRVNCapabilitiesHost";

  static std::string capabilitiesHost();
  // --- end Renderer capabilities download -----------------------------------

  // --- Relay service ---------------------------------------------------------
  // "host[:port]" of the relay service's secure websocket (port 443 when not
  // given); empty (the default): the relay is off and nothing is sent. The
  // server's certificate is verified against the system's store and the
  // trusted CA file.
  static constexpr const char* kRelayServiceHostKey = "CRVNRelayServiceHost";

  static std::string relayServiceHost();
  // --- end Relay service -----------------------------------------------------

  // --- Samsung receiver application -----------------------------------------
  // "https://host[:port]" of the file host that serves
  // "/samsungNativeAppSupportList_MAC_v2.json"; empty (the default): no list
  // is fetched and no Samsung television is driven through the application.
  static constexpr const char* kSamsungSupportListHostKey = "CRVNSamsungSupportListHost";
  // "https://host[:port]" of the native-connect service that tells a
  // launched receiver application where our websocket server is ("/write");
  // empty (the default): our address is published nowhere.
  static constexpr const char* kNativeConnectHostKey = "CRVNNativeConnectHost";

  static std::string samsungSupportListHost();
  static std::string nativeConnectHost();
  // --- end Samsung receiver application -------------------------------------

  // --- LG receiver application ----------------------------------------------
  // "https://host[:port]" of the file host that serves
  // "/lgNativeAppSupportList_MAC.json", the webOS versions the receiver
  // application runs on; empty (the default): no list is fetched.
  static constexpr const char* kLGSupportListHostKey = "CRVNLGSupportListHost";

  static std::string lgSupportListHost();
  // --- end LG receiver application ------------------------------------------

  // --- Application services -------------------------------------------------
  // "https://host[:port]/path" that receives usage events; empty: none is sent.
  static constexpr const char* kAnalyticsEndpointKey = "CRVNAnalyticsEndpoint";
  // The analytics property the events are filed under.
  static constexpr const char* kAnalyticsPropertyIDKey = "CRVNAnalyticsPropertyID";
  static constexpr const char* kAnalyticsPropertyIDDefault = "UA-00000000-1";
  // The update feed (an appcast), "https://..."; empty: no update check.
  static constexpr const char* kUpdateFeedURLKey = "CRVNUpdateFeedURL";
  // "https://host[:port]" of the file host that serves "/bulletin.json"; empty
  // (the default): no bulletin is fetched.
  static constexpr const char* kBulletinHostKey = "CRVNBulletinHost";

  static std::string analyticsEndpoint();
  static std::string analyticsPropertyID();
  static std::string updateFeedURL();
  static std::string bulletinHost();
  // --- end Application services ---------------------------------------------
};

}  // namespace crvn
