// SPDX-License-Identifier: GPL-3.0-or-later
// The update dialog: the current and the new version with the release notes, and the choice between
// "No thank you" and "Download & Upgrade Now!".
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class CUpdateDialog : public QDialog {
  Q_OBJECT

 public:
  // Modal results, the button ids of the dialog.
  static constexpr int kUpgradeNow = 1, kNoThankYou = 2;

  CUpdateDialog(const QString& currentVersion, const QString& newVersion, const QString& releaseNotes,
                QWidget* parent = nullptr);

  // kUpgradeNow after "Download & Upgrade Now!", kNoThankYou after "No thank you", Escape or closing.
  int ModalResult() const { return m_result; }

  QLabel* CurrentVersionLabel() const { return m_current; }
  QLabel* UpdatedVersionLabel() const { return m_updated; }
  QPlainTextEdit* ReleaseNotesEdit() const { return m_notes; }
  QPushButton* NoThankYouButton() const { return m_noThanks; }
  QPushButton* UpgradeButton() const { return m_upgrade; }

  void done(int r) override;

 private:
  QLabel *m_current, *m_updated;
  QPlainTextEdit* m_notes;
  QPushButton *m_noThanks, *m_upgrade;
  int m_result = kNoThankYou;
};
