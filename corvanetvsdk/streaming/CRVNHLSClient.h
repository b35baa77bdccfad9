#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/streaming/CRVNHLSClientContext.h"

namespace crvn {

// The registry of HLS client contexts, keyed by 40 lower-case hexadecimal
// digits. A context stays registered until it is closed by its id.
class CRVNHLSClient {
 public:
  static constexpr const char* kClassName = "CRVNHLSClient";

  static CRVNHLSClient& sharedClient();

  // Registers a context for a remote playlist (or a mirror stream) made for
  // a renderer of that alias.
  std::shared_ptr<CRVNHLSClientContext> createContextWithPlaylistURL(const std::string& playlistURL,
                                                                     const std::string& rendererAlias);
  std::shared_ptr<CRVNHLSClientContext> createContextWithPlaylistData(Data playlistData);
  std::shared_ptr<CRVNHLSClientContext> contextWithID(const std::string& contextID) const;
  // Closes and removes the context of that id only.
  void closeContextWithID(const std::string& contextID);
  std::vector<std::string> contextIDs() const;

  // A new random id for a context: 40 hexadecimal digits.
  static std::string generateIDForContext(const CRVNHLSClientContext& context);

 private:
  CRVNHLSClient() = default;
  void _addContext(const std::shared_ptr<CRVNHLSClientContext>& context);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<CRVNHLSClientContext>> contexts_;
};

}  // namespace crvn
