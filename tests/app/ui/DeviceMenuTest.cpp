// The device menu: the names of the TVs as the user reads them, each entry
// told apart from those whose names read alike, and the pick.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTest>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/DeviceMenuTitles.h"
#include "app/ui/MainViewController.h"
#include "app/ui/UiTexts.h"
#include "platform/text/Format.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

QStringList menuEntries(QComboBox* popup) {
  QStringList result;
  for (int i = 0; i < popup->count(); ++i) result << popup->itemText(i);
  return result;
}

// Whether the entry at the row can be picked.
bool isEnabledEntry(QComboBox* popup, int row) {
  return popup->model()->flags(popup->model()->index(row, 0)).testFlag(Qt::ItemIsEnabled);
}

// The TVs listed while the TV menu is held: Den, Hall and Kitchen, then a
// separator, the header and Bedroom, one of the other TVs.
struct HeldMenuTVs {
  std::shared_ptr<CRVNRendererDevice> den = makeDevice("Den", "uuid-den");
  std::shared_ptr<CRVNRendererDevice> hall = makeDevice("Hall", "uuid-hall");
  std::shared_ptr<CRVNRendererDevice> kitchen = makeDevice("Kitchen", "uuid-kitchen");
  std::shared_ptr<CRVNRendererDevice> other =
      makeDevice("Bedroom", "uuid-dlna-b1", CRVNRendererType::DLNA, "SonyTV");
};

// A state as the names of its flags.
QString stateText(const QAccessible::State& state) {
  const std::vector<std::pair<bool, const char*>> flags = {
      {state.disabled, "disabled"},   {state.selected, "selected"},     {state.focusable, "focusable"},
      {state.focused, "focused"},     {state.checkable, "checkable"},   {state.checked, "checked"},
      {state.expanded, "expanded"},   {state.expandable, "expandable"}, {state.invisible, "invisible"},
      {state.offscreen, "offscreen"}, {state.selectable, "selectable"}, {state.multiSelectable, "multi"},
      {state.extSelectable, "ext"},   {state.hasPopup, "popup"},        {state.active, "active"},
      {state.readOnly, "read-only"},  {state.editable, "editable"},     {state.modal, "modal"}};
  QStringList names;
  for (const auto& [set, name] : flags)
    if (set) names << QString::fromLatin1(name);
  return names.join(QLatin1Char(','));
}

