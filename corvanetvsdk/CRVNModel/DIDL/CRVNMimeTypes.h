#pragma once

#include <string>
#include <string_view>

namespace crvn {

// MIME types and UPnP classes by file name, and the DLNA fourth protocolInfo
// field by MIME type: the tables a DLNA control point keeps.
class CRVNMimeTypes {
 public:
  // By the text after the last "." (any case); "application/octet-stream"
  // for none or an unknown extension.
  static std::string mimeTypeForFilename(std::string_view filename);
  // "object.item.audioItem.musicTrack", "object.item.videoItem",
  // "object.item.imageItem.photo" or "object.item", by the MIME type.
  static std::string UPnPClassForFilename(std::string_view filename);
  // The DLNA fourth field of the MIME type (any case), "*" for a type not in
  // the table. The Samsung context gives MP4 its own row and lacks plain "audio/L16".
  static std::string dlnaFourthFieldForMimeType(std::string_view mimeType, bool samsungContext = false);

 private:
  CRVNMimeTypes() = delete;
};

}  // namespace crvn
