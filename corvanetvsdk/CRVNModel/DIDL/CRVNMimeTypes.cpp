#include "corvanetvsdk/CRVNModel/DIDL/CRVNMimeTypes.h"

#include <algorithm>
#include <string_view>

#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"

namespace crvn {

namespace {

struct Row {
  const char* key;
  const char* value;
};

// Looked at before the general table.
constexpr Row kAudioFormats[] = {
    {"l16", "audio/L16;rate=44100;channels=2"},
    {"l16m", "audio/L16;rate=44100;channels=1"},
    {"wav", "audio/wav"},
    {"wavm", "audio/wav"},
    {"alac", "audio/x-alac"},
    {"l16m32", "audio/L16;rate=32000;channels=1"},
};

constexpr Row kExtensions[] = {
    {"xml", "text/xml; charset=\"utf-8\""},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"c", "text/plain"},
    {"h", "text/plain"},
    {"txt", "text/plain"},
    {"css", "text/css"},
    {"manifest", "text/cache-manifest"},
    {"gif", "image/gif"},
    {"thm", "image/jpeg"},
    {"png", "image/png"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jp2", "image/jp2"},
    {"bmp", "image/bmp"},
    {"aif", "audio/x-aiff"},
    {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"mpa", "audio/mpeg"},
    {"mp2", "audio/mpeg"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wma", "audio/x-ms-wma"},
    {"wav", "audio/x-wav"},
    {"flac", "audio/flac"},
    {"flv", "video/x-flv"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mkv", "video/x-matroska"},
    {"ts", "video/vnd.dlna.mpeg-tts"},
    {"mpegts", "video/MP2T"},
    {"mov", "video/quicktime"},
    {"qt", "video/quicktime"},
    {"wmv", "video/x-ms-wmv"},
    {"wtv", "video/x-ms-wmv"},
    {"asf", "video/x-ms-asf"},
    {"avi", "video/x-msvideo"},
    {"divx", "video/x-msvideo"},
    {"xvid", "video/x-msvideo"},
    {"doc", "application/msword"},
    {"js", "application/javascript"},
    {"m3u8", "application/x-mpegURL"},
    {"pdf", "application/pdf"},
    {"ps", "application/postscript"},
    {"eps", "application/postscript"},
    {"zip", "application/zip"},
};

constexpr const char* kLPCM =
    "DLNA.ORG_PN=LPCM;DLNA.ORG_OP=01;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01500000000000000000000000000000";
constexpr const char* kStreamed =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000";

constexpr Row kDlnaFields[] = {
    {"image/gif", "DLNA.ORG_PN=GIF_LRG"},
    {"image/jpeg", "DLNA.ORG_PN=JPEG_LRG"},
    {"image/jp2", "DLNA.ORG_PN=JPEG_LRG"},
    {"image/png", "DLNA.ORG_PN=PNG_LRG"},
    {"image/bmp", "DLNA.ORG_PN=BMP_LRG"},
    {"image/tiff", "DLNA.ORG_PN=TIFF_LRG"},
    {"audio/L16", kLPCM},
    {"audio/L16;rate=44100;channels=2", kLPCM},
    {"audio/L16;rate=44100;channels=1", kLPCM},
    {"audio/L16;rate=32000;channels=1", kLPCM},
    {"audio/mpeg",
     "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"audio/mp4",
     "DLNA.ORG_PN=AAC_ISO;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"audio/x-ms-wma",
     "DLNA.ORG_PN=WMABASE;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"audio/wav", "DLNA.ORG_OP=01;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"audio/x-wav", "DLNA.ORG_OP=01;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"video/avi",
     "DLNA.ORG_PN=AVI;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"video/x-msvideo",
     "DLNA.ORG_PN=AVI;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"video/mp4",
     "DLNA.ORG_PN=MPEG4_P2_SP_AAC;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS="
     "01500000000000000000000000000000"},
    {"video/mpeg",
     "DLNA.ORG_PN=MPEG_PS_PAL;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"video/quicktime", kStreamed},
    {"video/x-ms-asf", kStreamed},
    {"video/x-ms-wmv",
     "DLNA.ORG_PN=WMVHIGH_BASE;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
    {"video/x-matroska", "DLNA.ORG_OP=01;DLNA.ORG_CI=0"},
    {"video/x-flv", "DLNA.ORG_OP=01;DLNA.ORG_CI=0"},
};

constexpr const char* kSamsungMP4 =
    "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000";

template <size_t N>
constexpr size_t longestKey(const Row (&rows)[N]) {
  size_t longest = 0;
  for (const Row& row : rows) longest = std::max(longest, std::string_view(row.key).size());
  return longest;
}
constexpr size_t kLongestExtension = std::max(longestKey(kAudioFormats), longestKey(kExtensions));

template <size_t N>
const char* lookUp(const Row (&rows)[N], std::string_view key) {
  for (const Row& row : rows)
    if (caseInsensitiveEquals(row.key, key)) return row.value;
  return nullptr;
}

}  // namespace

std::string CRVNMimeTypes::mimeTypeForFilename(std::string_view filename) {
  // A dot further back leaves an extension longer than any known (a peer's path may be long).
  filename = filename.substr(filename.size() - std::min(filename.size(), kLongestExtension + 1));
  size_t dot = filename.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string_view extension = filename.substr(dot + 1);
  if (const char* type = lookUp(kAudioFormats, extension)) return type;
  if (const char* type = lookUp(kExtensions, extension)) return type;
  return "application/octet-stream";
}

std::string CRVNMimeTypes::UPnPClassForFilename(std::string_view filename) {
  std::string type = mimeTypeForFilename(filename);
  if (type.starts_with("audio")) return "object.item.audioItem.musicTrack";
  if (type.starts_with("video")) return "object.item.videoItem";
  if (type.starts_with("image")) return "object.item.imageItem.photo";
  if (type == "application/x-mpegURL") return "object.item.videoItem";
  return "object.item";
}

std::string CRVNMimeTypes::dlnaFourthFieldForMimeType(std::string_view mimeType, bool samsungContext) {
  if (samsungContext && caseInsensitiveEquals(mimeType, "video/mp4")) return kSamsungMP4;
  const char* field = lookUp(kDlnaFields, mimeType);
  return field ? field : "*";
}

}  // namespace crvn
