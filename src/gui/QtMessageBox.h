// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message box as a Qt dialog: the button set, icon, default button, check box and
// countdown of a CMessageBoxDialog model, with access keys and the model's keyboard rules.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QVector>
#include <functional>

#include "uimodel/MessageBoxDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

class CQtMessageBox : public QDialog {
  Q_OBJECT
 public:
  CQtMessageBox(const CMessageBoxDialog& box, QWidget* parent = nullptr);
  // The id of the button that ended the box (0 before) and the check box at that moment.
  MessageBoxAnswer Answer() const { return m_answer; }
  QPushButton* ButtonById(int id) const;
  QCheckBox* CheckBox() const { return m_check; }
  // Called when Help is pressed; the box stays open.
  void SetHelpHandler(std::function<void(uint32_t helpId)> handler) { m_help = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Press(int id);
  void Tick();
  bool Locked() const;  // a countdown with disabled buttons runs
  void ShowCountdownCaption();

  const uint32_t m_helpId;
  const int m_defaultId, m_cancelId;
  const bool m_hasCheck;
  QVector<QPair<int, QPushButton*>> m_buttons;
  QString m_defaultCaption;
  QCheckBox* m_check = nullptr;
  QTimer* m_timer = nullptr;
  CCountdown m_countdown;
  MessageBoxAnswer m_answer{0, false};
  std::function<void(uint32_t)> m_help;
};

// The message-box front end of the window: shows each box modally on the UI thread, from any
// thread (a worker waits for the answer), one at a time.
class CQtMessageBoxUi : public IMessageBoxUi {
 public:
  void SetParent(QWidget* parent) { m_parent = parent; }
  void SetHelpHandler(std::function<void(uint32_t helpId)> handler) { m_help = std::move(handler); }
  MessageBoxAnswer Show(const CMessageBoxDialog& box) override;

 private:
  QPointer<QWidget> m_parent;
  std::function<void(uint32_t)> m_help;
};
