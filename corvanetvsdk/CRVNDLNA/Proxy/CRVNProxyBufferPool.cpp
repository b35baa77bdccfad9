#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyBufferPool.h"

#include <algorithm>

namespace crvn {

CRVNProxyBufferPool::Account::~Account() { give(held(), 0); }

bool CRVNProxyBufferPool::Account::take(uint64_t bytes, uint64_t limit) {
  std::lock_guard lock(pool_->mutex_);
  const uint64_t after = held_ + bytes;
  const uint64_t moreShared = sharedPart(after) - sharedPart(held_);
  if (after > limit || pool_->shared_ + moreShared > kSharedBytes) {
    paused_ = true;
    return false;
  }
  held_ = after;
  pool_->shared_ += moreShared;
  pool_->total_ += bytes;
  pool_->peak_ = std::max(pool_->peak_, pool_->total_);
  return true;
}

bool CRVNProxyBufferPool::Account::give(uint64_t bytes, uint64_t resumeBelow) {
  std::lock_guard lock(pool_->mutex_);
  bytes = std::min(bytes, held_);
  const uint64_t after = held_ - bytes;
  pool_->shared_ -= sharedPart(held_) - sharedPart(after);
  pool_->total_ -= bytes;
  held_ = after;
  if (!paused_ || held_ >= resumeBelow) return false;
  paused_ = false;
  return true;
}

void CRVNProxyBufferPool::Account::clearPause() {
  std::lock_guard lock(pool_->mutex_);
  paused_ = false;
}

bool CRVNProxyBufferPool::Account::paused() const {
  std::lock_guard lock(pool_->mutex_);
  return paused_;
}

uint64_t CRVNProxyBufferPool::Account::held() const {
  std::lock_guard lock(pool_->mutex_);
  return held_;
}

uint64_t CRVNProxyBufferPool::bufferedBytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

uint64_t CRVNProxyBufferPool::peakBufferedBytes() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace crvn
