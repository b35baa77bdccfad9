#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlayList.h"

#include <random>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/CRVNPlayerDevice.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaylistMediaItem.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

CRVNMediaPlayList::RandomSource defaultRandomSource() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return uint32_t((*engine)()); };
}

}  // namespace

CRVNMediaPlayList::CRVNMediaPlayList() : _randomSource(defaultRandomSource()) {}

CRVNMediaPlayList::CRVNMediaPlayList(CRVNPlaylistType playlistType, std::shared_ptr<CRVNPlayerDevice> playerDevice,
                                     std::weak_ptr<CRVNMediaPlaylistDelegate> delegate)
    : CRVNMediaPlayList() {
  int32_t playOnDevice = playerDevice && playerDevice->deviceType() == CRVNPlayerDeviceType::Local ? 0 : 1;
  setTypedDefaults(playlistType, playOnDevice, std::move(delegate));
  _playerDevice = std::move(playerDevice);
}

CRVNMediaPlayList::CRVNMediaPlayList(CRVNPlaylistType playlistType, int32_t playOnDevice,
                                     std::weak_ptr<CRVNMediaPlaylistDelegate> delegate)
    : CRVNMediaPlayList() {
  setTypedDefaults(playlistType, playOnDevice, std::move(delegate));
  setFilterFor(playerDeviceType());
}

void CRVNMediaPlayList::setTypedDefaults(CRVNPlaylistType playlistType, int32_t playOnDevice,
                                         std::weak_ptr<CRVNMediaPlaylistDelegate> delegate) {
  _playlistType = playlistType;
  _playOnDevice = playOnDevice;
  _delegate = std::move(delegate);
  _autoplay = CRVNAutoplayMode::NextItem;
  _seekAtStart = false;
  _showLoadingViews = true;
  _youTubeQuality = 1;
  _mediaRepeat = 0;
}

int32_t CRVNMediaPlayList::playerDeviceType() const {
  if (_playOnDevice == 0) return 1;
  if (_playOnDevice == 1) return 2;
  return 3;
}

// ---- Filling and the play order

std::shared_ptr<CRVNMediaItem> CRVNMediaPlayList::copyForPlaylist(const CRVNMediaItem& item) const {
  if (!mediaItemOfPlaylistType(item)) return nullptr;
  return std::make_shared<CRVNPlaylistMediaItem>(item);
}

void CRVNMediaPlayList::setMediaPlaylist(const std::shared_ptr<CRVNMediaItemList>& mediaItemList) {
  std::lock_guard<std::recursive_mutex> lock(_fillLock);
  if (!mediaItemList) {
    CRVNLog(this, "MediaPlaylist:setMediaPlaylist: mediaItemList NIL!");
    return;
  }
  if (mediaItemList->count() == 0) {
    CRVNLog(this, "MediaPlaylist:setMediaPlaylist: mediaItemList EMPTY!");
    return;
  }
  // The source may be this playlist itself: take what is needed before emptying.
  ItemArray source = mediaItemList->mediaItemList();
  int64_t current = mediaItemList->currentMediaIndex();
  int32_t filterFor = mediaItemList->filterFor();
  int32_t filterBy = mediaItemList->filterBy();
  removeAllItems();
  setFilterFor(filterFor);
  setFilterBy(filterBy);
  _originalList = source;
  setCurrentMediaIndex(current);
  for (size_t i = 0; i < source.size(); ++i) {
    auto copy = copyForPlaylist(*source[i]);
    if (copy && copy->itemResourcesCount() > 0) addItem(copy);
    if (int64_t(i) == current) setCurrentMediaIndex(count() - 1);
  }
  CRVNLog(this, format("[%s %s (%s:%d)] new playlist contains %lu objects", kClassName, "setMediaPlaylist",
                       __FILE_NAME__, __LINE__, (unsigned long)count()));
  setPlayListShuffle(false);
}

void CRVNMediaPlayList::setPlayListShuffle(bool shuffle) {
  if (currentMediaIndex() == -1) {
    CRVNLog(this, "MediaPlaylist:setPlayListShuffle: _currentMediaIndex NOT SET (-1)!");
    return;
  }
  _shuffle = shuffle;
  // itemAtIndex refuses (and logs) an index outside the list.
  std::shared_ptr<CRVNMediaItem> keep = !_playList.empty() ? _currentMediaItem : itemAtIndex(currentMediaIndex());
  _playList.clear();
  std::vector<int64_t> candidates;
  for (int64_t i = 0; i < count(); ++i) candidates.push_back(i);
  while (!candidates.empty()) {
    size_t k = shuffle ? size_t(_randomSource() % uint32_t(candidates.size())) : 0;
    int64_t index = candidates[k];
    candidates.erase(candidates.begin() + std::ptrdiff_t(k));
    _playList.push_back(index);
    if (keep && itemAtIndex(index)->isLikeMediaItem(*keep)) setCurrentMediaIndex(int64_t(_playList.size()) - 1);
  }
  updateCurrentItemAfterRebuild();
}

