#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"

#include <charconv>
#include <chrono>
#include <limits>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNRegex.h"
#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/CRVNMediaFiltering.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlDocument.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMimeTypes.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemResource.h"

namespace crvn {

namespace {

constexpr int64_t kMissing32 = std::numeric_limits<uint32_t>::max();
constexpr const char* kOctetStream = "application/octet-stream";

int64_t widened(const std::optional<uint32_t>& value) { return value ? int64_t(*value) : kMissing32; }

// The leading digits of a text as a number (0 for none).
int leadingNumber(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<Date> dateFromText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  size_t first = text->find('-');
  size_t second = first == std::string::npos ? first : text->find('-', first + 1);
  if (second == std::string::npos || text->find('-', second + 1) != std::string::npos) return std::nullopt;
  std::string_view all(*text);
  std::chrono::year_month_day day{std::chrono::year(leadingNumber(all.substr(0, first))),
                                  std::chrono::month(unsigned(leadingNumber(all.substr(first + 1)))),
                                  std::chrono::day(unsigned(leadingNumber(all.substr(second + 1))))};
  if (!day.ok()) return std::nullopt;
  return Date{std::chrono::sys_days(day)};
}

// The last path component of a URL (query and fragment left out).
std::string lastPathComponent(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  size_t scheme = uri.find("://");
  if (scheme != std::string_view::npos) {
    size_t path = uri.find('/', scheme + 3);
    uri = path == std::string_view::npos ? std::string_view() : uri.substr(path);
  }
  while (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
  size_t slash = uri.rfind('/');
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

std::string pathExtension(std::string_view uri) {
  std::string name = lastPathComponent(uri);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::optional<std::string> finishedExtensions(const std::string& protocolInfo) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t colon = protocolInfo.find(':', start);
    fields.push_back(
        protocolInfo.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() != 4) return std::nullopt;
  std::string extra = fields[3];
  if (extra == "*") extra = CRVNMediaItemDLNA::kCommonDLNAExtensions;
  if (extra.find("DLNA.ORG_FLAGS") == std::string::npos) {
    if (!extra.empty()) extra += ';';
    extra += CRVNMediaItemDLNA::kCommonDLNAExtensions;
  }
  size_t first = extra.find_first_not_of(';');
  if (first == std::string::npos) return std::string();
  return extra.substr(first, extra.find_last_not_of(';') - first + 1);
}

}  // namespace

std::shared_ptr<CRVNMediaItemResource> CRVNMediaItemDLNA::initWithPLT_MediaItemResource(
    const CRVNDidlResource& res) {
  auto resource = std::make_shared<CRVNMediaItemResource>();
  resource->setUri(res.uri);
  resource->setDuration(widened(res.duration));
  resource->setSize(
      res.size && *res.size <= uint64_t(std::numeric_limits<int64_t>::max()) ? int64_t(*res.size) : -1);
  resource->setProtection(res.protection.value_or(""));
  resource->setBitrate(widened(res.bitrate));
  resource->setBitsPerSample(widened(res.bitsPerSample));
  resource->setSampleFrequency(widened(res.sampleFrequency));
  resource->setNbAudioChannels(widened(res.nbAudioChannels));
  resource->setResolution(res.resolution.value_or(""));
  resource->setColorDepth(widened(res.colorDepth));
  resource->setProtocol(res.protocolInfo.protocol());
  resource->setMask(res.protocolInfo.mask());
  resource->setContentType(res.protocolInfo.contentType());
  resource->setExtra(res.protocolInfo.extra());
  resource->setDLNA_PN(res.protocolInfo.DLNA_PN());
  resource->setCodec(CRVNCodec::codecWithServerString("0/0/0"));
  return resource;
}

std::shared_ptr<CRVNMediaItem> CRVNMediaItemDLNA::initWithPLT_MediaObject(const CRVNDidlObject& object,
                                                                          bool setDidl) {
  auto item = std::make_shared<CRVNMediaItem>();
  if (!object.artists.empty()) item->setArtist(object.artists.front().name);
  if (!object.genres.empty()) item->setGenre(object.genres.front());
  item->setAlbum(object.album.value_or(""));
  for (const CRVNDidlResource& res : object.resources) item->addResource(initWithPLT_MediaItemResource(res));
  item->setIsContainer(object.upnpClass.starts_with("object.container"));
  item->setRestricted(object.restricted);
  item->setClassType(object.upnpClass);
  item->setClassFriendlyName(object.classFriendlyName);

  size_t underscore = object.id.find('_');
  if (object.id.starts_with("corvanetv.mediatype") && underscore != std::string::npos) {
    item->setObjectID(stringByReplacingOccurrencesOfString(object.id.substr(underscore + 1), "\\_", "_"));
    item->setMediaTypeFromString(std::string_view(object.id).substr(0, underscore));
  } else {
    item->setObjectID(object.id);
    setMediaTypeFromUPnPClass(*item, object.upnpClass);
  }
  item->setParentID(object.parentID);
  item->setTitle(object.title);
  item->setDate(dateFromText(object.date));
  item->setDescription(object.description);
  item->setLongDescription(object.longDescription);
  item->setRegion(object.region);
  item->setRating(object.rating);
  item->setRights(object.rights);
  item->setDescriptionDate(object.date);
  item->setLanguage(object.language);
  item->setParentIconUri(std::nullopt);
  if (setDidl) item->setDidl(CRVNDidlDocument::write({object}));

  item->setIconUri(object.iconUri);
  if (!object.iconUri || object.iconUri->empty()) {
    std::optional<std::string> albumArt;
    if (!object.albumArts.empty() && !object.albumArts.front().uri.empty())
      albumArt = object.albumArts.front().uri;
    item->setIconUri(std::nullopt);
    CRVNMediaType type = item->mediaType();
    if (type == CRVNMediaType::Photo) {
      if (item->itemResourcesCount() >= 2) {
        CRVNMediaFiltering::sharedCRVNMediaFiltering();  // the item's DLNA-size search goes through it
        if (auto thumbnail = item->findResourceWithDLNASize("TN")) item->setIconUri(thumbnail->uri());
      } else if (albumArt) {
        item->setIconUri(albumArt);
      } else if (item->itemResourcesCount() == 1) {
        item->setIconUri(item->mediaItemResourceList().front()->uri());
      }
    } else if (type == CRVNMediaType::Audio || type == CRVNMediaType::AudioStream) {
      item->setIconUri(albumArt);
    }
  }
  item->setCreator(object.creator && !object.creator->empty() ? object.creator : item->album());
  for (const CRVNDidlPersonRole& author : object.authors) {
    if (author.role != "ServiceType") continue;
    item->setAppType(CRVNMediaItem::appTypeFromString(author.name));
    item->setShareable(item->appType() == CRVNAppType::LocalMediaServer);
  }
  return item;
}

std::shared_ptr<CRVNMediaItem> CRVNMediaItemDLNA::initWithMetadata(
    const std::optional<std::string>& metadata) {
  if (!metadata) return std::make_shared<CRVNMediaItem>();
  std::string text = *metadata;
  if (text.size() <= CRVNDidlDocument::kMaxDidlBytes &&
      text.find("YouTube</upnp:author>") != std::string::npos) {
    auto match = CRVNRegex::firstMatch(text, "<res.+>(.+)</res>");
    if (match && match->groups.size() == 1 && match->groups[0]) {
      const std::string& uri = *match->groups[0];
      text = stringByReplacingOccurrencesOfString(text, uri,
                                                  stringByReplacingOccurrencesOfString(uri, "&", "&amp;"));
    }
  }
  auto objects = CRVNDidlDocument::parse(text);
  if (!objects || objects->empty()) return std::make_shared<CRVNMediaItem>();
  return initWithPLT_MediaObject(objects->front());
}

std::shared_ptr<CRVNMediaItemResource> CRVNMediaItemDLNA::bestResource(const CRVNMediaItem& item) {
  return CRVNMediaFiltering::sharedCRVNMediaFiltering().bestResource(item.mediaItemResourceList());
}

std::shared_ptr<CRVNMediaItemResource> CRVNMediaItemDLNA::bestResourceForPlayerDevice(
    const CRVNMediaItem& item, const CRVNPlayerDevice* device) {
  return CRVNMediaFiltering::sharedCRVNMediaFiltering().bestResourceForPlayerDevice(
      item.mediaItemResourceList(), device);
}

std::string CRVNMediaItemDLNA::containerForResource(const CRVNMediaItemResource& resource) {
  std::string container;
  if (resource.contentType() && !resource.contentType()->empty())
    container = CRVNMediaFiltering::ContainerForMimeType(*resource.contentType());
  std::string extension = pathExtension(resource.uri().value_or(""));
  if (!container.empty() && (extension.empty() || caseInsensitiveEquals(container, extension)))
    return container;
  return extension;
}

void CRVNMediaItemDLNA::setMediaTypeFromUPnPClass(CRVNMediaItem& item, std::string_view upnpClass) {
  CRVNMediaType type = CRVNMediaType::Unknown;
  if (upnpClass.starts_with("object.item.videoItem")) {
    type = item.storedIsStream() ? CRVNMediaType::VideoStream : CRVNMediaType::Video;
  } else if (upnpClass.starts_with("object.item.imageItem")) {
    type = CRVNMediaType::Photo;
  } else if (upnpClass.starts_with("object.item.audioItem")) {
    type = item.storedIsStream() ? CRVNMediaType::AudioStream : CRVNMediaType::Audio;
  } else if (upnpClass.starts_with("object.container")) {
    type = CRVNMediaType::Container;
  }
  item.setMediaType(type);
}

std::string CRVNMediaItemDLNA::contentTypeForFilename(const std::optional<std::string>& filename) {
  if (!filename) return kOctetStream;
  std::string type = CRVNCommon::GetMIMETypeForFileAtPath(*filename);
  return type == kOctetStream ? CRVNMimeTypes::mimeTypeForFilename(*filename) : type;
}

std::string CRVNMediaItemDLNA::guessedContentType(CRVNMediaItem& item) {
  auto filename = item.filename();
  if (filename && !filename->empty()) {
    std::string type = contentTypeForFilename(filename);
    if (type != kOctetStream) return type;
  }
  return contentTypeForFilename(lastPathComponent(item.mainResource()->uri().value_or("")));
}

std::optional<std::string> CRVNMediaItemDLNA::dlnaExtensionsForFileAtPath(
    std::string_view path, const std::optional<std::string>& alias) {
  return finishedExtensions(CRVNProtocolInfo::fromFilename(path, alias == "SamsungTV").toString());
}

std::optional<std::string> CRVNMediaItemDLNA::dlnaExtensionsForContentType(std::string_view contentType) {
  return finishedExtensions(CRVNProtocolInfo::fromMimeType(contentType).toString());
}

}  // namespace crvn
