// The device menu: the names of the TVs as the user reads them, each entry
// told apart from those whose names read alike, and the pick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <string>
#include <vector>

#include "app/ui/DeviceMenuTitles.h"
#include "app/ui/MainViewController.h"
#include "app/ui/UiTexts.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

QStringList menuEntries(QComboBox* popup) {
  QStringList result;
  for (int i = 0; i < popup->count(); ++i) result << popup->itemText(i);
  return result;
}

}  // namespace

TEST_F(WindowsTest, TheDeviceMenuTellsDevicesOfOneNameApart) {
  auto first = test::makeDevice("Living Room", "uuid-cast-aaaa");
  auto second = test::makeDevice("Living Room", "uuid-cast-bbbb");
  auto third = test::makeDevice("Living Room\n", "uuid-cast-cccc");
  auto dlna = test::makeDevice("Living Room", "uuid-dlna-dddd", CRVNRendererType::DLNA, "SonyTV");
  auto den = test::makeDevice("Den", "abc");
  devices->announce({den, first, second, third}, {dlna});
  // Of several TVs none is chosen by itself; the menu lists all with the other TVs after a header.
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->devicePopup()->count() == 7; }));
  EXPECT_EQ(devices->currentDevice(), nullptr);
  EXPECT_EQ(menuEntries(controller->devicePopup()),
            (QStringList{"Den", "Living Room (aaaa)", "Living Room (bbbb)", "Living Room (cccc)", "",
                         QString::fromUtf8(texts::kOtherTVsWeFound), "Living Room (dddd)"}));
  EXPECT_EQ(controller->devicePopup()->currentIndex(), -1);
  EXPECT_EQ(menuEntries(controller->otherDevicesPopup()),
            (QStringList{QString::fromUtf8(texts::kOtherTVsWeFound), "Living Room"}));
  EXPECT_EQ(QStringLiteral("Living Room (Google Cast)"), DeviceMenuTitles::displayNameForDevice(first, dlna));
  EXPECT_EQ(QStringLiteral("Den (abc)"), DeviceMenuTitles::displayNameForDevice(den, nullptr));

  // Choosing another TV makes it current; an other TV opens its page and keeps the current one.
  choose(controller->devicePopup(), 2);
  ASSERT_TRUE(test::processEventsUntil([&] { return devices->currentDevice() == second; }));
  choose(controller->devicePopup(), 6);
  EXPECT_EQ(devices->currentDevice(), second);
  ASSERT_EQ(urls->size(), 1u);
  EXPECT_EQ(urls->front().toString(), QStringLiteral("https://www.corvanetv.com/tv/sony"));
  EXPECT_EQ(controller->devicePopup()->currentIndex(), 2);

  // A Cast receiver and a DLNA renderer of one name are told apart by their kind.
  auto kitchen = test::makeDevice("Kitchen", "uuid-k1");
  devices->announce({kitchen}, {test::makeDevice("Kitchen", "uuid-k2", CRVNRendererType::DLNA, "LGDLNATV")});
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->devicePopup()->count() == 4; }));
  EXPECT_EQ(menuEntries(controller->devicePopup()),
            (QStringList{"Kitchen (Google Cast)", "", QString::fromUtf8(texts::kOtherTVsWeFound),
                         "Kitchen (DLNA)"}));
}

