#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemList.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNKeyedArchiver.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNKeyedUnarchiver.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

bool matches(const CRVNMediaItem& item, const std::optional<std::string>& objectID, CRVNAppType appType) {
  return objectID && item.objectID() == objectID && item.appType() == appType;
}

// Removes the matching items; answers the index at which the last one stood.
int64_t removeMatching(CRVNMediaItemList::ItemArray& items, size_t from, const std::optional<std::string>& objectID,
                       CRVNAppType appType) {
  int64_t removedAt = -1;
  for (size_t i = from; i < items.size();) {
    if (matches(*items[i], objectID, appType)) {
      items.erase(items.begin() + std::ptrdiff_t(i));
      removedAt = int64_t(i);
    } else {
      ++i;
    }
  }
  return removedAt;
}

std::string describe(const CRVNMediaItemList::ItemArray& items) {
  std::string text = "(";
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i ? ", " : "") + items[i]->printableDescription();
  }
  return text + ")";
}

}  // namespace

std::shared_ptr<CRVNMediaItemList> CRVNMediaItemList::initWithMediaItemList(const CRVNMediaItemList& list) {
  auto copy = std::make_shared<CRVNMediaItemList>();
  copy->_mediaItemList = list._mediaItemList;
  return copy;
}

Value CRVNMediaItemList::encodeWithCoder() const {
  CRVNKeyedArchiver coder;
  Array items;
  for (const auto& item : _mediaItemList) items.push_back(item->encodeWithCoder());
  coder.encodeObject("internalListKey", Value(std::move(items)));
  coder.encodeInt64("currentMediaIndexKey", _currentMediaIndex);
  coder.encodeInt64("filterByKey", _filterBy);
  coder.encodeInt64("filterForKey", _filterFor);
  return coder.archive();
}

std::shared_ptr<CRVNMediaItemList> CRVNMediaItemList::initWithCoder(const Value& archive) {
  CRVNKeyedUnarchiver coder(archive);
  auto list = std::make_shared<CRVNMediaItemList>();
  if (const Array* items = coder.decodeArray("internalListKey")) {
    for (const Value& element : *items) {
      auto item = CRVNMediaItem::initWithCoder(element);
      if (!item) return nullptr;
      list->_mediaItemList.push_back(std::move(item));
    }
  }
  list->_currentMediaIndex = coder.decodeInt64("currentMediaIndexKey");
  list->_filterBy = int32_t(coder.decodeInt64("filterByKey"));
  list->_filterFor = int32_t(coder.decodeInt64("filterForKey"));
  return coder.isMalformed() ? nullptr : list;
}

std::shared_ptr<CRVNMediaItem> CRVNMediaItemList::itemAtIndex(int64_t index) const {
  if (!isValidIndex(index)) {
    CRVNLog(this, format("MediaItemList:itemAtIndex: index %ld beyond bounds of array _internalList", long(index)));
    return nullptr;
  }
  return _mediaItemList[size_t(index)];
}

int64_t CRVNMediaItemList::addItem(std::shared_ptr<CRVNMediaItem> item, bool andToDeviceList) {
  if (!item) {
    CRVNLog(this, format("[%s %s (%s:%d)] %s", kClassName, "addItem", __FILE_NAME__, __LINE__,
                         "attempt to add nil object!"));
    return -1;
  }
  if (andToDeviceList && _deviceMediaItemList) _deviceMediaItemList->push_back(item);
  _mediaItemList.push_back(std::move(item));
  return count() - 1;
}

void CRVNMediaItemList::insertItem(std::shared_ptr<CRVNMediaItem> item, int64_t atIndex) {
  if (!item) {
    CRVNLog(this, format("[%s %s (%s:%d)] %s", kClassName, "insertItem", __FILE_NAME__, __LINE__,
                         "attempt to insert nil object!"));
    return;
  }
  if (!isValidIndex(atIndex)) {
    CRVNLog(this, format("CRVNMediaItemList:insertItemAtIndex: index %ld beyond bounds of array _internalList",
                         long(atIndex)));
    return;
  }
  _mediaItemList.insert(_mediaItemList.begin() + atIndex, std::move(item));
}