// What assistive technologies read of a pop-up button's list through its
// accessible interfaces: the list under the button, its state, table and
// selection, and each entry (its parent, name, state, actions and cell).
// With `itemsDisabled`, an entry whose item is disabled reads as disabled
// whatever its interface says.
std::vector<std::string> readingOf(QComboBox* box, bool itemsDisabled) {
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(box);
  QAccessibleInterface* list = button->childCount() == 1 ? button->child(0) : nullptr;
  if (!list) return {"no list under the button"};
  std::vector<std::string> read;
  const auto line = [&read](const QString& text) { read.push_back(text.toStdString()); };
  const auto rowOf = [list](QAccessibleInterface* node) { return node ? list->indexOfChild(node) : -2; };
  const auto interfaces = [](QAccessibleInterface* node) {
    QStringList offered;
    for (auto type : {QAccessible::TextInterface, QAccessible::EditableTextInterface,
                      QAccessible::ValueInterface, QAccessible::ActionInterface, QAccessible::ImageInterface,
                      QAccessible::TableInterface, QAccessible::TableCellInterface})
      if (node->interface_cast(type)) offered << QString::number(int(type));
    return offered.join(QLatin1Char(' '));
  };
  line(QStringLiteral(
           "list: role %1, parent is the button %2, index %3, name '%4', description '%5', state %6, "
           "interfaces %7, focus on %8, rows %9")
           .arg(int(list->role()))
           .arg(list->parent() == button)
           .arg(button->indexOfChild(list))
           .arg(list->text(QAccessible::Name), list->text(QAccessible::Description), stateText(list->state()),
                interfaces(list))
           .arg(rowOf(list->focusChild()))
           .arg(list->childCount()));
  if (QAccessibleTableInterface* table = list->tableInterface()) {
    QStringList cells;
    for (QAccessibleInterface* cell : table->selectedCells()) cells << QString::number(rowOf(cell));
    QStringList rows;
    for (int row : table->selectedRows()) rows << QString::number(row);
    line(QStringLiteral(
             "table: %1 x %2, selected rows %3 (%4), cells %5 (%6), columns %7, caption %8, summary %9")
             .arg(table->rowCount())
             .arg(table->columnCount())
             .arg(rows.join(QLatin1Char(' ')))
             .arg(table->selectedRowCount())
             .arg(cells.join(QLatin1Char(' ')))
             .arg(table->selectedCellCount())
             .arg(table->selectedColumnCount())
             .arg(table->caption() != nullptr)
             .arg(table->summary() != nullptr));
    line(QStringLiteral("headers: '%1' '%2'").arg(table->columnDescription(0), table->rowDescription(0)));
  } else {
    line(QStringLiteral("no table"));
  }
  for (int row = 0; row < list->childCount(); ++row) {
    QAccessibleInterface* entry = list->child(row);
    if (!entry) {
      line(QStringLiteral("entry %1: none").arg(row));
      continue;
    }
    QAccessible::State state = entry->state();
    if (itemsDisabled && !isEnabledEntry(box, row)) state.disabled = true;
    const QRect face = entry->rect();
    line(QStringLiteral(
             "entry %1: role %2, parent is the list %3, index %4, the same again %5, at its centre %6, "
             "within the list %7, name '%8', description '%9'")
             .arg(row)
             .arg(int(entry->role()))
             .arg(entry->parent() == list)
             .arg(list->indexOfChild(entry))
             .arg(list->child(row) == entry)
             .arg(list->childAt(face.center().x(), face.center().y()) == entry)
             .arg(list->rect().contains(face))
             .arg(entry->text(QAccessible::Name), entry->text(QAccessible::Description)));
    line(QStringLiteral("  state %1, interfaces %2").arg(stateText(state), interfaces(entry)));
    if (QAccessibleActionInterface* actions = entry->actionInterface())
      for (const QString& action : actions->actionNames())
        line(QStringLiteral("  action %1 '%2' '%3' keys '%4'")
                 .arg(action, actions->localizedActionName(action),
                      actions->localizedActionDescription(action),
                      actions->keyBindingsForAction(action).join(QLatin1Char(' '))));
    if (QAccessibleTableCellInterface* cell = entry->tableCellInterface())
      line(QStringLiteral("  cell %1,%2 of %3x%4, selected %5, in the list %6, headers %7 %8")
               .arg(cell->rowIndex())
               .arg(cell->columnIndex())
               .arg(cell->rowExtent())
               .arg(cell->columnExtent())
               .arg(cell->isSelected())
               .arg(cell->table() == list)
               .arg(cell->rowHeaderCells().size())
               .arg(cell->columnHeaderCells().size()));
  }
  return read;
}

// Fills Qt's own pop-up button with the entries of another, as they are.
void copyEntries(QComboBox* from, QComboBox* to) {
  to->clear();
  for (int row = 0; row < from->count(); ++row) {
    if (from->itemData(row, Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator")) {
      to->insertSeparator(row);
      continue;
    }
    to->addItem(from->itemText(row));
    to->setItemData(row, from->itemData(row, Qt::AccessibleTextRole), Qt::AccessibleTextRole);
    qobject_cast<QStandardItemModel*>(to->model())->item(row)->setEnabled(isEnabledEntry(from, row));
  }
  to->setCurrentIndex(from->currentIndex());
}

// An entry's action "Toggle", as a screen reader does it.
void toggleEntry(QComboBox* box, int row) {
  QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(box)->child(0)->child(row);
  if (!entry || !entry->actionInterface()) {
    ADD_FAILURE() << "the entry in row " << row << " has no actions";
    return;
  }
  entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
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
            (QStringList{QString::fromUtf8(texts::kOtherTVsWeFound), "Living Room (dddd)"}));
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
       {"Den TV (5566)", "Den TV (0009)", "Den TV (0010)"}},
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

