#include "app/ui/DeviceMenuTitles.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// A shown text (whose only blank is U+0020) with each run of blanks as one.
QString withOneBlankEach(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if (c != u' ' || !out.endsWith(u' ')) out += c;
  return out;
}

// Where each character of the text as a person counts them (an emoji, a
// letter with its accents) starts, and the text's end.
std::vector<qsizetype> characterBounds(const QString& text) {
  std::vector<qsizetype> bounds;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) bounds.push_back(at);
  return bounds;
}

QString lastCharacters(const QString& text, size_t count) {
  const std::vector<qsizetype> bounds = characterBounds(text);
  return bounds.size() - 1 <= count ? text : text.mid(bounds[bounds.size() - 1 - count]);
}

// A name as an entry shows it: one blank for a run, and cut when long.
QString menuName(const std::optional<std::string>& name) {
  const QString shown = withOneBlankEach(shownName(name));
  const std::vector<qsizetype> bounds = characterBounds(shown);
  const auto most = static_cast<size_t>(DeviceMenuTitles::kMaxShownNameCharacters);
  if (bounds.size() - 1 <= most) return shown;
  return shown.left(bounds[most - 1]).trimmed() + QChar(0x2026);
}

QString uuidEnd(const DeviceMenuTitles::Device& device, size_t count) {
  return lastCharacters(withOneBlankEach(shownName(device->uuid())), count);
}

// The device's kind, when it tells the device from the other one.
QString kindTail(const DeviceMenuTitles::Device& device, const DeviceMenuTitles::Device& other) {
  if (!other) return QString();
  if (device->mrType() == CRVNRendererType::Chromecast && other->mrType() != CRVNRendererType::Chromecast)
    return QStringLiteral("Google Cast");
  if (device->mrType() == CRVNRendererType::DLNA && other->mrType() != CRVNRendererType::DLNA)
    return QStringLiteral("DLNA");
  return QString();
}

// An entry of the menu: a device with the tails it may carry, each telling
// it apart more surely than the one before, or a text of the menu's own.
struct MenuEntry {
  DeviceMenuTitles::Device device;
  QString name;
  std::optional<size_t> place;  // the row, from 1, of an entry this menu shows
  std::vector<QString> tails;
  size_t tail = 0;  // 0: none yet, else the place of the tail carried, from 1
  std::array<std::string, 2> read;

  QString title() const { return tail == 0 ? name : name + QStringLiteral(" (%1)").arg(tails[tail - 1]); }
  void readTitle() { read = confusableSkeletons(title().toStdString()); }
};

// The groups of entries of more than one whose titles read alike by one of
// their keys.
std::vector<std::vector<size_t>> readAlike(const std::vector<MenuEntry>& entries) {
  std::vector<std::vector<size_t>> groups;
  for (size_t key = 0; key < 2; ++key) {
    std::map<std::string, std::vector<size_t>> byKey;
    for (size_t i = 0; i < entries.size(); ++i) byKey[entries[i].read[key]].push_back(i);
    for (auto& [read, group] : byKey)
      if (group.size() > 1) groups.push_back(std::move(group));
  }
  return groups;
}

// The ends of a uuid that the tails show, growing; the whole of a shorter one.
constexpr size_t kUuidEnds[] = {4, 8, 16, 32};

// A device's tails: its kind (when one other device reads alike, of another
// kind), the growing ends of its uuid, its address, and, since a device may
// copy all of those, its place in the menu, which no other entry has.
std::vector<QString> tailsOf(const DeviceMenuTitles::Device& device, const DeviceMenuTitles::Device& other,
                             std::optional<size_t> place) {
  std::vector<QString> tails;
  const auto add = [&tails](const QString& tail) {
    if (!tail.isEmpty() && (tails.empty() || tails.back() != tail)) tails.push_back(tail);
  };
  add(kindTail(device, other));
  for (const size_t count : kUuidEnds) add(uuidEnd(device, count));
  add(withOneBlankEach(shownName(device->host())));
  if (place) tails.push_back(QStringLiteral("#%1").arg(*place));
  return tails;
}

}  // namespace

