#pragma once

#include <QString>
#include <optional>
#include <string>

namespace crvn {

// A widget with its object name (for the tests) and accessible name (for
// screen readers and AT-SPI).
template <class W>
W* named(W* widget, const char* objectName, const QString& accessibleName) {
  widget->setObjectName(QString::fromLatin1(objectName));
  widget->setAccessibleName(accessibleName);
  return widget;
}

// A text of the device layer, empty when there is none.
inline QString qs(const std::optional<std::string>& text) {
  return QString::fromStdString(text.value_or(std::string()));
}

}  // namespace crvn
