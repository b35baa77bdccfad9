#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlWriter.h"

#include <limits>
#include <mutex>

#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlDocument.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlRenderer.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMimeTypes.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"

namespace crvn {

namespace {

std::mutex sourceMutex;
CRVNDidlWriter::CurrentRendererSource currentRendererSource;

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

CRVNProtocolInfo protocolInfoFor(CRVNMediaItem& item, const CRVNMediaItemResource& main) {
  if (nonEmpty(main.contentType())) {
    if (nonEmpty(main.DLNA_PN())) {
      std::string text = "http-get:*:" + *main.contentType() + ":" + *main.DLNA_PN();
      if (auto info = CRVNProtocolInfo::fromString(text)) return *info;
      return CRVNProtocolInfo("http-get", "*", *main.contentType(), *main.DLNA_PN());
    }
    return CRVNProtocolInfo::fromMimeType(*main.contentType());
  }
  return CRVNProtocolInfo::fromFilename(item.filename().value_or(""));
}

std::optional<uint32_t> durationFor(const CRVNMediaItem& item, const CRVNMediaItemResource& main,
                                    const CRVNDidlRenderer* renderer) {
  constexpr int64_t kNone = std::numeric_limits<uint32_t>::max();
  if (item.mediaType() != CRVNMediaType::Photo && main.duration() > 0) {
    return main.duration() < kNone ? std::optional<uint32_t>(uint32_t(main.duration())) : std::nullopt;
  }
  auto device = renderer ? renderer->rendererDevice() : nullptr;
  auto alias = device ? device->alias() : std::nullopt;
  if (alias == "PanasonicTV" || alias == "LGDLNATV") return 82800;
  if (alias == "TCLTV") return 10800;
  return std::nullopt;
}

}  // namespace

void CRVNDidlWriter::setCurrentRendererSource(CurrentRendererSource source) {
  std::lock_guard lock(sourceMutex);
  currentRendererSource = std::move(source);
}

std::string CRVNDidlWriter::getDidlForURI(CRVNMediaItem& item, const std::optional<std::string>& uri,
                                          const CRVNDidlRenderer* renderer) {
  if (item.appType() == CRVNAppType::LocalMediaServer && item.didl()) return *item.didl();
  std::lock_guard lock(item.didlLock());

  CRVNDidlObject object;
  object.restricted = item.restricted();
  object.title = item.title().value_or("");
  object.creator = item.creator();
  object.album = item.album();
  if (item.genre()) object.genres.push_back(*item.genre());
  if (item.artist()) {
    object.artists.push_back({*item.artist(), ""});
  } else if (item.creator()) {
    object.artists.push_back({*item.creator(), ""});
  }
  object.id =
      CRVNMediaItem::stringFromMediaType(item.mediaType()) + "_" +
      (item.objectID() ? stringByReplacingOccurrencesOfString(*item.objectID(), "_", "\\_") : "(null)");
  object.parentID = item.parentID().value_or("0");
  object.authors.push_back({CRVNMediaItem::stringFromAppType(item.appType()), "ServiceType"});
  if ((item.mediaType() == CRVNMediaType::Audio || item.mediaType() == CRVNMediaType::AudioStream) &&
      item.iconUri())
    object.albumArts.push_back({*item.iconUri(), ""});

  if (item.classType()) {
    object.upnpClass = *item.classType();
  } else {
    object.upnpClass = CRVNMimeTypes::UPnPClassForFilename(item.filename().value_or(""));
    if (item.mediaType() == CRVNMediaType::Unknown)
      CRVNMediaItemDLNA::setMediaTypeFromUPnPClass(item, object.upnpClass);
  }

  std::shared_ptr<CRVNMediaItemResource> main = item.mainResource();
  CRVNDidlResource res;
  res.uri = uri.value_or("");
  if (!renderer || !renderer->isWorkaroundEnabled("UnescapeURLInDidl"))
    res.uri = stringByReplacingOccurrencesOfString(res.uri, "&", "&amp;amp;");
  res.protocolInfo = protocolInfoFor(item, *main);
  res.duration = durationFor(item, *main, renderer);
  object.resources.push_back(std::move(res));

  std::string didl = CRVNDidlDocument::write({object});
  if (renderer && renderer->isWorkaroundEnabled("NoSemicolonInProtocolInfo"))
    didl = stringByReplacingOccurrencesOfString(didl, ";\">", "\">");
  item.setDidl(didl);
  return didl;
}

std::string CRVNDidlWriter::getDidl(CRVNMediaItem& item) {
  if (item.didl()) return *item.didl();
  CurrentRendererSource source;
  {
    std::lock_guard lock(sourceMutex);
    source = currentRendererSource;
  }
  std::shared_ptr<const CRVNDidlRenderer> renderer = source ? source() : nullptr;
  return getDidlForURI(item, item.uri(), renderer.get());
}

std::string CRVNDidlWriter::updateDidl(CRVNMediaItem& item) {
  item.setDidl(std::nullopt);
  return getDidl(item);
}

}  // namespace crvn
