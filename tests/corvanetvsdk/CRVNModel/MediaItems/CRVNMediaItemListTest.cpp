#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaFilteringHooks.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemList.h"

using namespace crvn;

namespace {

std::shared_ptr<CRVNMediaItem> item(const std::string& id, CRVNAppType appType = CRVNAppType::Generic) {
  auto item = std::make_shared<CRVNMediaItem>(id, appType, CRVNMediaType::Video);
  item->setTitle(id);
  return item;
}

std::vector<std::string> ids(const CRVNMediaItemList::ItemArray& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i->objectID().value_or("(null)"));
  return out;
}

using Ids = std::vector<std::string>;

}  // namespace

TEST(CRVNMediaItemListTest, BadIndexesOnlyLog) {
  CRVNMediaItemList list;
  list.addItem(item("a"));
  list.addItem(item("b"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(list.itemAtIndex(-1), nullptr);
  EXPECT_EQ(list.itemAtIndex(2), nullptr);
  list.insertItem(item("c"), 2);
  list.insertItem(item("c"), -1);
  list.insertItem(nullptr, 0);
  list.removeItemAtIndex(2);
  list.removeItemAtIndex(-5);
  list.removeFromList(2);
  list.swapItemsFrom(0, 2);
  list.swapItemsFrom(-1, 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ids(list.mediaItemList()), (Ids{"a", "b"}));
  EXPECT_NE(log.find("MediaItemList:itemAtIndex: index -1 beyond bounds of array _internalList"), std::string::npos);
  EXPECT_NE(log.find("CRVNMediaItemList:insertItemAtIndex: index 2 beyond bounds of array _internalList"),
            std::string::npos);
  EXPECT_NE(log.find("CRVNMediaItemList:removeItemAtIndex: index 2 beyond bounds of array _internalList"),
            std::string::npos);
}

TEST(CRVNMediaItemListTest, AddInsertRemove) {
  CRVNMediaItemList list;
  EXPECT_EQ(list.currentMediaIndex(), 0);
  EXPECT_EQ(list.lastItem(), nullptr);
  EXPECT_EQ(list.addItem(item("a"), true), 0);  // no device sublist: the list only
  EXPECT_EQ(list.deviceMediaItemList(), std::nullopt);
  list.setDeviceMediaItemList(CRVNMediaItemList::ItemArray{});
  EXPECT_EQ(list.addItem(item("b"), true), 1);
  EXPECT_EQ(ids(*list.deviceMediaItemList()), (Ids{"b"}));
  EXPECT_EQ(list.addItem(nullptr), -1);
  list.insertItem(item("c"), 1);
  EXPECT_EQ(ids(list.mediaItemList()), (Ids{"a", "c", "b"}));
  list.removeItemAtIndex(0);
  list.removeFromList(1);
  EXPECT_EQ(ids(list.mediaItemList()), (Ids{"c"}));
  EXPECT_EQ(list.lastItem()->objectID(), "c");

  list.setSearchMediaItemList(CRVNMediaItemList::ItemArray{item("s")});
  list.removeAllItems();
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(list.deviceMediaItemList() && list.deviceMediaItemList()->empty());
  EXPECT_TRUE(list.searchMediaItemList() && list.searchMediaItemList()->empty());
}

TEST(CRVNMediaItemListTest, SwapMovesTheItemAndTheCurrentIndexFollows) {
  struct Case {
    int64_t from, to, current;
    Ids order;
    int64_t newCurrent;
  } cases[] = {
      {0, 2, 0, {"b", "c", "a", "d"}, 2},
      {3, 0, 1, {"d", "a", "b", "c"}, 2},
      {1, 1, 1, {"a", "b", "c", "d"}, 1},
      {2, 3, -1, {"a", "b", "d", "c"}, -1},  // no current item: the index stays
  };
  for (const auto& c : cases) {
    CRVNMediaItemList list;
    for (const char* id : {"a", "b", "c", "d"}) list.addItem(item(id));
    list.setCurrentMediaIndex(c.current);
    list.swapItemsFrom(c.from, c.to);
    EXPECT_EQ(ids(list.mediaItemList()), c.order) << c.from << "->" << c.to;
    EXPECT_EQ(list.currentMediaIndex(), c.newCurrent) << c.from << "->" << c.to;
  }
}

TEST(CRVNMediaItemListTest, LookupsByObjectIDAndLikeness) {
  CRVNMediaItemList list;
  list.addItem(item("a", CRVNAppType::YouTube));
  list.addItem(item("b"));
  EXPECT_EQ(list.itemWithObjectID(std::string("a"), CRVNAppType::Generic), list.itemAtIndex(0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(list.itemWithObjectID(std::string("z"), CRVNAppType::Flickr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "CRVNMediaItemList:itemWithObjectID: objectID z not found (appType: 4)"),
            std::string::npos);
  EXPECT_EQ(list.indexOfItem(*item("b")), 1);
  EXPECT_EQ(list.indexOfItem(*item("a")), -1);  // another app type
}

TEST(CRVNMediaItemListTest, RemoveByObjectIDWorksOnTheSublists) {
  CRVNMediaItemList plain;
  plain.addItem(item("x"));
  EXPECT_EQ(plain.removeItemWithObjectID(std::string("x"), CRVNAppType::Generic, true), -1);
  EXPECT_EQ(plain.count(), 1);

  CRVNMediaItemList list;
  for (const char* id : {"a", "x", "x", "b"}) list.addItem(item(id));
  list.setDeviceMediaItemList(list.mediaItemList());
  list.setSearchMediaItemList(CRVNMediaItemList::ItemArray{item("b"), item("x")});
  EXPECT_EQ(list.removeItemWithObjectID(std::string("x"), CRVNAppType::Generic, false), 1);
  EXPECT_EQ(ids(*list.deviceMediaItemList()), (Ids{"a", "b"}));
  EXPECT_EQ(ids(list.mediaItemList()), (Ids{"a", "b"}));
  EXPECT_EQ(ids(*list.searchMediaItemList()), (Ids{"b", "x"}));
  EXPECT_EQ(list.removeItemWithObjectID(std::string("x"), CRVNAppType::Generic, true), 1);
  EXPECT_EQ(ids(*list.searchMediaItemList()), (Ids{"b"}));
  EXPECT_EQ(list.removeItemWithObjectID(std::string("b"), CRVNAppType::YouTube, true), -1);
}

TEST(CRVNMediaItemListTest, CopyDescriptionAndSearch) {
  CRVNMediaItemList list;
  list.addItem(item("a"));
  list.setCurrentMediaIndex(0);
  list.setFilterBy(1);
  auto copy = CRVNMediaItemList::initWithMediaItemList(list);
  EXPECT_EQ(copy->itemAtIndex(0), list.itemAtIndex(0));
  EXPECT_EQ(copy->filterBy(), 0);
  EXPECT_EQ(list.description(), "int: ('a' 'a' '')");
  list.setDeviceMediaItemList(CRVNMediaItemList::ItemArray{});
  EXPECT_EQ(list.description(), "dev: ()");

  struct Search : CRVNMediaFilteringHooks {
    int64_t indexOfResource(const std::vector<std::shared_ptr<CRVNMediaItemResource>>&, const std::string&) override {
      return 0;
    }
    void filterMatchingQuery(CRVNMediaItemList& target, const std::optional<std::string>& query,
                             const MatchMethod& match) override {
      CRVNMediaItemList::ItemArray found;
      for (const auto& i : target.mediaItemList())
        if (query && match(*query, i)) found.push_back(i);
      target.setSearchMediaItemList(found);
    }
  } search;
  list.filterMatchingQuery(std::string("a"), [](const std::string&, const std::shared_ptr<CRVNMediaItem>&) {
    return true;
  });
  EXPECT_EQ(list.searchMediaItemList(), std::nullopt);  // no registry installed
  CRVNMediaFilteringHooks::install(&search);
  list.filterMatchingQuery(std::string("a"), [](const std::string& word, const std::shared_ptr<CRVNMediaItem>& i) {
    return i->title() == word;
  });
  CRVNMediaFilteringHooks::install(nullptr);
  ASSERT_TRUE(list.searchMediaItemList());
  EXPECT_EQ(ids(*list.searchMediaItemList()), (Ids{"a"}));
}
