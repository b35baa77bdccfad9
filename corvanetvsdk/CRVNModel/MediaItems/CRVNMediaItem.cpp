#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"

#include <boost/url/parse.hpp>
#include <strings.h>

#include <array>
#include <ctime>
#include <filesystem>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNKeyedArchiver.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNKeyedUnarchiver.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaFilteringHooks.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNShortDateFormatter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

constexpr char kSplashParentID[] = "corvanetv.splash";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The extension of the last path component, without the dot ("" for none).
std::string pathExtension(std::string_view path) {
  std::string extension = std::filesystem::path(path).extension().string();
  return extension.size() > 1 ? extension.substr(1) : "";
}

// The file name of a URI: the last path component when it has an extension.
std::optional<std::string> lastComponentWithExtension(const std::string& uri) {
  auto url = boost::urls::parse_uri_reference(uri);
  if (!url) return std::nullopt;
  std::string last;
  for (const std::string& segment : url->segments()) {
    if (!segment.empty()) last = segment;
  }
  if (pathExtension(last).empty()) return std::nullopt;
  return last;
}

bool parsesAsURL(const std::string& uri) { return bool(boost::urls::parse_uri_reference(uri)); }

const char* text(const std::optional<std::string>& value) { return value ? value->c_str() : "(null)"; }

std::string dateText(const std::optional<Date>& date) {
  if (!date) return "(null)";
  std::time_t seconds = std::chrono::system_clock::to_time_t(date->time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return buffer;
}

template <size_t N>
bool containsExtension(const std::array<const char*, N>& list, std::string_view extension) {
  for (const char* entry : list) {
    if (equalsIgnoringCase(entry, extension)) return true;
  }
  return false;
}

}  // namespace

CRVNMediaItem::CRVNMediaItem() = default;

CRVNMediaItem::CRVNMediaItem(std::optional<std::string> uri, std::optional<std::string> title) {
  _title = std::move(title);
  setUri(std::move(uri));
  _shareable = true;
}

CRVNMediaItem::CRVNMediaItem(std::optional<std::string> uri, std::optional<std::string> title, int64_t duration)
    : CRVNMediaItem(std::move(uri), std::move(title)) {
  mainResource()->setDuration(duration);
}

CRVNMediaItem::CRVNMediaItem(std::optional<std::string> objectID, CRVNAppType appType, CRVNMediaType mediaType)
    : CRVNMediaItem(std::string(), std::string()) {
  _objectID = std::move(objectID);
  _appType = appType;
  setMediaType(mediaType);
}

CRVNMediaItem::CRVNMediaItem(const CRVNMediaItem& other)
    : _indexOfBestResource(other._indexOfBestResource),
      _iDeviceBestResource(other._iDeviceBestResource),
      _classType(other._classType),
      _classFriendlyName(other._classFriendlyName),
      _objectID(other._objectID),
      _parentID(other._parentID),
      _otherID(other._otherID),
      _title(other._title),
      _creator(other._creator),
      _artist(other._artist),
      _album(other._album),
      _genre(other._genre),
      _date(other._date),
      _exportedURL(other._exportedURL),
      _description(other._description),
      _longDescription(other._longDescription),
      _iconUri(other._iconUri),
      _parentIconUri(other._parentIconUri),
      _region(other._region),
      _rating(other._rating),
      _rights(other._rights),
      _descriptionDate(other._descriptionDate),
      _language(other._language),
      _didl(other._didl),
      _uriOrigin(other._uriOrigin),
      _isContainer(other._isContainer),
      _isStream(other._isStream),
      _isSplash(other._isSplash),
      _isHistoryItem(other._isHistoryItem),
      _isIrregularItem(other._isIrregularItem),
      _isLocalNetworkFile(other._isLocalNetworkFile),
      _restricted(other._restricted),
      _loggedIn(other._loggedIn),
      _shareable(other._shareable),
      _mediaType(other._mediaType),
      _appType(other._appType),
      _filename(other.derivedFilename()),
      _dbDate(other._dbDate),
      _dbID(other._dbID),
      _errorInfo(other._errorInfo),
      _extras(other._extras) {
  _mediaItemResourceList.reserve(other._mediaItemResourceList.size());
  for (const auto& resource : other._mediaItemResourceList) {
    _mediaItemResourceList.push_back(std::make_shared<CRVNMediaItemResource>(*resource));
  }
}

// ---- Resources and identity

