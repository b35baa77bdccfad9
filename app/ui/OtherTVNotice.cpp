#include "app/ui/OtherTVNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/WidgetText.h"

namespace crvn {

OtherTVNotice::OtherTVNotice(QWidget* parent)
    : QFrame(parent),
      titleField_(namedLabel(this, "otherTVTitleField", QStringLiteral("Another TV"))),
      textField_(namedLabel(this, "otherTVTextField", QStringLiteral("Another TV's details"))),
      closeButton_(named(new QPushButton(QStringLiteral("Close"), this), "otherTVCloseButton",
                         QStringLiteral("Close this notice"))) {
  setObjectName(QStringLiteral("otherTVNotice"));
  setAccessibleName(QStringLiteral("Another TV"));
  setFrameShape(QFrame::StyledPanel);
  styleNoticeLines(titleField_, textField_);
  auto* top = new QHBoxLayout();
  top->addWidget(titleField_, 1);
  top->addWidget(closeButton_, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(textField_);
  QObject::connect(closeButton_, &QPushButton::clicked, this, [this] {
    if (!words_.empty()) words_.pop_back();
    showLatest();
  });
  hide();
}

void OtherTVNotice::tell(const CRVNAlertSubject& tv, const QString& title, const QString& text) {
  std::erase_if(words_, [&tv](const Word& word) { return word.tv.isAbout(tv); });
  words_.push_back({.tv = tv, .title = title, .text = text});
  showLatest();
}

void OtherTVNotice::reword(const CRVNAlertSubject& tv, const QString& text) {
  for (Word& word : words_)
    if (word.tv.isAbout(tv)) word.text = text;
  showLatest();
}

void OtherTVNotice::withdraw(const std::function<bool(const CRVNAlertSubject&)>& isBack) {
  const size_t before = words_.size();
  std::erase_if(words_, [&isBack](const Word& word) { return isBack(word.tv); });
  if (words_.size() != before) showLatest();
}

void OtherTVNotice::showLatest() {
  if (words_.empty()) {
    hide();
    return;
  }
  showText(titleField_, words_.back().title);
  showText(textField_, words_.back().text);
  show();
}

}  // namespace crvn
