#include "app/ui/MenuButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>

namespace crvn {

namespace {

// The button as a screen reader sees it: a push button with a pop-up, whose
// child is its menu, pressed with its press or show-menu action.
class MenuButtonAccessible final : public QAccessibleWidget {
 public:
  explicit MenuButtonAccessible(MenuButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

  int childCount() const override { return menu() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && menu() ? QAccessible::queryAccessibleInterface(menu()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && menu() && child->object() == menu() ? 0 : -1;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.hasPopup = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    const QString text = QAccessibleWidget::text(kind);
    return kind == QAccessible::Name && text.isEmpty() ? button()->text() : text;
  }
  QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
  void doAction(const QString& name) override {
    if ((name == pressAction() || name == showMenuAction()) && button()->isEnabled()) button()->click();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  MenuButton* button() const { return static_cast<MenuButton*>(widget()); }
  QMenu* menu() const { return button()->popupMenu(); }
};

QAccessibleInterface* accessibleMenuButton(const QString& className, QObject* object) {
  if (className != QLatin1String(MenuButton::staticMetaObject.className())) return nullptr;
  auto* button = qobject_cast<MenuButton*>(object);
  return button ? new MenuButtonAccessible(button) : nullptr;
}

}  // namespace

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) {
  static const bool installed = (QAccessible::installFactory(accessibleMenuButton), true);
  (void)installed;
  // Before the owner's own click handler pops the menu up.
  connect(this, &QToolButton::clicked, this, [this] {
    QMenu* menu = popupMenu();
    if (!menu) return;
    for (QAction* action : menu->actions())
      connect(action, &QAction::triggered, menu, &QWidget::hide, Qt::UniqueConnection);
  });
}

QMenu* MenuButton::popupMenu() const { return findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly); }

}  // namespace crvn
