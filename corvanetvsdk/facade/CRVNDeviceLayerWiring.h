#pragma once

#include <filesystem>

namespace crvn {

// Connects the device layer's parts to the SDK core. The program calls
// install() once, after it has set its main queue and before it first uses
// CorvaneTV (the service manager takes its neighbours when it is made):
// - the real HTTP streaming server, the streaming proxy and the Cast
//   controller as the service manager's streaming server, proxy and Cast
//   sender;
// - the UPnP control point, whose media controller lists the renderers it
//   finds in the registry;
// - the renderer registry, made with the control point, and the renderer
//   engine's and the receiver-app websocket server's hosts;
// - the stream host, which answers the server from the core, the registry
//   and the capability database, serving files of the given media folder
//   (empty: a private folder of the device layer);
// - the relay client as the relay finder, its players listed in the
//   registry on the main queue;
// - the host-alert sink to the core's host delegate;
// - the Cast controller's server URL (CorvaneTV::HttpServerURL) and its
//   device membership (the registry's add and remove, on the main queue);
// - the registry's re-check of its refused devices after the capability
//   database has loaded an updated document;
// - the registry's current device for the device records and the logs;
// - the media-filtering registry.
// A second call only logs.
class CRVNDeviceLayerWiring {
 public:
  static constexpr const char* kClassName = "CRVNDeviceLayerWiring";

  static void install(const std::filesystem::path& mediaFolder = {});
  // Tests only: the next install wires the parts again.
  static void resetForTesting();

 private:
  CRVNDeviceLayerWiring() = delete;
};

}  // namespace crvn
