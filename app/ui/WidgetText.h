#pragma once

#include <QLabel>
#include <QString>
#include <optional>
#include <string>

#include "platform/text/Format.h"

namespace crvn {

// A widget with its object name (for the tests) and accessible name (for
// screen readers and AT-SPI).
template <class W>
W* named(W* widget, const char* objectName, const QString& accessibleName) {
  widget->setObjectName(QString::fromLatin1(objectName));
  widget->setAccessibleName(accessibleName);
  return widget;
}

// Shows a text in a label whose accessible name says what the label is
// ("Status"). Screen readers read the text as the label's accessible
// description; setting a new one tells them it changed (Qt sends the change
// on every set, so an unchanged text is not set again).
inline void showText(QLabel* label, const QString& text) {
  label->setText(text);
  if (label->accessibleDescription() != text) label->setAccessibleDescription(text);
}

// A label with its object name, the accessible name of what it shows, and
// its text, which screen readers read as shown by showText.
inline QLabel* namedLabel(QWidget* parent, const char* objectName, const QString& accessibleName,
                          const QString& text = QString()) {
  auto* label = named(new QLabel(parent), objectName, accessibleName);
  showText(label, text);
  return label;
}

// A text of the device layer, empty when there is none.
inline QString qs(const std::optional<std::string>& text) {
  return QString::fromStdString(text.value_or(std::string()));
}

// A name that a device on the network gives itself (or a text that holds
// one), as the windows show it: shownText's one line, the form the device
// lists are sorted by.
inline QString shownName(const QString& name) {
  return QString::fromStdString(shownText(name.toStdString()));
}
inline QString shownName(const std::optional<std::string>& name) {
  return QString::fromStdString(shownText(name.value_or(std::string())));
}

}  // namespace crvn
