#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace crvn {

// A question in a small dialog over a window (modal to that window),
// answered with one of its buttons. It does not block: the answer comes to
// the completion, with the index of the pressed button; Escape or the
// dialog's own close button answer the last one (Cancel). Tests give the next
// answer beforehand, so that no dialog waits for a click.
class QuestionBox {
 public:
  // The dialog (deleted once answered), or null when a test's answer was given at once.
  static QDialog* ask(QWidget* parent, const QString& question, const QString& informativeText,
                      const QStringList& buttonTitles, std::function<void(int index)> completion);
  // Tests only: the next ask() shows nothing and answers this at once.
  static void setNextAnswerForTesting(std::optional<int> index);
};

}  // namespace crvn
