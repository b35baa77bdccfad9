#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace crvn {

class CRVNProxyContext;

// Token -> context, not keeping the contexts alive. The playback task adds
// to it, a context's destruction takes itself out and connections read it,
// each from its own thread, so every access holds the lock.
class CRVNProxyTokenMap {
 public:
  void set(const std::string& token, const std::shared_ptr<CRVNProxyContext>& context);
  // The live context of that token, or null.
  std::shared_ptr<CRVNProxyContext> contextForToken(const std::string& token) const;
  // Removes the entry only while it still names that context.
  void removeIfNames(const std::string& token, const CRVNProxyContext* context);
  size_t count() const;

 private:
  struct Entry {
    std::weak_ptr<CRVNProxyContext> context;
    const CRVNProxyContext* identity = nullptr;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace crvn
