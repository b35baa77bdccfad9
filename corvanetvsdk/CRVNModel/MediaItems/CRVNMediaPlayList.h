#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNAutoplayMode.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlaylistDelegate.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaylistType.h"

namespace crvn {

class CRVNPlayerDevice;

// The play queue of one renderer: copies of the items of one kind, a play
// order that may be shuffled, the current item, the autoplay mode and the
// resume position. It prepares items one at a time for its delegate.
//
// `currentMediaIndex` is a position in the play order (`playList`); its
// entry is the list index of the current item. -1 is the state without
// position, in which every move and question changes nothing. Positions and
// play-order entries are checked before use, so a stale position (after
// `removeAllItems`, `setLastOk` or a refill) reads as no item.
class CRVNMediaPlayList : public CRVNMediaItemList {
 public:
  static constexpr const char* kClassName = "CRVNMediaPlayList";
  // A random 32-bit number, for shuffling.
  using RandomSource = std::function<uint32_t()>;

  // Everything zero, NO or nil; autoplay 0, current index 0.
  CRVNMediaPlayList();
  // autoplay 2 (next), youTubeQuality 1, showLoadingViews YES; playOnDevice is
  // 1 unless the device is the local one.
  CRVNMediaPlayList(CRVNPlaylistType playlistType, std::shared_ptr<CRVNPlayerDevice> playerDevice,
                    std::weak_ptr<CRVNMediaPlaylistDelegate> delegate);
  // The same with no device; filterFor becomes playerDeviceType().
  CRVNMediaPlayList(CRVNPlaylistType playlistType, int32_t playOnDevice,
                    std::weak_ptr<CRVNMediaPlaylistDelegate> delegate);

  // 1 for playOnDevice 0, 2 for 1, 3 otherwise.
  int32_t playerDeviceType() const;

  // Fills the playlist with copies of the list's items of the playlist type
  // (those with resources) and rebuilds the play order unshuffled.
  void setMediaPlaylist(const std::shared_ptr<CRVNMediaItemList>& mediaItemList);
  // Rebuilds the play order, keeping the current item current.
  void setPlayListShuffle(bool shuffle);
  // Play order over all list items, in list order.
  void setAllItems();
  // Appends a copy of the item when it is of the playlist type and has
  // resources; the index argument is not used.
  void addMedaItem(const std::shared_ptr<CRVNMediaItem>& item, int64_t itemIndex);

  // Moves; each resets currentTrackPosition. Next and previous wrap around.
  void setNext();
  void setPrevious();
  // A position outside the play order is logged and changes nothing.
  void setAtIndex(int64_t position);
  void setLastOk();
  int64_t nextMediaIndex() const;
  int64_t previousMediaIndex() const;
  // The list index of the current position; -1 for a position outside the
  // play order.
  int64_t currentMediaPosition() const;
  std::shared_ptr<CRVNMediaItem> nextMediaItem() const;
  std::shared_ptr<CRVNMediaItem> previousMediaItem() const;

  // Preparation: each ends in the delegate's playlistItemReady.
  void prepareCurrentItem();
  void preparePrevious();
  void prepareNext();
  void prepareMediaItem(const std::shared_ptr<CRVNMediaItem>& item);
  void itemReadyAndOk(const std::shared_ptr<CRVNMediaItem>& item, bool ok);

  bool mediaItemOfPlaylistType(const CRVNMediaItem& item) const;
  // Clears the current item and the list; the play order, the position and
  // the settings stay.
  void removeAllItems() override;
  // Forgets the delegate: a finished playlist reports nothing more.
  void finish();

  // Tests pass a seeded source.
  void setRandomSource(RandomSource source) { _randomSource = std::move(source); }