bool DeviceMenuTitles::hasEntry(const Device& device) {
  return device && !menuName(device->friendlyName()).isEmpty();
}

DeviceMenuTitles::DeviceMenuTitles(const std::vector<Row>& rows, const DeviceList& alsoListed) {
  std::vector<MenuEntry> entries;
  std::vector<MenuEntry> texts;
  std::unordered_set<const CRVNRendererDevice*> seen;
  size_t shownRows = 0;
  const auto addDevice = [&](const Device& device, bool shown) {
    if (!device || !seen.insert(device.get()).second) return;
    QString name = menuName(device->friendlyName());
    if (name.isEmpty()) return;  // no name to show
    entries.emplace_back().device = device;
    entries.back().name = std::move(name);
    if (shown) entries.back().place = ++shownRows;
    entries.back().readTitle();
  };
  for (const Row& row : rows) {
    if (row.device) {
      addDevice(row.device, true);
    } else {
      texts.emplace_back().name = row.text;
      ++shownRows;
    }
  }
  for (const Device& device : alsoListed) addDevice(device, false);
  // The devices whose names read alike, directly or through others; each
  // of those carries a tail, its kind when one other device is of another.
  std::vector<size_t> root(entries.size());
  std::iota(root.begin(), root.end(), size_t{0});
  const auto rootOf = [&root](size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  for (const std::vector<size_t>& group : readAlike(entries))
    for (const size_t i : group) root[rootOf(i)] = rootOf(group[0]);
  std::map<size_t, std::vector<size_t>> groups;
  for (size_t i = 0; i < entries.size(); ++i) groups[rootOf(i)].push_back(i);
  for (const auto& [first, group] : groups) {
    for (const size_t i : group) {
      const Device other = group.size() == 2 ? entries[group[group[0] == i ? 1 : 0]].device : nullptr;
      entries[i].tails = tailsOf(entries[i].device, other, entries[i].place);
      entries[i].tail = group.size() > 1 ? 1 : 0;
    }
  }
  for (MenuEntry& text : texts) entries.push_back(std::move(text));
  for (MenuEntry& entry : entries) entry.readTitle();

  // A title may still read as another's: a tail as a device's plain name
  // ("Den TV (5566)"), a device whose uuid ends as the TV's. A device with
  // no tail yet gets one; else those that read alike show more, until no two
  // read alike. Each round adds to a tail, and the last tails differ.
  for (bool added = true; added;) {
    std::vector<bool> adds(entries.size());
    for (const std::vector<size_t>& group : readAlike(entries)) {
      const bool plain = std::any_of(group.begin(), group.end(),
                                     [&](size_t i) { return entries[i].device && !entries[i].tail; });
      for (const size_t i : group)
        if (entries[i].tail < entries[i].tails.size() && !(plain && entries[i].tail > 0)) adds[i] = true;
    }
    added = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!adds[i]) continue;
      ++entries[i].tail;
      entries[i].readTitle();
      added = true;
    }
  }
  for (const MenuEntry& entry : entries) {
    if (!entry.device || !entry.place) continue;
    const QString title = entry.title();
    titles_[entry.device.get()] = title;
    if (entry.tail > 0) {
      CRVNLog(this, QStringLiteral("Rename a device with already existing friendly name to \"%1\"")
                        .arg(title)
                        .toStdString());
    }
  }
}

QString DeviceMenuTitles::titleOf(const Device& device) const {
  const auto found = titles_.find(device.get());
  return found == titles_.end() ? QString() : found->second;
}

QString DeviceMenuTitles::displayNameForDevice(const Device& device, const Device& differentFromDevice) {
  const QString kind = kindTail(device, differentFromDevice);
  return menuName(device->friendlyName()) +
         QStringLiteral(" (%1)").arg(kind.isEmpty() ? uuidEnd(device, 4) : kind);
}

}  // namespace crvn