void CRVNMediaPlayList::setAllItems() {
  if (deviceMediaItemList()) {
    ItemArray copies;
    for (const auto& item : mediaItemList()) {
      if (auto copy = copyForPlaylist(*item)) copies.push_back(copy);
    }
    setDeviceMediaItemList(std::move(copies));
  }
  _playList.clear();
  for (int64_t i = 0; i < count(); ++i) _playList.push_back(i);
  updateCurrentItemAfterRebuild();
}

void CRVNMediaPlayList::updateCurrentItemAfterRebuild() {
  if (!_playList.empty()) {
    _currentMediaItem = itemAtIndex(currentMediaPosition());
    return;
  }
  CRVNLog(this, "MediaPlaylist:setPlayListShuffle: playlist indexes EMPTY!");
  if (count() > 0) {
    CRVNLog(this, "MediaPlaylist:setPlayListShuffle: playlist items NOT EMPTY");
  } else {
    setCurrentMediaIndex(-1);
    _currentMediaItem = nullptr;
  }
}

void CRVNMediaPlayList::addMedaItem(const std::shared_ptr<CRVNMediaItem>& item, int64_t /*itemIndex*/) {
  if (!item) return;
  auto copy = copyForPlaylist(*item);
  if (!copy || copy->itemResourcesCount() == 0) return;
  addItem(copy);
  if (_currentMediaItem && _currentMediaItem->isLikeMediaItem(*item)) setCurrentMediaIndex(count() - 1);
}

// ---- Moves and questions

int64_t CRVNMediaPlayList::playOrderEntry(int64_t position) const {
  return position >= 0 && size_t(position) < _playList.size() ? _playList[size_t(position)] : -1;
}

int64_t CRVNMediaPlayList::nextMediaIndex() const {
  int64_t position = currentMediaIndex();
  if (position == -1) return -1;
  // Unsigned, as the length of an empty order minus one is then the largest number.
  if (uint64_t(position) >= uint64_t(_playList.size()) - 1) return 0;
  return position + 1;
}

int64_t CRVNMediaPlayList::previousMediaIndex() const {
  int64_t position = currentMediaIndex();
  if (position == -1) {
    CRVNLog(this, "MediaPlaylist:previousMediaIndex: _currentMediaIndex NOT SET (-1)!");
    return -1;
  }
  return position > 0 ? position - 1 : int64_t(_playList.size()) - 1;
}

int64_t CRVNMediaPlayList::currentMediaPosition() const {
  int64_t position = currentMediaIndex();
  if (position == -1) {
    CRVNLog(this, "MediaPlaylist:currentMediaPosition: _currentMediaIndex NOT SET (-1)!");
    return 0;
  }
  int64_t entry = playOrderEntry(position);
  if (entry == -1) {
    CRVNLog(this, format("MediaPlaylist:currentMediaPosition: _currentMediaIndex %ld beyond bounds of playlist "
                         "indexes",
                         long(position)));
  }
  return entry;
}

void CRVNMediaPlayList::setNext() {
  if (currentMediaIndex() == -1) {
    CRVNLog(this, "MediaPlaylist:setNext: _currentMediaIndex NOT SET (-1)!");
    return;
  }
  _currentTrackPosition = 0;
  setCurrentMediaIndex(nextMediaIndex());
  _currentMediaItem = itemAtIndex(currentMediaPosition());
}

void CRVNMediaPlayList::setPrevious() {
  if (currentMediaIndex() == -1) {
    CRVNLog(this, "MediaPlaylist:setPrevious: _currentMediaIndex NOT SET (-1)!");
    return;
  }
  _currentTrackPosition = 0;
  setCurrentMediaIndex(previousMediaIndex());
  _currentMediaItem = itemAtIndex(currentMediaPosition());
}