// A name shows as text, whatever a device puts in it: no control character
// (escapes, and tabs and line breaks, which leave a space) and no character
// that turns the direction of the text around (with which "Garage" could show
// as another name) or that shows nothing; so does the end of a uuid that
// tells two names apart. Names are told apart as shown: one that shows as
// another's gets the end of its uuid, as a copy does. A name with nothing to
// show gets no entry.
TEST_F(WindowsTest, TheDeviceMenuShowsNamesWithoutControlOrDirectionCharacters) {
  const std::string rightToLeftOverride = "\u202E", isolate = "\u2067", mark = "\u200F";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> devices;  // name, uuid
    QStringList shown;
  };
  const Case cases[] = {
      {"controls and direction characters",
       {{"Gar" + rightToLeftOverride + "age\tTV\r\n\x1b" + isolate + mark, "uuid-cast-eeee"},
        {"Garage TV", "uuid-cast-ffff"}},
       {"Garage TV (eeee)", "Garage TV (ffff)"}},
      {"a tab or a line break between words",
       {{"Kitchen\tTV", "k1"}, {"Kitchen\r\nTV", "k2"}, {"Kitchen\n\n\tTV", "k3"}},
       {"Kitchen TV (k1)", "Kitchen TV (k2)", "Kitchen TV (k3)"}},
      {"the end of a uuid",
       {{"Den", "uuid-ab" + rightToLeftOverride + "cd\x1b"}, {"Den", "uuid-wx\nyz\t"}},
       {"Den (abcd)", "Den (x yz)"}},
      {"a name with nothing to show",
       {{"\t\x1b" + rightToLeftOverride, "uuid-blank"}, {"Den", "uuid-den"}},
       {"Den"}},
      {"a zero-width space after the name of another",
       {{"Stand-in TV\u200B", "uuid-cast-1111"}, {"Stand-in TV", "uuid-cast-2222"}},
       {"Stand-in TV (1111)", "Stand-in TV (2222)"}},
      {"a byte order mark, a word joiner, a soft hyphen and a joiner",
       {{"\uFEFFDen\u2060\u00AD", "uuid-den1"}, {"De\u200Dn", "uuid-den2"}},
       {"Den (den1)", "Den (den2)"}},
      {"an accent as a character of its own",
       {{"Cafe\u0301", "uuid-caf1"}, {"Caf\u00E9", "uuid-caf2"}},
       {"Caf\u00E9 (caf1)", "Caf\u00E9 (caf2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceSelectionControl::DeviceList listed;
    for (const auto& [name, uuid] : c.devices) listed.push_back(test::makeDevice(name, uuid));
    devices->announce(listed, {});
    EXPECT_TRUE(test::processEventsUntil([&] { return menuEntries(controller->devicePopup()) == c.shown; }))
        << menuEntries(controller->devicePopup()).join(QStringLiteral(" | ")).toStdString();
  }
}

// Strangers announce receivers named as the TV with what a reader does not
// see: a character that shows nothing (anywhere, first too), a soft hyphen,
// direction marks, overrides and isolates, another blank, an accent written
// apart, a tail of the TV's own. Every entry whose name reads like another's
// carries its tail, whichever was announced first and however often the
// lists are announced again, so that no look-alike shows the TV's plain name.
TEST_F(WindowsTest, EveryEntryThatReadsLikeAnothersCarriesItsTailWhateverTheOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> devices;  // name, uuid; the TV first
    QStringList shown;                                         // in the order of the devices
  };
  const Case cases[] = {
      {"the TV and eight look-alikes",
       {{"Den TV", "uuid-tv-5566"},
        {"Den TV\u200B", "uuid-x-0001"},
        {"Den TV\u2060", "uuid-x-0002"},
        {"\uFEFFDen TV", "uuid-x-0003"},
        {"De\u00ADn TV", "uuid-x-0004"},
        {"Den TV\uFE0F", "uuid-x-0005"},
        {"Den TV\u200E\u200F", "uuid-x-0006"},
        {"Den\u00A0TV", "uuid-x-0007"},
        {"\u202E\u2066Den TV\u2069", "uuid-x-0008"}},
       {"Den TV (5566)", "Den TV (0001)", "Den TV (0002)", "Den TV (0003)", "Den TV (0004)", "Den TV (0005)",
        "Den TV (0006)", "Den TV (0007)", "Den TV (0008)"}},
      {"one look-alike that shows nothing of itself first",
       {{"Den TV", "uuid-tv-5566"}, {"\uFEFFDen TV", "uuid-x-0003"}},
       {"Den TV (5566)", "Den TV (0003)"}},
      {"other blanks and the blank braille pattern",
       {{"Den TV", "uuid-tv-5566"},
        {"Den\u3000TV\u2800", "uuid-x-0009"},
        {"Den\u2002\u2009TV", "uuid-x-0010"}},
       {"Den TV (5566)", "Den TV (0009)", "Den  TV (0010)"}},
      {"an accent composed or written apart",
       {{"D\u00E9n TV", "uuid-tv-5566"}, {"De\u0301n TV", "uuid-x-0011"}},
       {"D\u00E9n TV (5566)", "D\u00E9n TV (0011)"}},
      {"a name that reads as the TV's with its tail",
       {{"Den TV", "uuid-tv-5566"}, {"Den TV\u200B", "uuid-x-0012"}, {"Den TV (5566)", "uuid-x-0013"}},
       {"Den TV (5566)", "Den TV (0012)", "Den TV (5566) (0013)"}},
      {"a joined emoji shows joined, and is told apart from its parts",
       {{"\U0001F469\u200D\U0001F4BB TV", "uuid-tv-5566"}, {"\U0001F469\U0001F4BB TV", "uuid-x-0014"}},
       {"\U0001F469\u200D\U0001F4BB TV (5566)", "\U0001F469\U0001F4BB TV (0014)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceSelectionControl::DeviceList listed;
    for (const auto& [name, uuid] : c.devices) listed.push_back(makeDevice(name, uuid));
    // Each order in which the devices may come: each one first, forwards and backwards; each announced twice.
    for (size_t first = 0; first < listed.size(); ++first) {
      for (const bool backwards : {false, true}) {
        DeviceSelectionControl::DeviceList order = listed;
        std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(first), order.end());
        if (backwards) std::reverse(order.begin(), order.end());
        QStringList expected;
        for (const auto& device : order)
          expected
              << c.shown[static_cast<int>(std::find(listed.begin(), listed.end(), device) - listed.begin())];
        for (int again = 0; again < 2; ++again) {
          SCOPED_TRACE(testing::Message()
                       << "first " << first << (backwards ? ", backwards" : "") << ", read " << again + 1);
          devices->announce(order, {});
          EXPECT_TRUE(processEventsUntil([&] { return menuEntries(controller->devicePopup()) == expected; }))
              << menuEntries(controller->devicePopup()).join(QStringLiteral(" | ")).toStdString();
          for (int i = 0; i < 10; ++i) QApplication::processEvents();
          EXPECT_EQ(menuEntries(controller->devicePopup()), expected);
        }
      }
    }
  }
}
