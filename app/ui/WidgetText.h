#pragma once

#include <QFont>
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

// The property that holds what a label made by namedLabel is read as while
// it shows no text.
inline constexpr char kEmptyLabelNameProperty[] = "crvnEmptyLabelName";

// Shows a text in a label. Screen readers read a label by its accessible
// name, so the name is the text shown, kept current (Qt tells every set name
// as a change, so an unchanged one is not set again); an empty label is read
// as the field with nothing in it ("Status: none"), not as a text "Status".
inline void showText(QLabel* label, const QString& text) {
  label->setText(text);
  const QString name = text.isEmpty() ? label->property(kEmptyLabelNameProperty).toString() : text;
  if (label->accessibleName() != name) label->setAccessibleName(name);
}

// A label with its object name, an accessible description that says what it
// shows ("Status"), and its text, which is its accessible name (showText);
// while empty it is read as `whenEmpty`, by default what it shows followed by
// ": none".
inline QLabel* namedLabel(QWidget* parent, const char* objectName, const QString& what,
                          const QString& text = QString(), const QString& whenEmpty = QString()) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(objectName));
  label->setAccessibleDescription(what);
  label->setProperty(kEmptyLabelNameProperty,
                     whenEmpty.isEmpty() ? what + QStringLiteral(": none") : whenEmpty);
  showText(label, text);
  return label;
}

// A notice's two lines: a bold title over a message, both plain and wrapped.
inline void styleNoticeLines(QLabel* title, QLabel* message) {
  for (QLabel* label : {title, message}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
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