size_t CRVNMediaItem::mainResourceIndex() const {
  if (_mediaType != CRVNMediaType::Photo || _appType != CRVNAppType::LocalMediaServer) return 0;
  CRVNMediaFilteringHooks* filtering = CRVNMediaFilteringHooks::installed();
  int64_t index = filtering ? filtering->indexOfResource(_mediaItemResourceList, "") : 0;
  return index >= 0 && size_t(index) < _mediaItemResourceList.size() ? size_t(index) : 0;
}

std::shared_ptr<CRVNMediaItemResource> CRVNMediaItem::mainResource() {
  if (_mediaItemResourceList.empty()) {
    _mediaItemResourceList.push_back(std::make_shared<CRVNMediaItemResource>());
    return _mediaItemResourceList.front();
  }
  if (_mediaType == CRVNMediaType::Photo && _appType == CRVNAppType::LocalMediaServer) {
    return findResourceWithDLNASize("");
  }
  return _mediaItemResourceList.front();
}

std::optional<std::string> CRVNMediaItem::uri() { return mainResource()->uri(); }

void CRVNMediaItem::setUri(std::optional<std::string> uri) { mainResource()->setUri(std::move(uri)); }

void CRVNMediaItem::addResource(std::shared_ptr<CRVNMediaItemResource> resource) {
  if (resource) _mediaItemResourceList.push_back(std::move(resource));
}

std::shared_ptr<CRVNMediaItemResource> CRVNMediaItem::findResourceWithDLNASize(const std::string& size) {
  if (_mediaItemResourceList.empty()) {
    CRVNLog(this, format("findResourceWithDLNASize: no resources for DLNA size %s", size.c_str()));
    return nullptr;
  }
  CRVNMediaFilteringHooks* filtering = CRVNMediaFilteringHooks::installed();
  int64_t index = filtering ? filtering->indexOfResource(_mediaItemResourceList, size) : 0;
  if (index < 0 || size_t(index) >= _mediaItemResourceList.size()) index = 0;
  _iDeviceBestResource = index;
  return _mediaItemResourceList[size_t(index)];
}

std::optional<std::string> CRVNMediaItem::derivedFilename() const {
  if (_filename) return _filename;
  std::optional<std::string> uri;
  if (!_mediaItemResourceList.empty()) uri = _mediaItemResourceList[mainResourceIndex()]->uri();
  if (!uri || !parsesAsURL(*uri)) return std::nullopt;
  if (auto name = lastComponentWithExtension(*uri)) return name;
  if (auto name = defaultFilenameForAppType(_appType)) return name;
  return uri;
}

std::optional<std::string> CRVNMediaItem::filename() {
  if (!_filename) mainResource();  // reading the URI makes the main resource
  return derivedFilename();
}

bool CRVNMediaItem::isLikeMediaItem(const CRVNMediaItem& other) const {
  return _objectID == other._objectID && _appType == other._appType && _mediaType == other._mediaType;
}

bool CRVNMediaItem::isVideo() const {
  return _mediaType == CRVNMediaType::Video || _mediaType == CRVNMediaType::VideoStream;
}

bool CRVNMediaItem::isAudio() const {
  return _mediaType == CRVNMediaType::Audio || _mediaType == CRVNMediaType::AudioStream;
}

bool CRVNMediaItem::isPhoto() const { return _mediaType == CRVNMediaType::Photo; }

bool CRVNMediaItem::isStream() const {
  return _mediaType == CRVNMediaType::VideoStream || _mediaType == CRVNMediaType::AudioStream;
}

std::string CRVNMediaItem::printableDescription() const {
  std::optional<std::string> uri;
  if (!_mediaItemResourceList.empty()) uri = _mediaItemResourceList[mainResourceIndex()]->uri();
  return format("'%s' '%s' '%s'", text(_objectID), text(_title), text(uri));
}

