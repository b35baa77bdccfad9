#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyTokenMap.h"

namespace crvn {

void CRVNProxyTokenMap::set(const std::string& token, const std::shared_ptr<CRVNProxyContext>& context) {
  std::lock_guard lock(mutex_);
  entries_[token] = {context, context.get()};
}

std::shared_ptr<CRVNProxyContext> CRVNProxyTokenMap::contextForToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(token);
  return it == entries_.end() ? nullptr : it->second.context.lock();
}

void CRVNProxyTokenMap::removeIfNames(const std::string& token, const CRVNProxyContext* context) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(token);
  if (it != entries_.end() && it->second.identity == context) entries_.erase(it);
}

size_t CRVNProxyTokenMap::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace crvn
