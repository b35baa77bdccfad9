#include "app/ui/AccessibleEntryList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QListView>
#include <algorithm>
#include <unordered_set>

#include "app/ui/AccessibleListEntry.h"

namespace crvn {

namespace {

// The views whose lists are read through AccessibleEntryList. A view leaves
// when it emits destroyed(), after its own destructors ran: until then its
// interface may still be asked for (its window hides, its focus goes) while
// it is no more than a QWidget, which then gets Qt's own interface.
std::unordered_set<const QObject*>& entryListViews() {
  static std::unordered_set<const QObject*> views;
  return views;
}

QAccessibleInterface* accessibleEntryListOf(const QString&, QObject* object) {
  if (!entryListViews().count(object)) return nullptr;
  auto* view = qobject_cast<QAbstractItemView*>(object);
  return view ? new AccessibleEntryList(view) : nullptr;
}

}  // namespace

void AccessibleEntryList::install(QAbstractItemView* view) {
  static const bool installed = (QAccessible::installFactory(accessibleEntryListOf), true);
  (void)installed;
  entryListViews().insert(view);
  QObject::connect(view, &QObject::destroyed, [view] { entryListViews().erase(view); });
}

AccessibleEntryList::AccessibleEntryList(QAbstractItemView* view) : QAccessibleObject(view) {}

AccessibleEntryList::~AccessibleEntryList() {
  for (const auto& entry : entries_) QAccessible::deleteAccessibleInterface(entry.second);
}

QAbstractItemView* AccessibleEntryList::view() const { return qobject_cast<QAbstractItemView*>(object()); }

bool AccessibleEntryList::isValid() const { return view() != nullptr; }

QAccessibleInterface* AccessibleEntryList::parent() const {
  QAbstractItemView* list = view();
  if (!list) return nullptr;
  // A pop-up button's list sits in the button's frame: it is read as the
  // button's child.
  for (QObject* up = list->parent(); up; up = up->parent())
    if (auto* button = qobject_cast<QComboBox*>(up); button && button->view() == list)
      return QAccessible::queryAccessibleInterface(button);
  return QAccessible::queryAccessibleInterface(
      list->parentWidget() ? static_cast<QObject*>(list->parentWidget()) : qApp);
}

int AccessibleEntryList::modelColumn() const {
  auto* list = qobject_cast<QListView*>(view());
  return list ? list->modelColumn() : 0;
}

QModelIndex AccessibleEntryList::indexAt(int row) const {
  QAbstractItemView* list = view();
  return list && list->model() ? list->model()->index(row, modelColumn(), list->rootIndex()) : QModelIndex();
}

int AccessibleEntryList::childCount() const {
  QAbstractItemView* list = view();
  return list && list->model() ? list->model()->rowCount(list->rootIndex()) : 0;
}

QAccessibleInterface* AccessibleEntryList::child(int row) const { return entryOf(indexAt(row)); }

int AccessibleEntryList::indexOfChild(const QAccessibleInterface* child) const {
  for (const auto& entry : entries_)
    if (QAccessible::accessibleInterface(entry.second) == child)
      return entry.first.isValid() ? entry.first.row() : -1;
  return -1;
}

QAccessibleInterface* AccessibleEntryList::childAt(int x, int y) const {
  QAbstractItemView* list = view();
  return list ? entryOf(list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)))) : nullptr;
}

QAccessibleInterface* AccessibleEntryList::focusChild() const {
  QAbstractItemView* list = view();
  return list ? entryOf(list->currentIndex()) : nullptr;
}

QString AccessibleEntryList::text(QAccessible::Text kind) const {
  QAbstractItemView* list = view();
  if (!list) return QString();
  if (kind == QAccessible::Name) return list->accessibleName();
  return kind == QAccessible::Description ? list->accessibleDescription() : QString();
}

QRect AccessibleEntryList::rect() const {
  QAbstractItemView* list = view();
  return list && list->isVisible() ? QRect(list->mapToGlobal(QPoint(0, 0)), list->size()) : QRect();
}

QAccessible::State AccessibleEntryList::state() const {
  QAccessible::State state;
  QAbstractItemView* list = view();
  if (!list) return state;
  if (!list->testAttribute(Qt::WA_WState_Visible)) state.invisible = true;
  if (list->focusPolicy() != Qt::NoFocus) state.focusable = true;
  if (list->hasFocus()) state.focused = true;
  if (!list->isEnabled()) state.disabled = true;
  return state;
}

void* AccessibleEntryList::interface_cast(QAccessible::InterfaceType type) {
  return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
}

QAccessibleInterface* AccessibleEntryList::cellAt(int row, int column) const {
  return column == 0 ? child(row) : nullptr;
}