void CRVNMediaItem::print() const {
  CRVNLog(this, std::string(45, '-'));
  CRVNLog(this, _isContainer ? "IS CONTAINER" : "NOT CONTAINER");
  CRVNLog(this, _restricted ? "IS RESTRICTED" : "NOT RESTRICTED");
  CRVNLog(this, format("Class type: %s Class friendly name: %s", text(_classType), text(_classFriendlyName)));
  CRVNLog(this, format("ObjectID: %s ParentID: %s", text(_objectID), text(_parentID)));
  CRVNLog(this, format("Title: %s", text(_title)));
  CRVNLog(this, format("Created: %s by %s", dateText(_date).c_str(), text(_creator)));
  CRVNLog(this, format("Description: %s", text(_description)));
  CRVNLog(this, format("Long description: %s", text(_longDescription)));
  CRVNLog(this, format("Icon Uri: %s", text(_iconUri)));
  CRVNLog(this, format("Region: %s", text(_region)));
  CRVNLog(this, format("Rating: %s", text(_rating)));
  CRVNLog(this, format("Rights: %s", text(_rights)));
  CRVNLog(this, format("Description date: %s", text(_descriptionDate)));
  CRVNLog(this, "RESOURCES:");
  for (const auto& resource : _mediaItemResourceList) {
    CRVNLog(this, format("Uri: %s", text(resource->uri())));
    CRVNLog(this, format("Duration: %ld", long(resource->duration())));
    CRVNLog(this, format("Size: %lld", (long long)resource->size()));
    CRVNLog(this, format("Protection: %s", text(resource->protection())));
    CRVNLog(this, format("Bitrate: %ld", long(resource->bitrate())));
    CRVNLog(this, format("Bit per sample: %ld", long(resource->bitsPerSample())));
    CRVNLog(this, format("Sample frequency: %ld", long(resource->sampleFrequency())));
    CRVNLog(this, format("Audio channels: %ld", long(resource->nbAudioChannels())));
    CRVNLog(this, format("Resolution: %s", text(resource->resolution())));
    CRVNLog(this, format("Color depth: %ld", long(resource->colorDepth())));
    CRVNLog(this, format("Protocol: %s", text(resource->protocol())));
    CRVNLog(this, format("Mask: %s", text(resource->mask())));
    CRVNLog(this, format("ContentType: %s", text(resource->contentType())));
    CRVNLog(this, format("Extra: %s", text(resource->extra())));
    CRVNLog(this, format("DLNA_PN: %s", text(resource->DLNA_PN())));
  }
  CRVNLog(this, std::string(10, '-'));
  CRVNLog(this, format("Didl: %s", text(_didl)));
}

std::string CRVNMediaItem::shortDateString() const {
  return _date ? CRVNShortDateFormatter::stringFromDate(*_date) : "";
}

std::string CRVNMediaItem::mediaTypeString() const {
  switch (_mediaType) {
    case CRVNMediaType::Unknown: return "Unknown";
    case CRVNMediaType::Video: return "Video";
    case CRVNMediaType::Audio: return "Audio";
    case CRVNMediaType::Photo: return "Photo";
    case CRVNMediaType::Container: return "Container";
    case CRVNMediaType::Channel: return "Channel";
    case CRVNMediaType::Person: return "Person";
    case CRVNMediaType::VideoStream: return "VideoStream";
    case CRVNMediaType::AudioStream: return "AudioStream";
  }
  return "None";
}

// ---- Typing

void CRVNMediaItem::setMediaType(CRVNMediaType mediaType) {
  _mediaType = mediaType;
  if (mediaType == CRVNMediaType::VideoStream || mediaType == CRVNMediaType::AudioStream) _isStream = true;
  if (mediaType == CRVNMediaType::Container) _isContainer = true;
}

void CRVNMediaItem::setMediaTypeFromFilename(std::string_view filename) {
  std::string extension = pathExtension(filename);
  if (extension.empty()) {
    _mediaType = CRVNMediaType::Unknown;
  } else if (isVideoExtension(extension)) {
    _mediaType = CRVNMediaType::Video;
  } else if (isAudioExtension(extension)) {
    _mediaType = CRVNMediaType::Audio;
  } else if (isPhotoExtension(extension)) {
    _mediaType = CRVNMediaType::Photo;
  } else {
    _mediaType = CRVNMediaType::Unknown;
  }
}

void CRVNMediaItem::setParentID(std::optional<std::string> parentID) {
  _parentID = std::move(parentID);
  if (_parentID == kSplashParentID) _isSplash = true;
}

void CRVNMediaItem::setIsSplash(bool isSplash) {
  _isSplash = isSplash;
  setParentID(isSplash ? kSplashParentID : "0");
}

CRVNMediaType CRVNMediaItem::mediaTypeFromString(std::string_view text) {
  if (text == "corvanetv.mediatype.videostream") return CRVNMediaType::VideoStream;
  if (text == "corvanetv.mediatype.video") return CRVNMediaType::Video;
  if (text == "corvanetv.mediatype.audiostream") return CRVNMediaType::AudioStream;
  if (text == "corvanetv.mediatype.audio") return CRVNMediaType::Audio;
  if (text == "corvanetv.mediatype.photo") return CRVNMediaType::Photo;
  return CRVNMediaType::Unknown;
}

