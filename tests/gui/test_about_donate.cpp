// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the about box shows a wrong version; the thank-you dialog hides or overlaps its message, does not
// grow for it, makes Enter open a web page, or its donation button does not open the page.
#include "gui/AboutDialog.h"
#include "gui/DonateDialog.h"

#include "AccessibleName.h"
#include "CompanionTestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

namespace {

TEST(AboutDialog, ShowsTheProgramsVersion) {
  CAboutDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "About Zarmo");
  auto* version = dialog.findChild<QLabel*>("aboutVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QString("Zarmo Version ") + ZARMO_VERSION);
  EXPECT_TRUE(version->isVisible());
  EXPECT_EQ(AboutVersionLine("1, 2, 0, 8"), "Zarmo Version 1.2.0.8");
  for (QWidget* w : dialog.findChildren<QWidget*>())
    if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
      EXPECT_FALSE(AccessibleName(w).isEmpty()) << w->objectName().toStdString();
    }
  QTest::mouseClick(dialog.findChild<QPushButton*>("aboutOk"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(DonateDialog, EmptyMessageKeepsTheSmallLayout) {
  CDonateDialog dialog(nullptr, "", "");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Zarmo");
  EXPECT_FALSE(dialog.MessageLabel()->isVisible());
  EXPECT_TRUE(dialog.ThankYouLabel()->isVisible());
  EXPECT_TRUE(dialog.ThankYouLabel()->text().startsWith("Thank you for using Zarmo.  If you found"));
  EXPECT_EQ(dialog.DonateButton()->toolTip(), "Buy me a beer!");
  // Enter closes it (OK); Donate stands beside OK and is never the default.
  EXPECT_TRUE(dialog.OkButton()->isDefault());
  EXPECT_FALSE(dialog.DonateButton()->isDefault());
  EXPECT_NEAR(dialog.OkButton()->geometry().center().y(), dialog.DonateButton()->geometry().center().y(), 1);
  EXPECT_GT(dialog.OkButton()->x(), dialog.DonateButton()->geometry().right());
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The thank-you line stands level with the icon.
  EXPECT_LE(std::abs(dialog.ThankYouLabel()->y() - dialog.IconLabel()->y()), 2);
}

TEST(DonateDialog, GrowsForAMessageAndStaysCentredOnItsParent) {
  QWidget parent;
  parent.setGeometry(20, 10, 760, 580);  // inside the offscreen screen of 800 x 600
  parent.show();
  // The baseline: the shifts below are measured against this dialog, which has the same parent and
  // font but no message.
  CDonateDialog small(&parent, "", "");
  small.show();
  const int lines[] = {1, 3, 5};
  for (int count : lines) {
    QString message;
    for (int k = 0; k < count; ++k) message += (k ? "\n" : "") + QString("Line %1 of the message").arg(k + 1);
    CDonateDialog dialog(&parent, "Drive Conversion Complete", message);
    dialog.show();
    // Lets pending layout and move events finish before any geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), "Drive Conversion Complete");
    ASSERT_TRUE(dialog.MessageLabel()->isVisible());
    EXPECT_EQ(dialog.MessageLabel()->text(), message);
    const int lineSpacing = QFontMetrics(dialog.MessageLabel()->font()).lineSpacing();
    // The message's lines plus one line of space.
    const int growth = dialog.height() - small.height();
    // With 3 lines and a line spacing of 16 pixels the dialog must be 4 * 16 = 64 pixels taller,
    // give or take 3.
    EXPECT_NEAR(growth, (count + 1) * lineSpacing, 3) << count;
    // What stands below the message moves down by the whole growth, while the icon keeps its
    // place.
    EXPECT_NEAR(dialog.ThankYouLabel()->y() - small.ThankYouLabel()->y(), growth, 1);
    EXPECT_NEAR(dialog.DonateButton()->y() - small.DonateButton()->y(), growth, 1);
    EXPECT_EQ(dialog.IconLabel()->y(), small.IconLabel()->y());
    // The message stands above the thank-you line, not over it.
    EXPECT_LE(dialog.MessageLabel()->geometry().bottom(), dialog.ThankYouLabel()->y());
    EXPECT_NEAR(dialog.frameGeometry().center().x(), parent.frameGeometry().center().x(), 2);
    EXPECT_NEAR(dialog.frameGeometry().center().y(), parent.frameGeometry().center().y(), 2);
  }
}

TEST(DonateDialog, LongMessageWrapsInsideTheDialog) {
  // 200 words make 999 characters without a line break, so a label taller than five lines can only
  // come from wrapping.
  QString message = QString("word ").repeated(200).trimmed();
  CDonateDialog dialog(nullptr, "", message);
  dialog.show();
  QApplication::processEvents();
  EXPECT_LE(dialog.MessageLabel()->geometry().right(), dialog.width());
  EXPECT_GT(dialog.MessageLabel()->height(), 5 * QFontMetrics(dialog.font()).lineSpacing());
}

TEST(DonateDialog, DonateButtonOpensTheDonationPageAndKeepsTheSummary) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to open the page as another user";
  ScopedSettings settings;
  FakePrograms fakes;
  fakes.Add("xdg-open");
  ScopedEnv pkexec("PKEXEC_UID", "65534");
  ScopedEnv path("PATH", (fakes.BinFolder() + ":/usr/bin:/bin").c_str());
  CDonateDialog dialog(nullptr, "Drive Copy Complete", "");
  dialog.show();
  QTest::mouseClick(dialog.DonateButton(), Qt::LeftButton);
  EXPECT_EQ(fakes.WaitForRun("xdg-open"), "65534 https://zarmo.org/donate");
  // The summary stays for the user to read and close with OK.
  EXPECT_TRUE(dialog.isVisible());
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
