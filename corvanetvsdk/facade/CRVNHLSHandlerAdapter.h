#pragma once

#include <memory>

#include "corvanetvsdk/facade/CRVNHLSStore.h"
#include "corvanetvsdk/streaming/CRVNHLSHandler.h"

namespace crvn {

// The HLS segment store the facade stops: the streaming server's own store.
class CRVNHLSHandlerAdapter final : public CRVNHLSStore {
 public:
  explicit CRVNHLSHandlerAdapter(std::shared_ptr<CRVNHLSHandler> handler) : handler_(std::move(handler)) {}
  void stopScreenGrabbing() override { handler_->stopScreenGrabbing(); }

 private:
  const std::shared_ptr<CRVNHLSHandler> handler_;
};

}  // namespace crvn
