#pragma once

namespace crvn {

// What the service manager uses of the streaming proxy (CRVNProxyService).
// The base does nothing until the proxy is installed through CRVNNeighbours.
class CRVNStreamingProxy {
 public:
  virtual ~CRVNStreamingProxy() = default;
  // Listens on the first free port from 8081 to 8090 on the network thread.
  virtual bool start() { return false; }
  virtual void stop() {}
};

}  // namespace crvn
