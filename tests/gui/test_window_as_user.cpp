// SPDX-License-Identifier: GPL-3.0-or-later
// The window run by an ordinary user on a real X server, its disks from the disk service: the
// UDisksWindow tests (tests/udisks) run these as the scratch user under Xvfb, with polkit's answer
// set beforehand, and check the disks themselves. Disabled here: outside that run there is no
// service and no scratch user. ZARMO_TEST_WINDOW_SOURCE and ZARMO_TEST_WINDOW_DESTINATION name the
// loop devices; ZARMO_TEST_WINDOW_IMAGE the backup to write.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "MainWindowFixture.h"
#include "WindowDriver.h"
#include "disk/DevicePermission.h"

namespace {

std::string Env(const char* name) { return qEnvironmentVariable(name).toStdString(); }

// The list's item for the device: its index, -1 when none names it.
int ItemOf(QComboBox* list, const std::string& device) {
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).toStdString().find(": " + device + ", ") != std::string::npos) return i;
  return -1;
}

class WindowAsUser : public MainWindowTest {
 protected:
  void SetUp() override {
    m_source = Env("ZARMO_TEST_WINDOW_SOURCE");
    m_destination = Env("ZARMO_TEST_WINDOW_DESTINATION");
    ASSERT_FALSE(m_source.empty() || m_destination.empty()) << "run by the UDisksWindow tests";
    ASSERT_NE(geteuid(), 0u) << "runs as an ordinary user";
    // As the window program does: the desktop's agent asks for the password.
    SetPasswordPrompt(PasswordPrompt::Desktop);
    Open(Options({m_source, m_destination}));
  }
  std::string m_source, m_destination;
};

// polkit refuses (as after a wrong password): the disks are listed as needing the permission,
// never as something they are not, and choosing one says why it was not opened.
TEST_F(WindowAsUser, DISABLED_ARefusedPasswordIsSaidAndNothingOpens) {
  CBoxAnswerer answerer(nullptr);
  m_window->Start();
  ASSERT_TRUE(WaitUntil([&] { return ItemOf(List("destinationList"), m_destination) >= 0; }));
  for (const char* list : {"sourceList", "destinationList"})
    for (const std::string& device : {m_source, m_destination}) {
      const int item = ItemOf(List(list), device);
      ASSERT_GE(item, 0) << list << " " << device;
      EXPECT_TRUE(List(list)->itemText(item).endsWith(" - needs your permission to read"))
          << List(list)->itemText(item).toStdString();
    }
  EXPECT_TRUE(Status()->text().startsWith("Some disks need your permission")) << Status()->text().toStdString();

  const int item = ItemOf(List("destinationList"), m_destination);
  ASSERT_TRUE(ChooseItemByData(List("destinationList"), List("destinationList")->itemData(item).toInt()));
  const QString message = QString::fromStdString("Not allowed to open " + m_destination + ": the password was not given");
  ASSERT_TRUE(WaitUntil([&] { return answerer.Saw(message); })) << answerer.Texts().join("|").toStdString();
  EXPECT_EQ(m_window->Session().Destination(), nullptr);
  EXPECT_EQ(List("destinationList")->currentIndex(), 0);
}

// polkit allows (as after the password): the disks are listed by path, model and size with what
// they are, and a backup of the recorder disk completes into the user's own image.
TEST_F(WindowAsUser, DISABLED_ListsTheDisksAndBacksOneUp) {
  const std::string image = Env("ZARMO_TEST_WINDOW_IMAGE");
  ASSERT_FALSE(image.empty());
  CBoxAnswerer answerer(ConfirmCopy);
  m_window->Start();
  ASSERT_TRUE(WaitUntil([&] { return ItemOf(List("sourceList"), m_source) >= 0; }));
  const int source = ItemOf(List("sourceList"), m_source);
  const QString text = List("sourceList")->itemText(source);
  EXPECT_TRUE(text.contains(QString::fromStdString(m_source + ", loop device of /")) && text.contains(" GB") &&
              text.endsWith(" - Valid Sky+ / XTV partition"))
      << text.toStdString();
  const int destination = ItemOf(List("destinationList"), m_destination);
  ASSERT_GE(destination, 0);
  EXPECT_TRUE(List("destinationList")->itemText(destination).endsWith(" GB - Unpartitioned"))
      << List("destinationList")->itemText(destination).toStdString();

  ASSERT_TRUE(ChooseItemByData(List("sourceList"), List("sourceList")->itemData(source).toInt()));
  ASSERT_TRUE(WaitUntil([&] { return m_window->Grid().Rows() > 1; })) << Status()->text().toStdString();
  m_window->ChooseDestinationImage(image);
  ASSERT_TRUE(WaitUntil([&] { return StartButton()->isEnabled(); })) << Status()->text().toStdString();
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_TRUE(answerer.Saw("You are about to back up")) << answerer.Texts().join("|").toStdString();
  EXPECT_EQ(m_window->Session().CopyResult(), CopyJobResult::Succeeded);
}

}  // namespace