// Strangers announce receivers named as the TV with what reads as it: letters
// of other scripts that look like Latin ones, full-width letters, another
// case, accents written apart, a tail of the TV's own; with the end of the
// TV's uuid, the whole of it, its address too; and names padded with blanks
// or long enough to push a tail out of view. Every entry whose name reads
// like another's carries its tail, whichever order the devices come in; no
// two entries of the menu read alike, its header included; a name that only
// shares a script with another, or differs by a visible accent, stays bare.
TEST_F(WindowsTest, NoTwoEntriesReadAlikeAndNoLookAlikeShowsBare) {
  struct Receiver {
    std::string name, uuid, host = {};
  };
  struct Case {
    const char* what;
    std::vector<Receiver> devices;      // the TV first
    QStringList shown;                  // in the order of the devices
    std::vector<Receiver> others = {};  // other TVs, after the header
    bool byPlace = false;               // titles told apart by their place in the list
  };
  const std::string cyrillicO = "\u043E", cyrillicE = "\u0435", cyrillicI = "\u0456", cyrillicT = "\u0422",
                    greekB = "\u0392", greekO = "\u03BF";
  const Case cases[] = {
      {"the TV and six receivers named as it with letters of other scripts, full-width letters or another "
       "case",
       {{"Living Room TV", "uuid-tv-8f90"},
        {"Living R" + cyrillicO + cyrillicO + "m TV", "uuid-x-0001"},
        {"L" + cyrillicI + "ving Room TV", "uuid-x-0002"},
        {"Living Room " + cyrillicT + "V", "uuid-x-0003"},
        {"Living R" + greekO + "om TV", "uuid-x-0004"},
        {"\uFF2C\uFF49\uFF56\uFF49\uFF4E\uFF47 \uFF32\uFF4F\uFF4F\uFF4D \uFF34\uFF36", "uuid-x-0005"},
        {"LIVING ROOM TV", "uuid-x-0006"},
        {"Den TV", "uuid-den-1234"}},
       {"Living Room TV (8f90)", QString::fromStdString("Living R" + cyrillicO + cyrillicO + "m TV (0001)"),
        QString::fromStdString("L" + cyrillicI + "ving Room TV (0002)"),
        QString::fromStdString("Living Room " + cyrillicT + "V (0003)"),
        QString::fromStdString("Living R" + greekO + "om TV (0004)"),
        "\uFF2C\uFF49\uFF56\uFF49\uFF4E\uFF47 \uFF32\uFF4F\uFF4F\uFF4D \uFF34\uFF36 (0005)",
        "LIVING ROOM TV (0006)", "Den TV"}},
      {"one letter of another script each",
       {{"Den TV", "uuid-tv-5566"},
        {"D" + cyrillicE + "n TV", "uuid-x-0011"},
        {"Den " + cyrillicT + "V", "uuid-x-0012"},
        {"Bedroom TV", "uuid-bed-7777"},
        {greekB + "edroom TV", "uuid-x-0013"}},
       {"Den TV (5566)", QString::fromStdString("D" + cyrillicE + "n TV (0011)"),
        QString::fromStdString("Den " + cyrillicT + "V (0012)"), "Bedroom TV (7777)",
        QString::fromStdString(greekB + "edroom TV (0013)")}},
      {"a look-alike whose uuid ends as the TV's, in its last eight characters too",
       {{"Living Room TV", "a1b2c3d4e5f6a7b8c9d0e1f2a3b48f90"},
        {"Living R" + cyrillicO + "om TV", "ffffffffffffffffffffffffa3b48f90"}},
       {"Living Room TV (c9d0e1f2a3b48f90)",
        QString::fromStdString("Living R" + cyrillicO + "om TV (ffffffffa3b48f90)")}},
      {"a look-alike with the TV's uuid at another address",
       {{"Living Room TV", "uuid-tv-8f90", "192.168.1.20"},
        {"Living R" + cyrillicO + "om TV", "uuid-tv-8f90", "192.168.1.66"}},
       {"Living Room TV (192.168.1.20)",
        QString::fromStdString("Living R" + cyrillicO + "om TV (192.168.1.66)")}},
      {"a receiver with the TV's name, uuid and address",
       {{"Living Room TV", "uuid-tv-8f90", "192.168.1.20"},
        {"Living Room TV", "uuid-tv-8f90", "192.168.1.20"}},
       {"Living Room TV (#1)", "Living Room TV (#2)"},
       {},
       true},
      {"a name that reads as the TV's with its tail",
       {{"Den TV", "uuid-tv-5566"},
        {"D" + cyrillicE + "n TV", "uuid-x-0012"},
        {"Den " + cyrillicT + "V (5566)", "uuid-x-0013"}},
       {"Den TV (5566)", QString::fromStdString("D" + cyrillicE + "n TV (0012)"),
        QString::fromStdString("Den " + cyrillicT + "V (5566) (0013)")}},
      {"a uuid whose end reads as the TV's",
       {{"Den TV", "aaaa1111bbbb8f90"}, {"Den TV\u200B", "cccc2222dddd8f9O"}},
       {"Den TV (bbbb8f90)", "Den TV (dddd8f9O)"}},
      {"runs of blanks show as one; a long name is cut before its tail",
       {{"Living Room TV", "uuid-tv-8f90"},
        {"Living Room TV" + std::string(150, ' ') + "evil", "uuid-x-0021"},
        {"The TV in the living room by the window on the left", "uuid-x-0022"},
        {"The TV in the living room by the window on the right", "uuid-x-0023"},
        {"The TV in the hall by the door and the stairs to the garden", "uuid-x-0024"}},
       {"Living Room TV", "Living Room TV evil", "The TV in the living room by the window\u2026 (0022)",
        "The TV in the living room by the window\u2026 (0023)",
        "The TV in the hall by the door and the\u2026"}},
      {"accents: written apart or composed read alike, a visible one does not",
       {{"Den TV", "uuid-tv-5566"}, {"De\u0301n TV", "uuid-x-0031"}, {"D\u00E9n TV", "uuid-x-0032"}},
       {"Den TV", "D\u00E9n TV (0031)", "D\u00E9n TV (0032)"}},
      {"names of other scripts that read as no other",
       {{"Den TV", "uuid-tv-5566"},
        {"\u0413\u043E\u0441\u0442\u0438\u043D\u0430\u044F", "uuid-x-0041"},
        {"\u03A3\u03B1\u03BB\u03CC\u03BD\u03B9", "uuid-x-0042"},
        {"\u5BA2\u5385", "uuid-x-0043"}},
       {"Den TV", "\u0413\u043E\u0441\u0442\u0438\u043D\u0430\u044F", "\u03A3\u03B1\u03BB\u03CC\u03BD\u03B9",
        "\u5BA2\u5385"}},
      {"a receiver named as the menu's header",
       {{"Den TV", "uuid-tv-5566"}, {"Other TVs we f" + cyrillicO + "und", "uuid-x-0051"}},
       {"Den TV", QString::fromStdString("Other TVs we f" + cyrillicO + "und (0051)"), "",
        QString::fromUtf8(texts::kOtherTVsWeFound), "Kitchen"},
       {{"Kitchen", "uuid-dlna-k1"}}},
  };
  const auto listOf = [](const std::vector<Receiver>& receivers, CRVNRendererType type) {
    DeviceSelectionControl::DeviceList list;
    for (const Receiver& r : receivers) {
      list.push_back(makeDevice(r.name, r.uuid, type, type == CRVNRendererType::DLNA ? "SonyTV" : "CAST"));
      if (!r.host.empty()) list.back()->setHost(r.host);
    }
    return list;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeviceSelectionControl::DeviceList listed = listOf(c.devices, CRVNRendererType::Chromecast);
    const DeviceSelectionControl::DeviceList others = listOf(c.others, CRVNRendererType::DLNA);
    for (const bool backwards : {false, true}) {
      SCOPED_TRACE(backwards ? "backwards" : "forwards");
      DeviceSelectionControl::DeviceList order = listed;
      if (backwards) std::reverse(order.begin(), order.end());
      QStringList expected;
      for (const auto& device : order)
        expected
            << c.shown[static_cast<int>(std::find(listed.begin(), listed.end(), device) - listed.begin())];
      for (int i = static_cast<int>(listed.size()); i < c.shown.size(); ++i) expected << c.shown[i];
      if (backwards && c.byPlace) expected = c.shown;
      devices->announce(order, others);
      EXPECT_TRUE(processEventsUntil([&] { return menuEntries(controller->devicePopup()) == expected; }))
          << menuEntries(controller->devicePopup()).join(QStringLiteral(" | ")).toStdString();
      // However the entries were titled, no two read alike.
      const QStringList shown = menuEntries(controller->devicePopup());
      for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
          for (size_t key = 0; key < 2; ++key)
            EXPECT_NE(confusableSkeletons(shown[i].toStdString())[key],
                      confusableSkeletons(shown[j].toStdString())[key])
                << shown[i].toStdString() << " | " << shown[j].toStdString();
    }
  }
}

