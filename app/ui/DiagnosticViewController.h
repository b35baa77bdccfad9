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
// upload host is configured. One per process, made at its first showing.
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

  void submitLog();

 private:
  explicit DiagnosticViewController(MainViewController& mainViewController);
  void showEvent(QShowEvent* event) override;

  MainViewController& main_;
  QLineEdit* userEmailField_;
  QPlainTextEdit* userDescriptionTextView_;
  QLabel* feedbackField_;
  QProgressBar* activityView_;
  QPushButton* submitBtn_;
};

}  // namespace crvn