std::string CRVNMediaItem::stringFromMediaType(CRVNMediaType mediaType) {
  switch (mediaType) {
    case CRVNMediaType::Video: return "corvanetv.mediatype.video";
    case CRVNMediaType::Audio: return "corvanetv.mediatype.audio";
    case CRVNMediaType::Photo: return "corvanetv.mediatype.photo";
    case CRVNMediaType::Container: return "corvanetv.mediatype.container";
    case CRVNMediaType::Channel: return "corvanetv.mediatype.channel";
    case CRVNMediaType::VideoStream: return "corvanetv.mediatype.videostream";
    case CRVNMediaType::AudioStream: return "corvanetv.mediatype.audiostream";
    default: return "corvanetv.mediatype.unknown";
  }
}

namespace {
constexpr std::array<const char*, 9> kAppTypeNames = {"Generic", "VideoPodcasts", "Facebook",
                                                      "Shoutcast", "Flickr", "YouTube",
                                                      "Picasa", "iDevice", "LocalMediaServer"};
}

CRVNAppType CRVNMediaItem::appTypeFromString(std::string_view text) {
  for (size_t value = 0; value < kAppTypeNames.size(); ++value) {
    if (text == kAppTypeNames[value]) return CRVNAppType(value);
  }
  return CRVNAppType::Generic;
}

std::string CRVNMediaItem::stringFromAppType(CRVNAppType appType) {
  auto value = int32_t(appType);
  return value >= 0 && size_t(value) < kAppTypeNames.size() ? kAppTypeNames[size_t(value)] : "Generic";
}

std::optional<std::string> CRVNMediaItem::defaultFilenameForAppType(CRVNAppType appType) {
  if (appType == CRVNAppType::Shoutcast) return "shoutcast.mp3";
  if (appType == CRVNAppType::YouTube) return "youtube.mp4";
  return std::nullopt;
}

bool CRVNMediaItem::arrayContainsString(const std::vector<std::string>& array, std::string_view string,
                                        bool caseInsensitive) {
  for (const std::string& element : array) {
    if (caseInsensitive ? equalsIgnoringCase(element, string) : element == string) return true;
  }
  return false;
}

bool CRVNMediaItem::isVideoExtension(std::string_view extension) {
  static constexpr std::array<const char*, 15> kVideo = {"mp4", "avi", "wmv", "mov", "flv", "mkv", "mpg", "swf",
                                                         "mpeg", "f4v", "m4v", "ogv", "asf", "3gp", "3g2"};
  return containsExtension(kVideo, extension);
}

bool CRVNMediaItem::isAudioExtension(std::string_view extension) {
  static constexpr std::array<const char*, 9> kAudio = {"mp3", "wav", "m4a", "flac", "ogg",
                                                        "oga", "wma", "aac", "aiff"};
  return containsExtension(kAudio, extension);
}

bool CRVNMediaItem::isPhotoExtension(std::string_view extension) {
  static constexpr std::array<const char*, 12> kPhoto = {"jpg", "jpeg", "png", "raw", "tiff", "gif",
                                                         "bmp", "tif", "bmpf", "ico", "cur", "xbm"};
  return containsExtension(kPhoto, extension);
}

// ---- Archive

Value CRVNMediaItem::encodeWithCoder() const {
  CRVNKeyedArchiver coder;
  Array resources;
  for (const auto& resource : _mediaItemResourceList) resources.push_back(resource->encodeWithCoder());
  coder.encodeObject("mediaItemResourceListKey", Value(std::move(resources)));
  coder.encodeInt64("indexOfBestResourceKey", _indexOfBestResource);
  coder.encodeObject("classTypeKey", _classType);
  coder.encodeObject("classFriendlyNameKey", _classFriendlyName);
  coder.encodeObject("objectIDKey", _objectID);
  coder.encodeObject("parentIDKey", _parentID);
  coder.encodeObject("otherIDKey", _otherID);
  coder.encodeObject("titleKey", _title);
  coder.encodeObject("creatorKey", _creator);
  coder.encodeObject("artistKey", _artist);
  coder.encodeObject("albumKey", _album);
  coder.encodeObject("genreKey", _genre);
  coder.encodeObject("dateKey", _date);
  coder.encodeObject("descriptionKey", _description);
  coder.encodeObject("longDescriptionKey", _longDescription);
  coder.encodeObject("iconUriKey", _iconUri);
  coder.encodeObject("parentIconUriKey", _parentIconUri);
  coder.encodeObject("regionKey", _region);
  coder.encodeObject("ratingKey", _rating);
  coder.encodeObject("rightsKey", _rights);
  coder.encodeObject("descriptionDateKey", _descriptionDate);
  coder.encodeObject("languageKey", _language);
  coder.encodeObject("didlKey", _didl);
  coder.encodeBool("isContainerKey", _isContainer);
  coder.encodeBool("isStreamKey", _isStream);
  coder.encodeBool("isSplashKey", _isSplash);
  coder.encodeBool("localKey", _isLocalNetworkFile);
  coder.encodeBool("restrictedKey", _restricted);
  coder.encodeInt64("mediaTypeKey", int32_t(_mediaType));
  coder.encodeInt64("appTypeKey", int32_t(_appType));
  coder.encodeObject("filenameKey", _filename);
  coder.encodeObject("dbDateKey", _dbDate);
  coder.encodeInt64("dbIDKey", _dbID);
  if (_extras) coder.encodeObject("extrasKey", Value(*_extras));
  coder.encodeInt64("sambaTypeKey", int64_t(_sambaType));
  return coder.archive();
}