// Both menus are titled together: an other TV that reads like a TV of the
// device menu carries its tail in the other TVs' menu too, where that TV is
// not shown. A place given as a tail is the row the user sees, counted from
// the top of its menu, the header included.
TEST_F(WindowsTest, TheOtherTVsAreTitledBesideTheTVsAndAPlaceIsTheRowShown) {
  const std::string cyrillicE = "\u0435";
  const QString header = QString::fromUtf8(texts::kOtherTVsWeFound);
  const auto copy = [](const char* name) {
    auto device = makeDevice(name, "uuid-dlna-4321", CRVNRendererType::DLNA, "SonyTV");
    device->setHost("192.168.1.30");
    return device;
  };
  struct Case {
    const char* what;
    DeviceSelectionControl::DeviceList tvs, others;
    QStringList deviceMenu, otherTVsMenu;
  };
  const Case cases[] = {
      {"a look-alike listed only among the other TVs",
       {makeDevice("Den TV", "uuid-tv-5566")},
       {makeDevice("D" + cyrillicE + "n TV", "uuid-x-0011", CRVNRendererType::DLNA, "SonyTV")},
       {"Den TV (Google Cast)", "", header, QString::fromStdString("D" + cyrillicE + "n TV (DLNA)")},
       {header, QString::fromStdString("D" + cyrillicE + "n TV (DLNA)")}},
      {"two other TVs of one name, uuid and address, after two TVs",
       {makeDevice("Den TV", "uuid-tv-5566"), makeDevice("Hall TV", "uuid-tv-7788")},
       {copy("Kitchen"), copy("Kitchen")},
       {"Den TV", "Hall TV", "", header, "Kitchen (#4)", "Kitchen (#5)"},
       {header, "Kitchen (#2)", "Kitchen (#3)"}},
      {"two TVs of one name, uuid and address",
       {makeDevice("Den TV", "uuid-tv-5566"), makeDevice("Den TV", "uuid-tv-5566")},
       {makeDevice("Kitchen", "uuid-dlna-k1", CRVNRendererType::DLNA, "SonyTV")},
       {"Den TV (#1)", "Den TV (#2)", "", header, "Kitchen"},
       {header, "Kitchen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices->announce(c.tvs, c.others);
    EXPECT_TRUE(processEventsUntil([&] { return menuEntries(controller->devicePopup()) == c.deviceMenu; }))
        << menuEntries(controller->devicePopup()).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(menuEntries(controller->otherDevicesPopup()), c.otherTVsMenu)
        << menuEntries(controller->otherDevicesPopup()).join(QStringLiteral(" | ")).toStdString();
  }
}

// While the TV menu's list is open, the list of TVs changes under the
// pointer: receivers above the one pointed at leave, others arrive (one named
// as it, which would give it a tail), and two copies whose titles carry their
// rows stay. No entry moves, appears, disappears or is retitled, and the
// highlight stays; the entries of the receivers that left are disabled in
// place and pick nothing; a click picks the receiver its entry showed. Once
// the list has closed, the menu shows the TVs listed then.
TEST_F(WindowsTest, TheOpenDeviceMenuHoldsStillWhileTheTVsChange) {
  DeviceSelectionControl::DeviceList rooms;
  for (int i = 1; i <= 38; ++i)
    rooms.push_back(makeDevice("Room " + std::to_string(i), "uuid-room-" + std::to_string(i)));
  for (int i = 0; i < 2; ++i) {
    rooms.push_back(makeDevice("Hall TV", "uuid-hall"));
    rooms.back()->setHost("192.168.1.40");
  }
  devices->announce(rooms);
  QComboBox* popup = controller->devicePopup();
  ASSERT_TRUE(processEventsUntil([&] { return popup->count() == 40; }));
  const QStringList shown = menuEntries(popup);
  ASSERT_EQ(shown.mid(38), (QStringList{"Hall TV (#39)", "Hall TV (#40)"}));

  // The pointer rests on "Room 35" in the opened list.
  QTest::mouseClick(popup, Qt::LeftButton);
  QAbstractItemView* view = popup->view();
  ASSERT_TRUE(processEventsUntil([&] { return view->isVisible(); }));
  const auto pointAt = [&](int row) {
    view->scrollTo(popup->model()->index(row, 0));
    const QPoint point = view->visualRect(popup->model()->index(row, 0)).center();
    QTest::mouseMove(view->viewport(), point);
    return point;
  };
  const QPoint pointer = pointAt(34);
  ASSERT_TRUE(processEventsUntil([&] { return view->currentIndex().row() == 34; }));
  ASSERT_EQ(view->indexAt(pointer).row(), 34);

  // Ten receivers above it leave; a receiver arrives at the top, another named as it at the end.
  DeviceSelectionControl::DeviceList listed(rooms.begin() + 10, rooms.end());
  listed.insert(listed.begin(), makeDevice("Attic", "uuid-attic"));
  listed.push_back(makeDevice("Room 35", "uuid-x-3535"));
  devices->fill(listed);
  EXPECT_TRUE(processEventsUntil([&] { return !isEnabledEntry(popup, 9); }))
      << menuEntries(popup).join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(menuEntries(popup), shown);
  for (int row = 0; row < 40; ++row) EXPECT_EQ(isEnabledEntry(popup, row), row >= 10) << row;
  EXPECT_EQ(view->currentIndex().row(), 34);
  EXPECT_EQ(view->indexAt(pointer).row(), 34);

  // A departed receiver's entry picks nothing (nor the highlighted one), and the list stays open.
  const QPoint departed = pointAt(7);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, departed);
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(devices->currentDevice(), nullptr);
  EXPECT_EQ(menuEntries(popup), shown);

  // The click on "Room 35" picks the receiver that entry showed.
  const QPoint room35 = pointAt(34);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, room35);
  EXPECT_TRUE(processEventsUntil([&] { return devices->currentDevice() == rooms[34]; }));
  // Closed, the menu shows what is listed now, with the pick current.
  QStringList now{"Attic"};
  for (int i = 11; i <= 38; ++i) now << QStringLiteral("Room %1").arg(i);
  now[25] = QStringLiteral("Room 35 (m-35)");
  now << "Hall TV (#30)"
      << "Hall TV (#31)"
      << "Room 35 (3535)";
  EXPECT_TRUE(processEventsUntil([&] { return menuEntries(popup) == now; }))
      << menuEntries(popup).join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(popup->currentText(), QStringLiteral("Room 35 (m-35)"));
  for (int row = 0; row < popup->count(); ++row) EXPECT_TRUE(isEnabledEntry(popup, row)) << row;

  // Closed without a pick (Escape), a held menu shows the TVs listed then.
  QTest::mouseClick(popup, Qt::LeftButton);
  ASSERT_TRUE(processEventsUntil([&] { return view->isVisible(); }));
  devices->fill({rooms[34], makeDevice("Cellar", "uuid-cellar")});
  EXPECT_TRUE(processEventsUntil([&] { return !isEnabledEntry(popup, 0); }));
  EXPECT_EQ(menuEntries(popup), now);
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(processEventsUntil([&] {
    return menuEntries(popup) == QStringList{"Room 35", "Cellar"};
  })) << menuEntries(popup).join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(devices->currentDevice(), rooms[34]);
  EXPECT_EQ(popup->currentIndex(), 0);
}

