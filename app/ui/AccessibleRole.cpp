#include "app/ui/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace crvn {

namespace {

constexpr char kRoleProperty[] = "crvnAccessibleRole";

// Called for each class of an object whose interface is first asked for;
// answers for the widgets that were given a role, and leaves the others to Qt.
QAccessibleInterface* interfaceWithRole(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  const QVariant role = widget->property(kRoleProperty);
  if (!role.isValid()) return nullptr;
  return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void AccessibleRole::set(QWidget* widget, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(&interfaceWithRole);
    return true;
  }();
  (void)installed;
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void AccessibleRole::tell(QWidget* widget, QAccessible::Event event) {
  QAccessibleEvent told(widget, event);
  QAccessible::updateAccessibility(&told);
}

}  // namespace crvn
