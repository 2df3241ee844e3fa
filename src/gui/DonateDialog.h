// SPDX-License-Identifier: GPL-3.0-or-later
// CDonateDialog: the thank-you dialog the copy and conversion jobs show after a successful run, with OK
// (the default) and the donation button beside it. A message, when given (the job's summary, the
// conversion's notes), stands above the thank-you line and makes the dialog taller.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class CDonateDialog : public QDialog {
  Q_OBJECT

 public:
  // An empty caption keeps the title "Zarmo"; an empty message shows only the thank-you line.
  CDonateDialog(QWidget* parent, const QString& caption, const QString& message);

  QLabel* MessageLabel() const { return m_message; }
  QLabel* ThankYouLabel() const { return m_thanks; }
  QLabel* IconLabel() const { return m_icon; }
  QPushButton* DonateButton() const { return m_donate; }
  QPushButton* OkButton() const { return m_ok; }

 private:
  void OnDonate();

  QLabel* m_icon;
  QLabel* m_message;
  QLabel* m_thanks;
  QPushButton* m_donate;
  QPushButton* m_ok;
};

// Shows the thank-you dialog modally (parent, caption, message; either text may be empty).
void ShowThankYouDialog(QWidget* parent, const QString& caption = QString(), const QString& message = QString());
