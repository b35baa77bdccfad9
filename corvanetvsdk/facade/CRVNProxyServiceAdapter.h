#pragma once

#include <memory>

#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyService.h"
#include "corvanetvsdk/facade/CRVNStreamingProxy.h"

namespace crvn {

// The streaming proxy the service manager starts: the real CRVNProxyService.
class CRVNProxyServiceAdapter final : public CRVNStreamingProxy {
 public:
  explicit CRVNProxyServiceAdapter(std::shared_ptr<CRVNProxyService> service)
      : service_(std::move(service)) {}

  bool start() override { return service_->start(); }
  void stop() override { service_->stop(); }
  const std::shared_ptr<CRVNProxyService>& service() const { return service_; }

 private:
  const std::shared_ptr<CRVNProxyService> service_;
};

}  // namespace crvn
