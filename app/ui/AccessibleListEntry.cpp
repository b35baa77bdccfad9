#include "app/ui/AccessibleListEntry.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace crvn {

AccessibleListEntry::AccessibleListEntry(QAbstractItemView* view, const QModelIndex& index)
    : view_(view), index_(index), disabledAsTold_(disabled()) {}

QAbstractItemView* AccessibleListEntry::view() const {
  return qobject_cast<QAbstractItemView*>(view_.data());
}

bool AccessibleListEntry::disabled() const {
  return index_.isValid() && !(index_.flags() & Qt::ItemIsEnabled);
}

bool AccessibleListEntry::disabledChanged() {
  const bool now = disabled();
  if (now == disabledAsTold_) return false;
  disabledAsTold_ = now;
  return true;
}

bool AccessibleListEntry::isValid() const { return view() && index_.isValid(); }

QAccessibleInterface* AccessibleListEntry::parent() const {
  QAbstractItemView* list = view();
  return list ? QAccessible::queryAccessibleInterface(list) : nullptr;
}

QString AccessibleListEntry::text(QAccessible::Text kind) const {
  if (!isValid()) return QString();
  if (kind == QAccessible::Name) {
    const QString text = index_.data(Qt::AccessibleTextRole).toString();
    return text.isEmpty() ? index_.data(Qt::DisplayRole).toString() : text;
  }
  return kind == QAccessible::Description ? index_.data(Qt::AccessibleDescriptionRole).toString() : QString();
}

QRect AccessibleListEntry::rect() const {
  QAbstractItemView* list = view();
  if (!list || !index_.isValid()) return QRect();
  const QRect shown = list->visualRect(index_);
  return shown.isNull() ? shown : shown.translated(list->viewport()->mapToGlobal(QPoint(0, 0)));
}

QAccessible::State AccessibleListEntry::state() const {
  QAccessible::State state;
  QAbstractItemView* list = view();
  if (!list || !index_.isValid()) return state;
  if (!QRect(list->mapToGlobal(QPoint(0, 0)), list->size()).intersects(rect())) state.invisible = true;
  if (const QItemSelectionModel* selection = list->selectionModel()) {
    if (selection->isSelected(index_)) state.selected = true;
    if (selection->currentIndex() == index_) state.focused = true;
  }
  if (index_.flags() & Qt::ItemIsSelectable) {
    state.selectable = true;
    state.focusable = true;
  }
  // What Qt's entries leave out: an entry that cannot be picked.
  if (disabled()) state.disabled = true;
  return state;
}

void* AccessibleListEntry::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
  if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
  return nullptr;
}

bool AccessibleListEntry::isSelected() const {
  QAbstractItemView* list = view();
  return list && list->selectionModel() && list->selectionModel()->isSelected(index_);
}

void AccessibleListEntry::doAction(const QString& name) {
  if (name != toggleAction() || !isValid()) return;
  QAccessibleInterface* list = parent();
  QAccessibleTableInterface* rows = list ? list->tableInterface() : nullptr;
  if (!rows) return;
  if (isSelected())
    rows->unselectRow(index_.row());
  else
    rows->selectRow(index_.row());
}

}  // namespace crvn