QList<int> AccessibleEntryList::selectedEntryRows() const {
  QList<int> rows;
  QAbstractItemView* list = view();
  if (!list || !list->selectionModel()) return rows;
  for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
    if (index.parent() == list->rootIndex() && index.column() == modelColumn()) rows << index.row();
  return rows;
}

QList<QAccessibleInterface*> AccessibleEntryList::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  for (int row : selectedEntryRows()) cells << child(row);
  return cells;
}

QString AccessibleEntryList::columnDescription(int column) const {
  QAbstractItemView* list = view();
  return column == 0 && list && list->model()
             ? list->model()->headerData(modelColumn(), Qt::Horizontal).toString()
             : QString();
}

QString AccessibleEntryList::rowDescription(int row) const {
  QAbstractItemView* list = view();
  return list && indexAt(row).isValid() ? list->model()->headerData(row, Qt::Vertical).toString() : QString();
}

int AccessibleEntryList::columnCount() const {
  QAbstractItemView* list = view();
  return list && list->model() ? 1 : 0;
}

QList<int> AccessibleEntryList::selectedColumns() const {
  return isColumnSelected(0) ? QList<int>{0} : QList<int>();
}

bool AccessibleEntryList::isColumnSelected(int column) const {
  QAbstractItemView* list = view();
  return column == 0 && list && list->selectionModel() &&
         list->selectionModel()->isColumnSelected(modelColumn(), list->rootIndex());
}

bool AccessibleEntryList::isRowSelected(int row) const {
  QAbstractItemView* list = view();
  const QModelIndex index = indexAt(row);
  return index.isValid() && list->selectionModel() && list->selectionModel()->isSelected(index);
}

bool AccessibleEntryList::selectRow(int row) {
  QAbstractItemView* list = view();
  const QModelIndex index = indexAt(row);
  const Qt::ItemFlags canPick = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!index.isValid() || !list->selectionModel() ||
      list->selectionMode() == QAbstractItemView::NoSelection || (index.flags() & canPick) != canPick)
    return false;
  if (list->selectionMode() != QAbstractItemView::MultiSelection &&
      list->selectionMode() != QAbstractItemView::ExtendedSelection)
    list->clearSelection();
  list->selectionModel()->select(index, QItemSelectionModel::Select);
  return true;
}

bool AccessibleEntryList::unselectRow(int row) {
  QAbstractItemView* list = view();
  const QModelIndex index = indexAt(row);
  if (!index.isValid() || !list->selectionModel() || !list->selectionModel()->isSelected(index)) return false;
  // A list of one choice keeps the entry chosen, as its user must.
  if (list->selectionMode() != QAbstractItemView::MultiSelection &&
      list->selectionMode() != QAbstractItemView::ExtendedSelection && selectedRowCount() == 1)
    return false;
  list->selectionModel()->select(index, QItemSelectionModel::Deselect);
  return true;
}

void AccessibleEntryList::dropGoneEntries() const {
  std::erase_if(entries_, [](const std::pair<QPersistentModelIndex, QAccessible::Id>& entry) {
    if (entry.first.isValid()) return false;
    QAccessible::deleteAccessibleInterface(entry.second);
    return true;
  });
}

void AccessibleEntryList::modelChange(QAccessibleTableModelChangeEvent* event) {
  dropGoneEntries();
  if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) return;
  std::vector<QAccessible::Id> changed;
  for (const auto& [index, id] : entries_) {
    if (index.row() < event->firstRow() || index.row() > event->lastRow()) continue;
    if (static_cast<AccessibleListEntry*>(QAccessible::accessibleInterface(id))->disabledChanged())
      changed.push_back(id);
  }
  // A screen reader told may read the list again, which may change its entries.
  QAccessible::State disabled;
  disabled.disabled = true;
  for (QAccessible::Id id : changed) {
    if (QAccessibleInterface* entry = QAccessible::accessibleInterface(id)) {
      QAccessibleStateChangeEvent notice(entry, disabled);
      QAccessible::updateAccessibility(&notice);
    }
  }
}

QAccessibleInterface* AccessibleEntryList::entryOf(const QModelIndex& index) const {
  QAbstractItemView* list = view();
  if (!list || !index.isValid()) return nullptr;
  dropGoneEntries();
  for (const auto& entry : entries_)
    if (entry.first == index) return QAccessible::accessibleInterface(entry.second);
  auto* entry = new AccessibleListEntry(list, index);
  entries_.emplace_back(entry->index(), QAccessible::registerAccessibleInterface(entry));
  return entry;
}

}  // namespace crvn