// The other TVs' menu holds still too, and Return picks the highlighted
// entry as shown: its TV's page opens, though a TV above it has left.
TEST_F(WindowsTest, TheOpenOtherTVsMenuHoldsStillWhileTheTVsChange) {
  const QString header = QString::fromUtf8(texts::kOtherTVsWeFound);
  auto den = makeDevice("Den", "uuid-den");
  auto kitchen = makeDevice("Kitchen", "uuid-dlna-k1", CRVNRendererType::DLNA, "LGDLNATV");
  auto bedroom = makeDevice("Bedroom", "uuid-dlna-b1", CRVNRendererType::DLNA, "SonyTV");
  devices->announce({den}, {kitchen, bedroom});
  QComboBox* popup = controller->otherDevicesPopup();
  const QStringList shown{header, "Kitchen", "Bedroom"};
  ASSERT_TRUE(processEventsUntil([&] { return menuEntries(popup) == shown; }));

  QTest::mouseClick(popup, Qt::LeftButton);
  QAbstractItemView* view = popup->view();
  ASSERT_TRUE(processEventsUntil([&] { return view->isVisible(); }));
  view->setCurrentIndex(popup->model()->index(0, 0));
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Down);
  ASSERT_EQ(view->currentIndex().row(), 2);
  devices->fill({den}, {bedroom, makeDevice("Hall", "uuid-dlna-h1", CRVNRendererType::DLNA, "SonyTV")});
  EXPECT_TRUE(processEventsUntil([&] { return !isEnabledEntry(popup, 1); }));
  EXPECT_EQ(menuEntries(popup), shown);
  EXPECT_EQ(view->currentIndex().row(), 2);

  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(processEventsUntil([&] { return urls->size() == 1; }));
  EXPECT_EQ(urls->front().toString(), QStringLiteral("https://www.corvanetv.com/tv/sony"));
  EXPECT_TRUE(processEventsUntil([&] {
    return menuEntries(popup) == QStringList{header, "Bedroom", "Hall"};
  })) << menuEntries(popup).join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(popup->currentIndex(), 0);
}

