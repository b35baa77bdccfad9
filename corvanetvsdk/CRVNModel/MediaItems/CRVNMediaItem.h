#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNAppType.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemResource.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaType.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"
#include "platform/values/Value.h"

namespace crvn {

// One playable thing (a file or stream URL, the mirror stream, a photo, an
// object of a media server) with its metadata and its resources, the first
// of which is the main resource. Used on its holder's thread; it has no lock
// of its own apart from the one the DIDL writer takes.
class CRVNMediaItem {
 public:
  static constexpr const char* kClassName = "CRVNMediaItem";
  using ResourceList = std::vector<std::shared_ptr<CRVNMediaItemResource>>;

  // No resources, restricted NO, loggedIn YES, shareable NO, both best
  // resource indexes -1.
  CRVNMediaItem();
  // The URI becomes the main resource's (created here); shareable YES.
  CRVNMediaItem(std::optional<std::string> uri, std::optional<std::string> title);
  CRVNMediaItem(std::optional<std::string> uri, std::optional<std::string> title, int64_t duration);
  // Empty URI and title, then the id, the app type and the media type (with
  // the flags `setMediaType` sets).
  CRVNMediaItem(std::optional<std::string> objectID, CRVNAppType appType, CRVNMediaType mediaType);
  // A copy with copies of every resource; the derived file name becomes the
  // copy's stored one; topic, sambaType and playback options are not copied.
  // The source is left as it was.
  CRVNMediaItem(const CRVNMediaItem& other);
  CRVNMediaItem& operator=(const CRVNMediaItem&) = delete;
  virtual ~CRVNMediaItem() = default;

  // The keyed archive form (a dictionary for a property list), and back;
  // nullptr for a malformed archive. Playback options are not archived.
  Value encodeWithCoder() const;
  static std::shared_ptr<CRVNMediaItem> initWithCoder(const Value& archive);

  // Resources and identity.
  // Creates an empty main resource when there is none. A photo of a local
  // media server takes its largest photo resource.
  std::shared_ptr<CRVNMediaItemResource> mainResource();
  std::optional<std::string> uri();
  void setUri(std::optional<std::string> uri);
  int64_t itemResourcesCount() const { return int64_t(_mediaItemResourceList.size()); }
  void addResource(std::shared_ptr<CRVNMediaItemResource> resource);
  const ResourceList& mediaItemResourceList() const { return _mediaItemResourceList; }
  void setMediaItemResourceList(ResourceList list) { _mediaItemResourceList = std::move(list); }
  // The photo resource of a DLNA size such as "TN"; nullptr (logged) for an
  // item without resources.
  std::shared_ptr<CRVNMediaItemResource> findResourceWithDLNASize(const std::string& size);
  // The stored file name, else the last path component of the URI when it
  // has an extension, else the app type's default file name, else the URI.
  std::optional<std::string> filename();
  bool isLikeMediaItem(const CRVNMediaItem& other) const;
  bool isVideo() const;
  bool isAudio() const;
  bool isPhoto() const;
  // From the media type, not from the stored stream flag.
  bool isStream() const;
  // "'objectID' 'title' 'uri'"; not the descriptive text of `description()`.
  std::string printableDescription() const;
  // Logs a dump of the item.
  void print() const;
  // The date in the short date style of the user's locale, or "".
  std::string shortDateString() const;
  // The display word of the media type ("Video", "AudioStream", ...).
  std::string mediaTypeString() const;

  // Typing.
  // 0x101 and 0x102 also set the stored stream flag, 8 sets isContainer;
  // neither flag is ever cleared here.
  void setMediaType(CRVNMediaType mediaType);
  void setMediaTypeFromString(std::string_view text) { setMediaType(mediaTypeFromString(text)); }
  // From the file name's extension; stored without the flags of setMediaType.
  void setMediaTypeFromFilename(std::string_view filename);
  // "corvanetv.splash" sets isSplash; nothing clears it.
  void setParentID(std::optional<std::string> parentID);
  // Sets the parent id to "corvanetv.splash" or "0".
  void setIsSplash(bool isSplash);

