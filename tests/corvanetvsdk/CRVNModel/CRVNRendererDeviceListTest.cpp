#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceList.h"

#include <gtest/gtest.h>

namespace crvn {
namespace {

struct Added {
  std::string uuid;
  std::optional<std::string> name;
  uint64_t priority;
  int64_t expectedIndex;
};

std::shared_ptr<CRVNRendererDevice> makeDevice(const std::string& uuid, std::optional<std::string> name,
                                               uint64_t priority = 0) {
  auto device = std::make_shared<CRVNRendererDevice>();
  device->setUuid(uuid);
  device->setFriendlyName(std::move(name));
  device->setPriority(priority);
  return device;
}

std::vector<std::string> order(const CRVNRendererDeviceList& list) {
  std::vector<std::string> uuids;
  list.enumerateUsingBlock([&](const auto& device, int64_t, bool&) { uuids.push_back(*device->uuid()); });
  return uuids;
}

struct InsertCase {
  const char* title;
  std::vector<Added> added;
  std::vector<std::string> finalOrder;
};

TEST(CRVNRendererDeviceListTest, InsertOrder) {
  const InsertCase cases[] = {
      {"distinct names go to the front",
       {{"A", "Alpha", 0, 0}, {"B", "Bravo", 0, 0}, {"C", "Charlie", 0, 0}},
       {"C", "B", "A"}},
      {"a name like the first goes before the first differing one",
       {{"A", "Alpha", 0, 0}, {"B", "Bravo", 0, 0}, {"C", "Charlie", 0, 0}, {"D", "Charlie", 0, 1}},
       {"C", "D", "B", "A"}},
      {"higher priority first, a later priority-0 before the first priority-0 device",
       {{"A", "Alpha", 0, 0}, {"B", "Bravo", 0, 0}, {"P", "Prime", 1, 0}, {"E", "Echo", 0, 1}},
       {"P", "E", "B", "A"}},
      {"lower priority after every higher one",
       {{"P", "Prime", 2, 0}, {"Q", "Quebec", 1, 1}, {"R", "Romeo", 1, 1}},
       {"P", "R", "Q"}},
      {"no name is appended after its priority",
       {{"A", "Alpha", 0, 0}, {"B", "Bravo", 0, 0}, {"N", std::nullopt, 0, 2}, {"L", "Low", 0, 0}},
       {"L", "B", "A", "N"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CRVNRendererDeviceList list;
    for (const auto& a : c.added) EXPECT_EQ(list.addDevice(makeDevice(a.uuid, a.name, a.priority)), a.expectedIndex);
    EXPECT_EQ(order(list), c.finalOrder);
  }
}

TEST(CRVNRendererDeviceListTest, LookupsAndCurrentIndexRules) {
  CRVNRendererDeviceList list;
  EXPECT_EQ(list.getCurrentDeviceIndex(), -1);
  EXPECT_FALSE(list.setCurrentDeviceIndex(-1));
  for (const char* uuid : {"A", "B", "C"}) list.addDevice(makeDevice(uuid, uuid));
  EXPECT_EQ(list.count(), 3u);
  EXPECT_EQ(list.indexOfDeviceWithUUID("B"), 1);
  EXPECT_EQ(list.indexOfDeviceWithUUID("Z"), -1);
  EXPECT_EQ(list.deviceAtIndex(-1), nullptr);
  EXPECT_EQ(list.deviceAtIndex(3), nullptr);
  EXPECT_EQ(*list.deviceAtIndex(0)->uuid(), "C");

  EXPECT_TRUE(list.setCurrentDeviceIndex(1));
  EXPECT_FALSE(list.setCurrentDeviceIndex(1));
  EXPECT_FALSE(list.setCurrentDeviceIndex(-2));
  EXPECT_FALSE(list.setCurrentDeviceIndex(3));
  EXPECT_TRUE(list.setCurrentDeviceIndex(-1));
  EXPECT_FALSE(list.setCurrentDeviceWithUUID("Z"));
  EXPECT_TRUE(list.setCurrentDevice(list.deviceAtIndex(2)));
  EXPECT_EQ(list.getCurrentDeviceIndex(), 2);

  EXPECT_EQ(list.removeDeviceWithUUID("Z"), -1);
  EXPECT_EQ(list.count(), 3u);
  EXPECT_EQ(list.getCurrentDeviceIndex(), 2);

  list.clear();
  EXPECT_EQ(list.deviceAtIndex(0), nullptr);
  EXPECT_EQ(list.getCurrentDeviceIndex(), -1);
}

struct KeepCurrentCase {
  const char* title;
  std::function<void(CRVNRendererDeviceList&)> change;
  std::optional<std::string> currentAfter;
};

TEST(CRVNRendererDeviceListTest, ChangesKeepTheCurrentIndexOnTheSameDevice) {
  const KeepCurrentCase cases[] = {
      {"remove before the current one", [](auto& list) { list.removeDeviceWithUUID("C"); }, "B"},
      {"remove after the current one", [](auto& list) { list.removeDeviceAtIndex(2); }, "B"},
      {"remove the current one", [](auto& list) { list.removeDeviceWithUUID("B"); }, std::nullopt},
      {"insert at the front", [](auto& list) { list.addDevice(makeDevice("D", "Delta")); }, "B"},
      {"insert at the end", [](auto& list) { list.addDevice(makeDevice("N", std::nullopt)); }, "B"},
      {"out-of-range removal is refused", [](auto& list) { list.removeDeviceAtIndex(7); }, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CRVNRendererDeviceList list;
    for (const char* uuid : {"A", "B", "C"}) list.addDevice(makeDevice(uuid, uuid));  // C, B, A
    ASSERT_TRUE(list.setCurrentDeviceWithUUID("B"));
    c.change(list);
    auto current = list.deviceAtIndex(list.getCurrentDeviceIndex());
    EXPECT_EQ(current ? current->uuid() : std::nullopt, c.currentAfter);
  }
}

TEST(CRVNRendererDeviceListTest, EnumerationStops) {
  CRVNRendererDeviceList list;
  for (const char* uuid : {"A", "B", "C"}) list.addDevice(makeDevice(uuid, uuid));
  int visited = 0;
  list.enumerateUsingBlock([&](const auto&, int64_t index, bool& stop) {
    ++visited;
    stop = index == 1;
  });
  EXPECT_EQ(visited, 2);
}

}  // namespace
}  // namespace crvn