std::shared_ptr<CRVNMediaItem> CRVNMediaItem::initWithCoder(const Value& archive) {
  CRVNKeyedUnarchiver coder(archive);
  auto item = std::make_shared<CRVNMediaItem>();
  if (const Array* resources = coder.decodeArray("mediaItemResourceListKey")) {
    for (const Value& element : *resources) {
      auto resource = CRVNMediaItemResource::initWithCoder(element);
      if (!resource) return nullptr;
      item->_mediaItemResourceList.push_back(std::move(resource));
    }
  }
  item->setIndexOfBestResource(coder.decodeInt64("indexOfBestResourceKey"));
  item->setClassType(coder.decodeString("classTypeKey"));
  item->setClassFriendlyName(coder.decodeString("classFriendlyNameKey"));
  item->setObjectID(coder.decodeString("objectIDKey"));
  item->setParentID(coder.decodeString("parentIDKey"));
  item->setOtherID(coder.decodeString("otherIDKey"));
  item->setTitle(coder.decodeString("titleKey"));
  item->setCreator(coder.decodeString("creatorKey"));
  item->setArtist(coder.decodeString("artistKey"));
  item->setAlbum(coder.decodeString("albumKey"));
  item->setGenre(coder.decodeString("genreKey"));
  if (const Value* date = coder.decodeObject("dateKey")) {
    // Older archives stored the date as a text in the short date style.
    if (const std::string* dateText = date->asString()) {
      item->setDate(CRVNShortDateFormatter::dateFromString(*dateText));
    } else {
      item->setDate(coder.decodeDate("dateKey"));
    }
  }
  item->setDescription(coder.decodeString("descriptionKey"));
  item->setLongDescription(coder.decodeString("longDescriptionKey"));
  item->setIconUri(coder.decodeString("iconUriKey"));
  item->setParentIconUri(coder.decodeString("parentIconUriKey"));
  item->setRegion(coder.decodeString("regionKey"));
  item->setRating(coder.decodeString("ratingKey"));
  item->setRights(coder.decodeString("rightsKey"));
  item->setDescriptionDate(coder.decodeString("descriptionDateKey"));
  item->setLanguage(coder.decodeString("languageKey"));
  item->setDidl(coder.decodeString("didlKey"));
  item->setIsContainer(coder.decodeBool("isContainerKey"));
  item->setIsStream(coder.decodeBool("isStreamKey"));
  item->setIsSplash(coder.decodeBool("isSplashKey"));
  item->setIsLocalNetworkFile(coder.decodeBool("localKey"));
  item->setRestricted(coder.decodeBool("restrictedKey"));
  item->setMediaType(CRVNMediaType(int32_t(coder.decodeInt64("mediaTypeKey"))));
  item->setAppType(CRVNAppType(int32_t(coder.decodeInt64("appTypeKey"))));
  item->setFilename(coder.decodeString("filenameKey"));
  item->setDbDate(coder.decodeDate("dbDateKey"));
  item->setDbID(coder.decodeInt64("dbIDKey"));
  const Dict* extras = coder.decodeDict("extrasKey");
  item->setExtras(extras ? *extras : Dict());
  item->setSambaType(uint64_t(coder.decodeInt64("sambaTypeKey")));
  return coder.isMalformed() ? nullptr : item;
}

}  // namespace crvn
