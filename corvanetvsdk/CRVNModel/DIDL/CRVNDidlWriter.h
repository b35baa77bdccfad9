#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace crvn {

class CRVNMediaItem;
class CRVNDidlRenderer;

// Writes the DIDL-Lite document a DLNA renderer receives with
// SetAVTransportURI, and keeps it in the item.
class CRVNDidlWriter {
 public:
  static constexpr const char* kClassName = "CRVNDidlWriter";
  // Answers the renderer registry's current renderer (or nullptr); installed by the registry.
  using CurrentRendererSource = std::function<std::shared_ptr<const CRVNDidlRenderer>()>;

  // The document for the item with the URI as its res, for the renderer (or
  // none); also stored as the item's DIDL. An item of a local media server
  // that holds a DIDL text gets that text back unchanged.
  static std::string getDidlForURI(CRVNMediaItem& item, const std::optional<std::string>& uri,
                                   const CRVNDidlRenderer* renderer);
  // The stored DIDL; when none, written for the item's URI and the current renderer.
  static std::string getDidl(CRVNMediaItem& item);
  static std::string updateDidl(CRVNMediaItem& item);

  static void setCurrentRendererSource(CurrentRendererSource source);

 private:
  CRVNDidlWriter() = delete;
};

}  // namespace crvn
