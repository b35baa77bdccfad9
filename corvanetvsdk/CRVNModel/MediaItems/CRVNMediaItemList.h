#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNAppType.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaFilteringHooks.h"
#include "platform/values/Value.h"

namespace crvn {

class CRVNMediaItem;

// An ordered list of media items with the two sublists the media filtering
// sets (what the current devices can play, what a search matched), a
// current index (-1 for none) and the filtering settings. Bad indexes are
// logged and change nothing.
class CRVNMediaItemList {
 public:
  static constexpr const char* kClassName = "CRVNMediaItemList";
  using ItemArray = std::vector<std::shared_ptr<CRVNMediaItem>>;

  CRVNMediaItemList() = default;
  CRVNMediaItemList(const CRVNMediaItemList&) = delete;
  CRVNMediaItemList& operator=(const CRVNMediaItemList&) = delete;
  virtual ~CRVNMediaItemList() = default;

  // A new list holding the same item objects in the same order, everything
  // else as after construction.
  static std::shared_ptr<CRVNMediaItemList> initWithMediaItemList(const CRVNMediaItemList& list);
  // The keyed archive form (the sublists are not archived), and back;
  // nullptr for a malformed archive.
  Value encodeWithCoder() const;
  static std::shared_ptr<CRVNMediaItemList> initWithCoder(const Value& archive);

  std::shared_ptr<CRVNMediaItem> itemAtIndex(int64_t index) const;
  // Appends (also to the device sublist when asked and present) and answers
  // the new index; -1 for no item.
  int64_t addItem(std::shared_ptr<CRVNMediaItem> item, bool andToDeviceList);
  int64_t addItem(std::shared_ptr<CRVNMediaItem> item) { return addItem(std::move(item), false); }
  // At an index from 0 to count - 1 (not at count).
  void insertItem(std::shared_ptr<CRVNMediaItem> item, int64_t atIndex);
  void removeItemAtIndex(int64_t index);
  void removeFromList(int64_t index);
  // Moves the item at `from` to `to` (an index of the list without it); the
  // current index follows the current item.
  void swapItemsFrom(int64_t from, int64_t to);
  // Removes matching items of the device sublist (then of the list from the
  // found index on) and, when asked, of the search sublist; answers the
  // index at which the last removed item stood, -1 for none.
  int64_t removeItemWithObjectID(const std::optional<std::string>& objectID, CRVNAppType appType,
                                 bool removeFromSearch);
  // The first item with the object id; the app type only shows in the log.
  std::shared_ptr<CRVNMediaItem> itemWithObjectID(const std::optional<std::string>& objectID,
                                                  CRVNAppType appType) const;
  // The first index of an item alike to the given one, else -1.
  int64_t indexOfItem(const CRVNMediaItem& item) const;
  // Empties the list and both sublists.
  virtual void removeAllItems();
  std::shared_ptr<CRVNMediaItem> lastItem() const;
  int64_t count() const { return int64_t(_mediaItemList.size()); }
  // Hands the list to the media filtering's search.
  void filterMatchingQuery(const std::optional<std::string>& query,
                           const CRVNMediaFilteringHooks::MatchMethod& matchMethod);
  std::string description() const;

  const ItemArray& mediaItemList() const { return _mediaItemList; }
  const std::optional<ItemArray>& deviceMediaItemList() const { return _deviceMediaItemList; }
  void setDeviceMediaItemList(std::optional<ItemArray> list) { _deviceMediaItemList = std::move(list); }
  const std::optional<ItemArray>& searchMediaItemList() const { return _searchMediaItemList; }
  void setSearchMediaItemList(std::optional<ItemArray> list) { _searchMediaItemList = std::move(list); }
  int64_t currentMediaIndex() const { return _currentMediaIndex; }
  void setCurrentMediaIndex(int64_t index) { _currentMediaIndex = index; }
  // 0 by codecs, 1 by extension, 2 by DLNA.
  int32_t filterBy() const { return _filterBy; }
  void setFilterBy(int32_t filterBy) { _filterBy = filterBy; }
  int32_t filterFor() const { return _filterFor; }
  void setFilterFor(int32_t filterFor) { _filterFor = filterFor; }

 protected:
  bool isValidIndex(int64_t index) const { return index >= 0 && index < count(); }

 private:
  ItemArray _mediaItemList;
  std::optional<ItemArray> _deviceMediaItemList;
  std::optional<ItemArray> _searchMediaItemList;
  int64_t _currentMediaIndex = 0;
  int32_t _filterBy = 0;
  int32_t _filterFor = 0;
};

}  // namespace crvn
