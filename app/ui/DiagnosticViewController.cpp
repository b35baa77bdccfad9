#include "app/ui/DiagnosticViewController.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/engine/AppDelegate.h"
#include "app/ui/MainViewController.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"

namespace crvn {

namespace {

constexpr int kCommandTimeoutMs = 5000;
constexpr qsizetype kMaxCommandOutput = 64 * 1024;

// The command's standard output and error, run without a shell, ended after
// the time-out and capped in size; none when it cannot be started.
std::optional<std::string> commandOutput(const std::vector<std::string>& command) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return std::nullopt;
  }
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandTimeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{pipeFds[0], POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(pipeFds[0], buffer, sizeof(buffer));
    if (got <= 0) break;
    if (output.size() < size_t(kMaxCommandOutput)) output.append(buffer, size_t(got));
  }
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && output.empty()) return std::nullopt;
  return output.substr(0, size_t(kMaxCommandOutput));
}

QString logFolder() { return QString::fromStdString(CRVNLogger::instance().logDirURL().string()); }

DispatchQueue& reportQueue() {
  static const auto queue = SerialQueue::create("com.corvanetv.diagnostics");
  return *queue;
}

}  // namespace

DiagnosticViewController* DiagnosticViewController::showDiagnosticView(MainViewController& mainViewController) {
  static QPointer<DiagnosticViewController> panel;
  if (!panel) panel = new DiagnosticViewController(mainViewController);
  mainViewController.showCurrentSubview(panel);
  // Also when the panel was already up (no new show event).
  panel->refreshSendingNotice();
  return panel;
}

bool DiagnosticViewController::isValidEmail(const QString& email) {
  const qsizetype at = email.indexOf(QLatin1Char('@'));
  if (at <= 0) return false;
  const qsizetype dot = email.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  return dot >= at + 2 && dot != email.size() - 1;
}

bool DiagnosticViewController::isSendingSetUp() {
  return CRVNSettings::logUploadBaseURL().rfind("https://", 0) == 0;
}

bool DiagnosticViewController::isValidUserDescription(const QString& description) { return !description.isEmpty(); }

QString DiagnosticViewController::reportText(const QString& email, const QString& description,
                                             const QString& systemProfile) {
  const QString version = QString::fromStdString(CRVNVersionInfo::revision().value_or("0")).trimmed();
  QString report;
  report += QStringLiteral("Product:  %1\n").arg(QString::fromStdString(AppDelegate::applicationName()));
  report += QStringLiteral("Version:  %1 (%2)\n").arg(version, version);
  report += QStringLiteral("Build ID:  %1\n").arg(version);
  const QString system = QString::fromStdString(AppDelegate::operatingSystemVersion());
  if (!system.isEmpty()) report += QStringLiteral("Operating system:  %1\n").arg(system);
  report += QStringLiteral("User e-mail:  %1\n").arg(email);
  report += QStringLiteral("\n***** User description: *****\n") + description;
  report += QStringLiteral("\n\n***** System Information: *****\n") + systemProfile;
  return report;
}

QString DiagnosticViewController::systemProfileInfo() {
  const std::vector<std::vector<std::string>> commands = {
      {"uname", "-a"}, {"lscpu"}, {"free", "-h"}, {"xrandr", "--query"}, {"pactl", "info"},
  };
  QString profile;
  for (const auto& command : commands) {
    std::string joined;
    for (const std::string& part : command) joined += (joined.empty() ? "" : " ") + part;
    const std::optional<std::string> output = commandOutput(command);
    profile += QStringLiteral("$ %1\n%2\n")
                   .arg(QString::fromStdString(joined),
                        output ? QString::fromLocal8Bit(output->data(), qsizetype(output->size()))
                               : QStringLiteral("(not available)\n"));
  }
  return profile;
}

