#include "app/ui/QuestionBox.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/ui/WidgetText.h"

namespace crvn {

namespace {
std::optional<int> gNextAnswer;
}  // namespace

QDialog* QuestionBox::ask(QWidget* parent, const QString& question, const QString& informativeText,
                          const QStringList& buttonTitles, std::function<void(int index)> completion) {
  if (gNextAnswer) {
    const int answer = *std::exchange(gNextAnswer, std::nullopt);
    if (completion) completion(answer);
    return nullptr;
  }
  auto* box = named(new QDialog(parent), "questionBox", question);
  box->setWindowTitle(question);
  box->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(box);
  QLabel* message = namedLabel(box, "questionMessage", QStringLiteral("Question"), question);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  QLabel* informative =
      namedLabel(box, "questionInformativeText", QStringLiteral("Details"), informativeText);
  informative->setWordWrap(true);
  layout->addWidget(informative);
  for (QLabel* label : {message, informative}) label->setTextFormat(Qt::PlainText);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  const int last = int(buttonTitles.size()) - 1;
  // Escape and the dialog's close button answer the last button.
  auto answered = std::make_shared<int>(last);
  for (int i = 0; i <= last; ++i) {
    auto* button = new QPushButton(buttonTitles[i], box);
    button->setObjectName(QStringLiteral("questionButton%1").arg(i));
    button->setAccessibleName(buttonTitles[i]);
    button->setAutoDefault(false);
    if (i == last) button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, box, [box, answered, i] {
      *answered = i;
      box->done(i == 0 ? QDialog::Accepted : QDialog::Rejected);
    });
    row->addWidget(button);
  }
  layout->addLayout(row);
  QObject::connect(box, &QDialog::finished, box, [answered, completion = std::move(completion)] {
    if (completion) completion(*answered);
  });
  box->open();
  return box;
}

void QuestionBox::setNextAnswerForTesting(std::optional<int> index) { gNextAnswer = index; }

}  // namespace crvn