// While the TV menu's list is held open, a screen reader reads the entry of
// a receiver that left as disabled, as it reads the header and the
// separator; the entries that can be picked read as enabled, by their
// titles. Once the list has closed, the menu's entries read afresh.
TEST_F(WindowsTest, TheEntriesOfTVsThatLeftReadAsDisabledWhileTheMenuIsHeld) {
  const HeldMenuTVs tvs;
  devices->announce({tvs.den, tvs.hall, tvs.kitchen}, {tvs.other});
  QComboBox* popup = controller->devicePopup();
  ASSERT_TRUE(processEventsUntil([&] { return popup->count() == 6; }));
  QTest::mouseClick(popup, Qt::LeftButton);
  ASSERT_TRUE(processEventsUntil([&] { return popup->view()->isVisible(); }));
  // What a screen reader reads of each entry: its name, and whether it is disabled.
  const auto entries = [&] {
    std::vector<std::pair<std::string, bool>> read;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(popup->view());
    for (int i = 0; list && i < list->childCount(); ++i) {
      QAccessibleInterface* entry = list->child(i);
      if (entry) read.emplace_back(entry->text(QAccessible::Name).toStdString(), entry->state().disabled);
    }
    return read;
  };
  const std::string header = texts::kOtherTVsWeFound;
  using Read = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(entries(), (Read{{"Den", false},
                             {"Hall", false},
                             {"Kitchen", false},
                             {"", true},
                             {header, true},
                             {"Bedroom", false}}));

  devices->fill({tvs.den, tvs.kitchen}, {tvs.other});
  ASSERT_TRUE(processEventsUntil([&] { return !isEnabledEntry(popup, 1); }));
  EXPECT_EQ(entries(), (Read{{"Den", false},
                             {"Hall", true},
                             {"Kitchen", false},
                             {"", true},
                             {header, true},
                             {"Bedroom", false}}));

  QTest::keyClick(popup->view(), Qt::Key_Escape);
  ASSERT_TRUE(processEventsUntil([&] { return popup->count() == 5; }));
  EXPECT_EQ(entries(),
            (Read{{"Den", false}, {"Kitchen", false}, {"", true}, {header, true}, {"Bedroom", false}}));
}