  static CRVNMediaType mediaTypeFromString(std::string_view text);
  static std::string stringFromMediaType(CRVNMediaType mediaType);
  static CRVNAppType appTypeFromString(std::string_view text);
  static std::string stringFromAppType(CRVNAppType appType);
  static std::optional<std::string> defaultFilenameForAppType(CRVNAppType appType);
  static bool arrayContainsString(const std::vector<std::string>& array, std::string_view string, bool caseInsensitive);
  static bool isVideoExtension(std::string_view extension);
  static bool isAudioExtension(std::string_view extension);
  static bool isPhotoExtension(std::string_view extension);

  // The lock the DIDL writer holds while it writes this item's DIDL.
  std::recursive_mutex& didlLock() const { return _didlLock; }

  int64_t indexOfBestResource() const { return _indexOfBestResource; }
  void setIndexOfBestResource(int64_t index) { _indexOfBestResource = index; }
  int64_t iDeviceBestResource() const { return _iDeviceBestResource; }
  void setIDeviceBestResource(int64_t index) { _iDeviceBestResource = index; }
  const std::optional<std::string>& classType() const { return _classType; }
  void setClassType(std::optional<std::string> v) { _classType = std::move(v); }
  const std::optional<std::string>& classFriendlyName() const { return _classFriendlyName; }
  void setClassFriendlyName(std::optional<std::string> v) { _classFriendlyName = std::move(v); }
  const std::optional<std::string>& objectID() const { return _objectID; }
  void setObjectID(std::optional<std::string> v) { _objectID = std::move(v); }
  const std::optional<std::string>& parentID() const { return _parentID; }
  const std::optional<std::string>& otherID() const { return _otherID; }
  void setOtherID(std::optional<std::string> v) { _otherID = std::move(v); }
  const std::optional<std::string>& title() const { return _title; }
  void setTitle(std::optional<std::string> v) { _title = std::move(v); }
  const std::optional<std::string>& creator() const { return _creator; }
  void setCreator(std::optional<std::string> v) { _creator = std::move(v); }
  const std::optional<std::string>& artist() const { return _artist; }
  void setArtist(std::optional<std::string> v) { _artist = std::move(v); }
  const std::optional<std::string>& album() const { return _album; }
  void setAlbum(std::optional<std::string> v) { _album = std::move(v); }
  const std::optional<std::string>& genre() const { return _genre; }
  void setGenre(std::optional<std::string> v) { _genre = std::move(v); }
  const std::optional<Date>& date() const { return _date; }
  void setDate(std::optional<Date> v) { _date = v; }
  const std::optional<std::string>& exportedURL() const { return _exportedURL; }
  void setExportedURL(std::optional<std::string> v) { _exportedURL = std::move(v); }
  // The descriptive text of the item.
  const std::optional<std::string>& description() const { return _description; }
  void setDescription(std::optional<std::string> v) { _description = std::move(v); }
  const std::optional<std::string>& longDescription() const { return _longDescription; }
  void setLongDescription(std::optional<std::string> v) { _longDescription = std::move(v); }
  const std::optional<std::string>& iconUri() const { return _iconUri; }
  void setIconUri(std::optional<std::string> v) { _iconUri = std::move(v); }
  const std::optional<std::string>& parentIconUri() const { return _parentIconUri; }
  void setParentIconUri(std::optional<std::string> v) { _parentIconUri = std::move(v); }
  const std::optional<std::string>& region() const { return _region; }
  void setRegion(std::optional<std::string> v) { _region = std::move(v); }
  const std::optional<std::string>& rating() const { return _rating; }
  void setRating(std::optional<std::string> v) { _rating = std::move(v); }
  const std::optional<std::string>& rights() const { return _rights; }
  void setRights(std::optional<std::string> v) { _rights = std::move(v); }
  const std::optional<std::string>& descriptionDate() const { return _descriptionDate; }
  void setDescriptionDate(std::optional<std::string> v) { _descriptionDate = std::move(v); }
  const std::optional<std::string>& language() const { return _language; }
  void setLanguage(std::optional<std::string> v) { _language = std::move(v); }
  const std::optional<std::string>& topic() const { return _topic; }
  void setTopic(std::optional<std::string> v) { _topic = std::move(v); }
  const std::optional<std::string>& didl() const { return _didl; }
  void setDidl(std::optional<std::string> v) { _didl = std::move(v); }
  int32_t uriOrigin() const { return _uriOrigin; }
  void setUriOrigin(int32_t v) { _uriOrigin = v; }
  bool isContainer() const { return _isContainer; }
  void setIsContainer(bool v) { _isContainer = v; }
  // The stored stream flag (isStream() answers from the media type).
  bool storedIsStream() const { return _isStream; }
  void setIsStream(bool v) { _isStream = v; }
  bool isSplash() const { return _isSplash; }
  bool isHistoryItem() const { return _isHistoryItem; }
  void setIsHistoryItem(bool v) { _isHistoryItem = v; }
  bool isIrregularItem() const { return _isIrregularItem; }
  void setIsIrregularItem(bool v) { _isIrregularItem = v; }
  bool isLocalNetworkFile() const { return _isLocalNetworkFile; }
  void setIsLocalNetworkFile(bool v) { _isLocalNetworkFile = v; }
  bool restricted() const { return _restricted; }
  void setRestricted(bool v) { _restricted = v; }
  bool loggedIn() const { return _loggedIn; }
  void setLoggedIn(bool v) { _loggedIn = v; }
  bool shareable() const { return _shareable; }
  void setShareable(bool v) { _shareable = v; }
  CRVNMediaType mediaType() const { return _mediaType; }
  CRVNAppType appType() const { return _appType; }
  void setAppType(CRVNAppType v) { _appType = v; }
  void setFilename(std::optional<std::string> v) { _filename = std::move(v); }
  const std::optional<Date>& dbDate() const { return _dbDate; }
  void setDbDate(std::optional<Date> v) { _dbDate = v; }
  int64_t dbID() const { return _dbID; }
  void setDbID(int64_t v) { _dbID = v; }
  const std::optional<std::string>& errorInfo() const { return _errorInfo; }
  void setErrorInfo(std::optional<std::string> v) { _errorInfo = std::move(v); }
  const std::optional<Dict>& extras() const { return _extras; }
  std::optional<Dict>& extras() { return _extras; }
  void setExtras(std::optional<Dict> v) { _extras = std::move(v); }
  uint64_t sambaType() const { return _sambaType; }
  void setSambaType(uint64_t v) { _sambaType = v; }
  const std::shared_ptr<const CRVNPlaybackOptions>& playbackOptions() const { return _playbackOptions; }
  void setPlaybackOptions(std::shared_ptr<const CRVNPlaybackOptions> v) { _playbackOptions = std::move(v); }

