#pragma once

#include <QAccessible>
#include <QPersistentModelIndex>
#include <QPointer>

class QAbstractItemView;

namespace crvn {

// One entry of an AccessibleEntryList: the item at a model index, followed
// as rows move. It reads as an entry of Qt's own lists does (its name, its
// state, its cell in the list's table, the action "Toggle" that selects it
// or not), and as disabled while its item is. Main queue.
class AccessibleListEntry final : public QAccessibleInterface,
                                  public QAccessibleTableCellInterface,
                                  public QAccessibleActionInterface {
 public:
  AccessibleListEntry(QAbstractItemView* view, const QModelIndex& index);

  const QPersistentModelIndex& index() const { return index_; }
  // Whether the entry reads as disabled otherwise than when this was last
  // asked (or the entry was made).
  bool disabledChanged();

  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // The entry's cell: the list's one column, the item's row.
  bool isSelected() const override;
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return 0; }
  int rowIndex() const override { return index_.row(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // "Toggle" selects the entry, or leaves it unselected where the list lets
  // no entry go unselected; an entry that cannot be picked stays as it is.
  // It does not pick the entry (only a click or Return does).
  QStringList actionNames() const override { return {toggleAction()}; }
  void doAction(const QString& name) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // The view; none once it is no longer an item view (it is being destroyed).
  QAbstractItemView* view() const;
  bool disabled() const;

  QPointer<QObject> view_;
  QPersistentModelIndex index_;
  bool disabledAsTold_;
};

}  // namespace crvn