void CRVNMediaItemList::removeItemAtIndex(int64_t index) {
  if (!isValidIndex(index)) {
    CRVNLog(this, format("CRVNMediaItemList:removeItemAtIndex: index %ld beyond bounds of array _internalList",
                         long(index)));
    return;
  }
  _mediaItemList.erase(_mediaItemList.begin() + index);
}

void CRVNMediaItemList::removeFromList(int64_t index) {
  if (!isValidIndex(index)) {
    CRVNLog(this, format("CRVNMediaItemList:removeFromList: index %ld beyond bounds of array _internalList",
                         long(index)));
    return;
  }
  _mediaItemList.erase(_mediaItemList.begin() + index);
}

void CRVNMediaItemList::swapItemsFrom(int64_t from, int64_t to) {
  // `to` counts in the list without the moved item.
  if (!isValidIndex(from) || to < 0 || to >= count()) {
    CRVNLog(this, format("CRVNMediaItemList:swapItemsFrom: indexes %ld, %ld beyond bounds of array _internalList",
                         long(from), long(to)));
    return;
  }
  std::shared_ptr<CRVNMediaItem> current = itemAtIndex(_currentMediaIndex);
  std::shared_ptr<CRVNMediaItem> moved = _mediaItemList[size_t(from)];
  _mediaItemList.erase(_mediaItemList.begin() + from);
  _mediaItemList.insert(_mediaItemList.begin() + to, std::move(moved));
  if (!current) return;
  for (size_t i = 0; i < _mediaItemList.size(); ++i) {
    if (_mediaItemList[i] == current) {
      _currentMediaIndex = int64_t(i);
      return;
    }
  }
}

int64_t CRVNMediaItemList::removeItemWithObjectID(const std::optional<std::string>& objectID, CRVNAppType appType,
                                                  bool removeFromSearch) {
  int64_t answer = -1;
  if (_deviceMediaItemList) {
    answer = removeMatching(*_deviceMediaItemList, 0, objectID, appType);
    // The list is searched from the index the device sublist gave.
    if (answer >= 0) removeMatching(_mediaItemList, size_t(answer), objectID, appType);
  }
  if (removeFromSearch && _searchMediaItemList) {
    int64_t removedAt = removeMatching(*_searchMediaItemList, 0, objectID, appType);
    if (removedAt >= 0) answer = removedAt;
  }
  return answer;
}

std::shared_ptr<CRVNMediaItem> CRVNMediaItemList::itemWithObjectID(const std::optional<std::string>& objectID,
                                                                   CRVNAppType appType) const {
  for (const auto& item : _mediaItemList) {
    if (objectID && item->objectID() == objectID) return item;
  }
  CRVNLog(this, format("CRVNMediaItemList:itemWithObjectID: objectID %s not found (appType: %d)",
                       objectID ? objectID->c_str() : "(null)", int(appType)));
  return nullptr;
}

int64_t CRVNMediaItemList::indexOfItem(const CRVNMediaItem& item) const {
  for (size_t i = 0; i < _mediaItemList.size(); ++i) {
    if (_mediaItemList[i]->isLikeMediaItem(item)) return int64_t(i);
  }
  return -1;
}

void CRVNMediaItemList::removeAllItems() {
  _mediaItemList.clear();
  if (_deviceMediaItemList) _deviceMediaItemList->clear();
  if (_searchMediaItemList) _searchMediaItemList->clear();
}

std::shared_ptr<CRVNMediaItem> CRVNMediaItemList::lastItem() const {
  return _mediaItemList.empty() ? nullptr : _mediaItemList.back();
}

void CRVNMediaItemList::filterMatchingQuery(const std::optional<std::string>& query,
                                            const CRVNMediaFilteringHooks::MatchMethod& matchMethod) {
  if (CRVNMediaFilteringHooks* filtering = CRVNMediaFilteringHooks::installed()) {
    filtering->filterMatchingQuery(*this, query, matchMethod);
  }
}

std::string CRVNMediaItemList::description() const {
  if (_deviceMediaItemList) return format("dev: %s", describe(*_deviceMediaItemList).c_str());
  return format("int: %s", describe(_mediaItemList).c_str());
}

}  // namespace crvn
