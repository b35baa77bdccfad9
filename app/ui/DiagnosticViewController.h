#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace crvn {

class MainViewController;

// The diagnostics panel: the user's e-mail address and problem description,
// checked, then sent with a report about the program and the system and the
// log files through the logger's upload, which sends nothing unless its
// upload host is configured; without one the panel says so as it opens and
// takes no input. One per process, made at its first showing.
class DiagnosticViewController final : public QWidget {
 public:
  static constexpr const char* kClassName = "DiagnosticViewController";
  static constexpr const char* kDiagnosticUserEmail = "diagnosticUserEmail";

  static DiagnosticViewController* showDiagnosticView(MainViewController& mainViewController);
  static bool isValidEmail(const QString& email);
  static bool isValidUserDescription(const QString& description);
  // The report: program, version, system, address, description, system facts.
  static QString reportText(const QString& email, const QString& description, const QString& systemProfile);
  // System facts from fixed commands (no shell), each bounded in time and size.
  static QString systemProfileInfo();
  // A service to send the report to is configured.
  static bool isSendingSetUp();

  void submitLog();

 private:
  explicit DiagnosticViewController(MainViewController& mainViewController);
  void showEvent(QShowEvent* event) override;
  // Says, before anything is typed, when there is nowhere to send the report.
  void refreshSendingNotice();

  MainViewController& main_;
  QLineEdit* userEmailField_;
  QPlainTextEdit* userDescriptionTextView_;
  QLabel* feedbackField_;
  QLabel* notSetUpField_;
  QProgressBar* activityView_;
  QPushButton* submitBtn_;
};

}  // namespace crvn
