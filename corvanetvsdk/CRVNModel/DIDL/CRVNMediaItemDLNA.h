#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlObject.h"

namespace crvn {

class CRVNMediaItem;
class CRVNMediaItemResource;
class CRVNPlayerDevice;

// The DLNA side of the media model: media items and resources from DIDL-Lite
// objects and text, the resource choice, and the DLNA answers per file or
// MIME type that the streaming server and the proxy ask.
class CRVNMediaItemDLNA {
 public:
  static constexpr const char* kClassName = "CRVNMediaItemDLNA";
  static constexpr const char* kCommonDLNAExtensions =
      "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

  static std::shared_ptr<CRVNMediaItemResource> initWithPLT_MediaItemResource(
      const CRVNDidlResource& resource);
  // With setDidl the item keeps the object's own DIDL-Lite text.
  static std::shared_ptr<CRVNMediaItem> initWithPLT_MediaObject(const CRVNDidlObject& object,
                                                                bool setDidl = true);
  // The item of the first object of a DIDL-Lite text; an empty item for none,
  // unreadable text or a document without objects.
  static std::shared_ptr<CRVNMediaItem> initWithMetadata(const std::optional<std::string>& metadata);

  // The media filtering's choice among the item's resources; nullptr for none.
  static std::shared_ptr<CRVNMediaItemResource> bestResource(const CRVNMediaItem& item);
  static std::shared_ptr<CRVNMediaItemResource> bestResourceForPlayerDevice(const CRVNMediaItem& item,
                                                                            const CRVNPlayerDevice* device);
  // The container word of the content type, unless the URI's extension says otherwise.
  static std::string containerForResource(const CRVNMediaItemResource& resource);
  static void setMediaTypeFromUPnPClass(CRVNMediaItem& item, std::string_view upnpClass);
  static std::string guessedContentType(CRVNMediaItem& item);
  // The common table first, then the DIDL table; "application/octet-stream" for none.
  static std::string contentTypeForFilename(const std::optional<std::string>& filename);
  static std::string commonDLNAExtensions() { return kCommonDLNAExtensions; }
  // The fourth protocolInfo field for a file (the Samsung row for "SamsungTV")
  // or a MIME type, always carrying DLNA.ORG_FLAGS; none when the protocol
  // info does not have exactly four fields.
  static std::optional<std::string> dlnaExtensionsForFileAtPath(
      std::string_view path, const std::optional<std::string>& alias = std::nullopt);
  static std::optional<std::string> dlnaExtensionsForContentType(std::string_view contentType);

 private:
  CRVNMediaItemDLNA() = delete;
};

}  // namespace crvn
