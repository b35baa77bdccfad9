#pragma once

#include <QAccessible>
#include <QAccessibleObject>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <utility>
#include <vector>

class QAbstractItemView;

namespace crvn {

// The accessible face of a pop-up button's list, which reads as the lists of
// Qt's own pop-up buttons do: a list whose parent is its button, a table of
// one column that tells the list's selection, and one entry per row
// (AccessibleListEntry) with the action "Toggle". What it adds: an entry
// whose item cannot be picked reads as disabled, which Qt's entries (Qt 6.4)
// never do, and a screen reader is told when that changes. Qt's own list and
// entries can be neither derived from (Qt does not export them) nor wrapped
// (the accessibility cache holds one interface per widget), hence this list.
// Main queue.
class AccessibleEntryList final : public QAccessibleObject, public QAccessibleTableInterface {
 public:
  // The list view's accessible interface becomes such a list. Call it before
  // anything asks for that interface: right after the view is made.
  static void install(QAbstractItemView* view);

  explicit AccessibleEntryList(QAbstractItemView* view);
  ~AccessibleEntryList() override;

  bool isValid() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int row) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text kind) const override;
  QRect rect() const override;
  QAccessible::Role role() const override { return QAccessible::List; }
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // The table: the view's one column, a row per entry.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override { return int(selectedEntryRows().size()); }
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int column) const override;
  QString rowDescription(int row) const override;
  int selectedColumnCount() const override { return int(selectedColumns().size()); }
  int selectedRowCount() const override { return int(selectedEntryRows().size()); }
  int columnCount() const override;
  int rowCount() const override { return childCount(); }
  QList<int> selectedColumns() const override;
  QList<int> selectedRows() const override { return selectedEntryRows(); }
  bool isColumnSelected(int column) const override;
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  // The one column is never chosen as a whole.
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override;
  bool unselectColumn(int) override { return false; }
  // Drops the entries of items that are gone; tells a screen reader of the
  // entries that became disabled or enabled.
  void modelChange(QAccessibleTableModelChangeEvent* event) override;

 private:
  // The view; none once it is no longer an item view (it is being destroyed).
  QAbstractItemView* view() const;
  // The model's column the view shows.
  int modelColumn() const;
  // The index of the entry in the row; invalid without a view or model.
  QModelIndex indexAt(int row) const;
  QList<int> selectedEntryRows() const;
  // The entry of the item, made on first ask and kept while the item lives,
  // so that an assistive technology finds the same entry again.
  QAccessibleInterface* entryOf(const QModelIndex& index) const;
  void dropGoneEntries() const;

  mutable std::vector<std::pair<QPersistentModelIndex, QAccessible::Id>> entries_;
};

}  // namespace crvn