  int64_t playlistID() const { return _playlistID; }
  void setPlaylistID(int64_t v) { _playlistID = v; }
  const std::optional<std::string>& playlistName() const { return _playlistName; }
  void setPlaylistName(std::optional<std::string> v) { _playlistName = std::move(v); }
  const std::optional<std::string>& playlistDescription() const { return _playlistDescription; }
  void setPlaylistDescription(std::optional<std::string> v) { _playlistDescription = std::move(v); }
  const std::optional<std::string>& thumbURL() const { return _thumbURL; }
  void setThumbURL(std::optional<std::string> v) { _thumbURL = std::move(v); }
  const std::optional<std::string>& created() const { return _created; }
  void setCreated(std::optional<std::string> v) { _created = std::move(v); }
  const ItemArray& originalList() const { return _originalList; }
  const std::vector<int64_t>& playList() const { return _playList; }
  const std::shared_ptr<CRVNMediaItem>& currentMediaItem() const { return _currentMediaItem; }
  void setCurrentMediaItem(std::shared_ptr<CRVNMediaItem> v) { _currentMediaItem = std::move(v); }
  const std::shared_ptr<CRVNPlayerDevice>& playerDevice() const { return _playerDevice; }
  void setPlayerDevice(std::shared_ptr<CRVNPlayerDevice> v) { _playerDevice = std::move(v); }
  int32_t playOnDevice() const { return _playOnDevice; }
  void setPlayOnDevice(int32_t v) { _playOnDevice = v; }
  std::shared_ptr<CRVNMediaPlaylistDelegate> delegate() const { return _delegate.lock(); }
  void setDelegate(std::weak_ptr<CRVNMediaPlaylistDelegate> v) { _delegate = std::move(v); }
  int64_t lastMediaItemIndex() const { return _lastMediaItemIndex; }
  void setLastMediaItemIndex(int64_t v) { _lastMediaItemIndex = v; }
  double currentTrackPosition() const { return _currentTrackPosition; }
  void setCurrentTrackPosition(double v) { _currentTrackPosition = v; }
  CRVNAutoplayMode autoplay() const { return _autoplay; }
  void setAutoplay(CRVNAutoplayMode v) { _autoplay = v; }
  bool shuffle() const { return _shuffle; }
  int32_t mediaRepeat() const { return _mediaRepeat; }
  void setMediaRepeat(int32_t v) { _mediaRepeat = v; }
  CRVNPlaylistType playlistType() const { return _playlistType; }
  void setPlaylistType(CRVNPlaylistType v) { _playlistType = v; }
  int32_t youTubeQuality() const { return _youTubeQuality; }
  void setYouTubeQuality(int32_t v) { _youTubeQuality = v; }
  bool showLoadingViews() const { return _showLoadingViews; }
  void setShowLoadingViews(bool v) { _showLoadingViews = v; }
  double requestedTrackPosition() const { return _requestedTrackPosition; }
  void setRequestedTrackPosition(double v) { _requestedTrackPosition = v; }
  bool seekAtStart() const { return _seekAtStart; }
  void setSeekAtStart(bool v) { _seekAtStart = v; }
  const std::shared_ptr<const CRVNPlaybackOptions>& playbackOptions() const { return _playbackOptions; }
  void setPlaybackOptions(std::shared_ptr<const CRVNPlaybackOptions> v) { _playbackOptions = std::move(v); }

 private:
  // The settings both typed initializers make.
  void setTypedDefaults(CRVNPlaylistType playlistType, int32_t playOnDevice,
                        std::weak_ptr<CRVNMediaPlaylistDelegate> delegate);
  // The play order's entry at a position, -1 outside it.
  int64_t playOrderEntry(int64_t position) const;
  // The current item from the current position (the last step of a rebuild).
  void updateCurrentItemAfterRebuild();
  std::shared_ptr<CRVNMediaItem> copyForPlaylist(const CRVNMediaItem& item) const;

  int64_t _playlistID = 0;
  std::optional<std::string> _playlistName;
  std::optional<std::string> _playlistDescription;
  std::optional<std::string> _thumbURL;
  std::optional<std::string> _created;
  ItemArray _originalList;
  std::vector<int64_t> _playList;
  std::shared_ptr<CRVNMediaItem> _currentMediaItem;
  std::shared_ptr<CRVNPlayerDevice> _playerDevice;
  int32_t _playOnDevice = 0;
  std::weak_ptr<CRVNMediaPlaylistDelegate> _delegate;
  int64_t _lastMediaItemIndex = 0;
  double _currentTrackPosition = 0;
  CRVNAutoplayMode _autoplay = CRVNAutoplayMode(0);
  bool _shuffle = false;
  int32_t _mediaRepeat = 0;
  CRVNPlaylistType _playlistType = CRVNPlaylistType::All;
  int32_t _youTubeQuality = 0;
  bool _showLoadingViews = false;
  double _requestedTrackPosition = 0;
  bool _seekAtStart = false;
  std::shared_ptr<const CRVNPlaybackOptions> _playbackOptions;
  RandomSource _randomSource;
  std::recursive_mutex _fillLock;
};

}  // namespace crvn