DiagnosticViewController::DiagnosticViewController(MainViewController& mainViewController) : main_(mainViewController) {
  setObjectName(QStringLiteral("diagnosticView"));
  setAccessibleName(QStringLiteral("Submit diagnostic info"));
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("Submit diagnostic info"), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  notSetUpField_ = namedLabel(this, "notSetUpField", QStringLiteral("Notice"));
  notSetUpField_->setTextFormat(Qt::PlainText);
  notSetUpField_->setWordWrap(true);
  notSetUpField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notSetUpField_->hide();
  layout->addWidget(notSetUpField_);
  userEmailField_ = named(new QLineEdit(this), "userEmailField", QStringLiteral("E-mail address"));
  userEmailField_->setPlaceholderText(QStringLiteral("E-mail address"));
  userEmailField_->setText(QString::fromStdString(UserDefaults::standard().stringForKey(kDiagnosticUserEmail)));
  layout->addWidget(userEmailField_);
  userDescriptionTextView_ =
      named(new QPlainTextEdit(this), "userDescriptionTextView", QStringLiteral("Problem description"));
  userDescriptionTextView_->setPlaceholderText(QStringLiteral("Please describe the problem"));
  layout->addWidget(userDescriptionTextView_, 1);
  feedbackField_ = namedLabel(this, "feedbackField", QStringLiteral("Feedback"));
  feedbackField_->setTextFormat(Qt::PlainText);
  feedbackField_->setWordWrap(true);
  feedbackField_->setStyleSheet(QStringLiteral("color: red;"));
  layout->addWidget(feedbackField_);
  auto* row = new QHBoxLayout();
  auto* close = named(new QPushButton(QStringLiteral("Close"), this), "closeButton", QStringLiteral("Close"));
  connect(close, &QPushButton::clicked, this, [this] { main_.refreshMainSubviewForcingSwitch(true); });
  row->addWidget(close);
  row->addStretch(1);
  activityView_ = named(new QProgressBar(this), "activityView", QStringLiteral("Sending"));
  activityView_->setRange(0, 0);
  activityView_->setTextVisible(false);
  activityView_->hide();
  row->addWidget(activityView_);
  submitBtn_ = named(new QPushButton(QStringLiteral("Submit"), this), "submitBtn", QStringLiteral("Submit"));
  connect(submitBtn_, &QPushButton::clicked, this, [this] { submitLog(); });
  row->addWidget(submitBtn_);
  layout->addLayout(row);
}

void DiagnosticViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refreshSendingNotice();
  if (UserDefaults::standard().stringForKey(kDiagnosticUserEmail).empty()) {
    userEmailField_->setFocus();
  } else {
    userDescriptionTextView_->setFocus();
  }
  activityView_->hide();
  submitBtn_->show();
}

void DiagnosticViewController::refreshSendingNotice() {
  const bool setUp = isSendingSetUp();
  showText(notSetUpField_,
           setUp ? QString()
                 : QStringLiteral("Sending diagnostic information is not set up: this copy of "
                                  "CorvaneTV has no service to send it to. The log files are in the "
                                  "folder %1.")
                       .arg(logFolder()));
  notSetUpField_->setVisible(!setUp);
  userEmailField_->setEnabled(setUp);
  userDescriptionTextView_->setEnabled(setUp);
  submitBtn_->setEnabled(setUp);
}

void DiagnosticViewController::submitLog() {
  const QString email = userEmailField_->text();
  UserDefaults::standard().set(kDiagnosticUserEmail, email.toStdString());
  if (!isValidEmail(email)) {
    showText(feedbackField_, QStringLiteral("Please enter a valid e-mail address. This enables us to identify your "
                                            "submission and answer by e-mail if necessary."));
    userEmailField_->setFocus();
    return;
  }
  const QString description = userDescriptionTextView_->toPlainText();
  if (!isValidUserDescription(description)) {
    showText(feedbackField_, QStringLiteral("Please explain what issue you need our assistance with."));
    userDescriptionTextView_->setFocus();
    return;
  }
  showText(feedbackField_, QString());
  activityView_->show();
  submitBtn_->hide();
  QPointer<DiagnosticViewController> self = this;
  MainViewController* main = &main_;
  // The system facts are gathered off the main queue; the upload reports back on it.
  reportQueue().async([self, main, email, description] {
    const QString report = reportText(email, description, systemProfileInfo());
    CRVNLogger::instance().sendLogFile(report.toStdString(), email.toStdString(), [self, main, email](bool sent) {
      mainQueue().async([self, main, email, sent] {
        if (!self) return;
        self->activityView_->hide();
        if (!sent && !isSendingSetUp()) {
          // The service was switched off while the panel was open: nowhere to send it.
          main->showAlertWithMessageText(
              QStringLiteral("Sending diagnostic information is not set up"),
              QStringLiteral(
                  "This copy of CorvaneTV has no service to send diagnostic information to, so your "
                  "report was not sent.\n\nThe log files are in the folder %1.")
                  .arg(logFolder()),
              MainViewController::Style::warning, {}, QString(), nullptr);
        } else if (sent) {
          main->showAlertWithMessageText(
              QStringLiteral("Your diagnostic information has been submitted"),
              QStringLiteral("We will analyze it and reply as soon as possible to the e-mail address %1\n\nIf this "
                             "e-mail is incorrect, we will not be able to reply! Please submit again in that case.")
                  .arg(email),
              MainViewController::Style::informational, {}, QString(), nullptr);
        } else {
          main->showAlertWithMessageText(
              QStringLiteral("Sorry, something went wrong!"),
              QStringLiteral("Sorry, your diagnostic information did not reach us! Please try resending the diagnostic "
                             "information.\n\nIf you are not connected to the internet, please connect to the internet "
                             "and try again."),
              MainViewController::Style::warning, {}, QString(), nullptr);
        }
        AppDelegate::trackGoogleAnalyticsEventWithAction("Submit diagnostic info", std::nullopt);
      });
    });
  });
}

}  // namespace crvn