 private:
  // The index `mainResource` answers for a non-empty list.
  size_t mainResourceIndex() const;
  // `filename` without creating a main resource.
  std::optional<std::string> derivedFilename() const;

  ResourceList _mediaItemResourceList;
  int64_t _indexOfBestResource = -1;
  int64_t _iDeviceBestResource = -1;
  std::optional<std::string> _classType;
  std::optional<std::string> _classFriendlyName;
  std::optional<std::string> _objectID;
  std::optional<std::string> _parentID;
  std::optional<std::string> _otherID;
  std::optional<std::string> _title;
  std::optional<std::string> _creator;
  std::optional<std::string> _artist;
  std::optional<std::string> _album;
  std::optional<std::string> _genre;
  std::optional<Date> _date;
  std::optional<std::string> _exportedURL;
  std::optional<std::string> _description;
  std::optional<std::string> _longDescription;
  std::optional<std::string> _iconUri;
  std::optional<std::string> _parentIconUri;
  std::optional<std::string> _region;
  std::optional<std::string> _rating;
  std::optional<std::string> _rights;
  std::optional<std::string> _descriptionDate;
  std::optional<std::string> _language;
  std::optional<std::string> _topic;
  std::optional<std::string> _didl;
  int32_t _uriOrigin = 0;
  bool _isContainer = false;
  bool _isStream = false;
  bool _isSplash = false;
  bool _isHistoryItem = false;
  bool _isIrregularItem = false;
  bool _isLocalNetworkFile = false;
  bool _restricted = false;
  bool _loggedIn = true;
  bool _shareable = false;
  CRVNMediaType _mediaType = CRVNMediaType::Unknown;
  CRVNAppType _appType = CRVNAppType::Generic;
  std::optional<std::string> _filename;
  std::optional<Date> _dbDate;
  int64_t _dbID = 0;
  std::optional<std::string> _errorInfo;
  std::optional<Dict> _extras;
  uint64_t _sambaType = 0;
  std::shared_ptr<const CRVNPlaybackOptions> _playbackOptions;
  mutable std::recursive_mutex _didlLock;
};

}  // namespace crvn