// The TV menu's list reads as the list of Qt's own pop-up button with the
// same entries, but for the entries that cannot be picked (a departed TV's
// while the list is held, the separator, the header): they read as
// disabled, which Qt's entries never do. So it does open and held, after
// the entries' action "Toggle" (which selects another entry, and nothing
// when done on a departed TV's), and closed.
TEST_F(WindowsTest, TheTVMenuReadsAsQtsOwnListBoxesWithItsUnpickableEntriesDisabled) {
  const HeldMenuTVs tvs;
  devices->announce({tvs.den, tvs.hall, tvs.kitchen}, {tvs.other});
  QComboBox* popup = controller->devicePopup();
  ASSERT_TRUE(processEventsUntil([&] { return popup->count() == 6; }));
  ASSERT_NO_FATAL_FAILURE(choose(popup, 2));
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == tvs.kitchen; }));

  QTest::mouseClick(popup, Qt::LeftButton);
  ASSERT_TRUE(processEventsUntil([&] { return popup->view()->isVisible(); }));
  devices->fill({tvs.den, tvs.kitchen}, {tvs.other});
  ASSERT_TRUE(processEventsUntil([&] { return !isEnabledEntry(popup, 1); }));
  QWidget window;
  auto* qtOwn = new QComboBox(&window);
  copyEntries(popup, qtOwn);
  const auto held = readingOf(popup, false);
  toggleEntry(popup, 0);
  const auto toggled = readingOf(popup, false);
  toggleEntry(popup, 1);
  EXPECT_EQ(readingOf(popup, false), toggled);
  QTest::keyClick(popup->view(), Qt::Key_Escape);
  ASSERT_TRUE(processEventsUntil([&] { return popup->count() == 5 && !popup->view()->isVisible(); }));

  window.show();
  QTest::mouseClick(qtOwn, Qt::LeftButton);
  ASSERT_TRUE(processEventsUntil([&] { return qtOwn->view()->isVisible(); }));
  EXPECT_EQ(held, readingOf(qtOwn, true));
  toggleEntry(qtOwn, 0);
  EXPECT_EQ(toggled, readingOf(qtOwn, true));
  QTest::keyClick(qtOwn->view(), Qt::Key_Escape);
  ASSERT_TRUE(processEventsUntil([&] { return !qtOwn->view()->isVisible(); }));

  // Qt's list keeps the entries it read until told of a change, which it is
  // only while a screen reader listens: a new button reads the menu afresh.
  auto* qtOwnAfresh = new QComboBox(&window);
  copyEntries(popup, qtOwnAfresh);
  qtOwnAfresh->show();
  EXPECT_EQ(readingOf(popup, false), readingOf(qtOwnAfresh, true));
}
