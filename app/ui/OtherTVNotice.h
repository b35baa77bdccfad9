#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"

class QLabel;
class QPushButton;

namespace crvn {

// Says, above the popover's body, what the device layer tells of a TV that
// is not the one being played to (the TV a file was stopped on while it was
// away may still be playing, say), or of a TV whose alert the user closed. Like the reconnection notice it
// covers nothing: the play on the current TV keeps its controls under it. Each word stays until the user
// closes it or its TV is back; the latest is shown, and the one before it comes back when it goes. Main
// queue.
class OtherTVNotice final : public QFrame {
 public:
  explicit OtherTVNotice(QWidget* parent);

  // A word about that TV (its title names it); it takes the place of an
  // earlier one about the same TV (CRVNAlertSubject::isAbout).
  void tell(const CRVNAlertSubject& tv, const QString& title, const QString& text);
  // The word about that TV, if one is still told, says `text` instead.
  void reword(const CRVNAlertSubject& tv, const QString& text);
  // The words about the TVs that `isBack` names go.
  void withdraw(const std::function<bool(const CRVNAlertSubject&)>& isBack);
  bool isTold() const { return !words_.empty(); }

  QLabel* titleField() const { return titleField_; }
  QLabel* textField() const { return textField_; }
  QPushButton* closeButton() const { return closeButton_; }

 private:
  struct Word {
    CRVNAlertSubject tv;
    QString title;
    QString text;
  };
  void showLatest();

  QLabel* titleField_;
  QLabel* textField_;
  QPushButton* closeButton_;
  std::vector<Word> words_;
};

}  // namespace crvn