void CRVNMediaPlayList::setAtIndex(int64_t position) {
  if (playOrderEntry(position) == -1) {
    CRVNLog(this, format("MediaPlaylist:setAtIndex: index %ld beyond bounds of playlist indexes", long(position)));
    return;
  }
  _currentTrackPosition = 0;
  setCurrentMediaIndex(position);
  _currentMediaItem = itemAtIndex(currentMediaPosition());
}

void CRVNMediaPlayList::setLastOk() {
  if (currentMediaIndex() == -1) {
    CRVNLog(this, "MediaPlaylist:setLastOk: _currentMediaIndex NOT SET (-1)!");
    return;
  }
  setCurrentMediaIndex(_lastMediaItemIndex);
}

std::shared_ptr<CRVNMediaItem> CRVNMediaPlayList::nextMediaItem() const {
  if (currentMediaIndex() == -1) {
    CRVNLog(this, "MediaPlaylist:nextMediaItem: _currentMediaIndex NOT SET (-1)!");
    return nullptr;
  }
  return itemAtIndex(playOrderEntry(nextMediaIndex()));
}

std::shared_ptr<CRVNMediaItem> CRVNMediaPlayList::previousMediaItem() const {
  if (currentMediaIndex() == -1) {
    CRVNLog(this, "MediaPlaylist:previousMediaItem: _currentMediaIndex NOT SET (-1)!");
    return nullptr;
  }
  return itemAtIndex(playOrderEntry(previousMediaIndex()));
}

// ---- Preparation

void CRVNMediaPlayList::prepareMediaItem(const std::shared_ptr<CRVNMediaItem>& item) {
  if (!item) {
    itemReadyAndOk(nullptr, false);
    return;
  }
  CRVNLog(this, format("PREPARING: %s %s, %s", CRVNMediaItem::stringFromAppType(item->appType()).c_str(),
                       item->mediaTypeString().c_str(), item->title() ? item->title()->c_str() : "(null)"));
  itemReadyAndOk(item, true);
}

void CRVNMediaPlayList::itemReadyAndOk(const std::shared_ptr<CRVNMediaItem>& item, bool ok) {
  if (ok) _lastMediaItemIndex = currentMediaIndex();
  if (item) item->setPlaybackOptions(_playbackOptions);
  if (auto delegate = _delegate.lock()) delegate->playlistItemReady(item, ok);
}

void CRVNMediaPlayList::prepareCurrentItem() {
  if (!_currentMediaItem) {
    CRVNLog(this, "MediaPlaylist: _currentMediaItem NIL! NOT PREPARING!");
    itemReadyAndOk(nullptr, false);
    return;
  }
  prepareMediaItem(_currentMediaItem);
}

void CRVNMediaPlayList::preparePrevious() {
  if (!_currentMediaItem) {
    CRVNLog(this, "MediaPlaylist:preparePrevious: _currentMediaItem NIL! NOT PREPARING!");
    itemReadyAndOk(nullptr, false);
    return;
  }
  if (currentMediaIndex() == -1) {
    CRVNLog(this, "MediaPlaylist:preparePrevious: _currentMediaIndex NOT SET (-1)!");
    itemReadyAndOk(_currentMediaItem, false);
    return;
  }
  auto item = previousMediaItem();
  if (item != _currentMediaItem) prepareMediaItem(item);
}

void CRVNMediaPlayList::prepareNext() {
  if (!_currentMediaItem) {
    CRVNLog(this, "MediaPlaylist:prepareNext: _currentMediaItem NIL! NOT PREPARING!");
    itemReadyAndOk(nullptr, false);
    return;
  }
  if (currentMediaIndex() == -1) {
    CRVNLog(this, "MediaPlaylist:prepareNext: _currentMediaIndex NOT SET (-1)!");
    itemReadyAndOk(_currentMediaItem, false);
    return;
  }
  auto item = nextMediaItem();
  if (item != _currentMediaItem) prepareMediaItem(item);
}

bool CRVNMediaPlayList::mediaItemOfPlaylistType(const CRVNMediaItem& item) const {
  switch (_playlistType) {
    case CRVNPlaylistType::All: return true;
    case CRVNPlaylistType::Audio: return item.isAudio();
    case CRVNPlaylistType::Photo: return item.isPhoto();
    case CRVNPlaylistType::Video: return item.isVideo();
  }
  return false;
}

void CRVNMediaPlayList::removeAllItems() {
  _currentMediaItem = nullptr;
  CRVNMediaItemList::removeAllItems();
}

void CRVNMediaPlayList::finish() { _delegate.reset(); }

}  // namespace crvn
