#include "app/ui/AccessibleEntryList.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <unordered_set>
#include <utility>
#include <vector>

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

// One entry: the item at a model index, followed as rows move.
class AccessibleEntry final : public QAccessibleInterface {
 public:
  AccessibleEntry(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

  bool isValid() const override { return view_ && index_.isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return QString();
    if (kind == QAccessible::Name) {
      const QString text = index_.data(Qt::AccessibleTextRole).toString();
      return text.isEmpty() ? index_.data(Qt::DisplayRole).toString() : text;
    }
    return kind == QAccessible::Description ? index_.data(Qt::AccessibleDescriptionRole).toString()
                                            : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect shown = view_->visualRect(index_);
    return shown.isNull() ? shown : shown.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) return state;
    const QRect face(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
    if (!face.intersects(rect())) state.invisible = true;
    const Qt::ItemFlags flags = index_.flags();
    if (flags & Qt::ItemIsSelectable) {
      state.selectable = true;
      state.focusable = true;
    }
    if (const QItemSelectionModel* selection = view_->selectionModel()) {
      if (selection->isSelected(index_)) state.selected = true;
      if (selection->currentIndex() == index_) state.focused = true;
    }
    // What Qt's entries leave out: an entry that cannot be picked.
    if (!(flags & Qt::ItemIsEnabled)) state.disabled = true;
    return state;
  }

  const QPersistentModelIndex& index() const { return index_; }

 private:
  QPointer<QAbstractItemView> view_;
  QPersistentModelIndex index_;
};

// The list: one child per row, the row's entry.
class AccessibleList final : public QAccessibleWidget {
 public:
  explicit AccessibleList(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
  ~AccessibleList() override {
    for (const auto& entry : entries_) QAccessible::deleteAccessibleInterface(entry.second);
  }

  int childCount() const override {
    return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
  }
  QAccessibleInterface* child(int row) const override {
    if (!view()->model()) return nullptr;
    auto* list = qobject_cast<QListView*>(view());
    return entryAt(view()->model()->index(row, list ? list->modelColumn() : 0, view()->rootIndex()));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& entry : entries_)
      if (QAccessible::accessibleInterface(entry.second) == child)
        return entry.first.isValid() ? entry.first.row() : -1;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    return entryAt(view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y))));
  }
  QAccessibleInterface* focusChild() const override { return entryAt(view()->currentIndex()); }

 private:
  QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
  // The entry of the item, made on first ask and kept while the item lives,
  // so that an assistive technology finds the same entry again.
  QAccessibleInterface* entryAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    QAccessibleInterface* found = nullptr;
    std::erase_if(entries_, [&](const std::pair<QPersistentModelIndex, QAccessible::Id>& entry) {
      if (!entry.first.isValid()) {
        QAccessible::deleteAccessibleInterface(entry.second);
        return true;
      }
      if (entry.first == index) found = QAccessible::accessibleInterface(entry.second);
      return false;
    });
    if (found) return found;
    auto* entry = new AccessibleEntry(view(), index);
    entries_.emplace_back(entry->index(), QAccessible::registerAccessibleInterface(entry));
    return entry;
  }

  mutable std::vector<std::pair<QPersistentModelIndex, QAccessible::Id>> entries_;
};

QAccessibleInterface* accessibleEntryList(const QString&, QObject* object) {
  if (!entryListViews().count(object)) return nullptr;
  auto* view = qobject_cast<QAbstractItemView*>(object);
  return view ? new AccessibleList(view) : nullptr;
}

}  // namespace

void AccessibleEntryList::install(QAbstractItemView* view) {
  static const bool installed = (QAccessible::installFactory(accessibleEntryList), true);
  (void)installed;
  entryListViews().insert(view);
  QObject::connect(view, &QObject::destroyed, [view] { entryListViews().erase(view); });
}

}  // namespace crvn
