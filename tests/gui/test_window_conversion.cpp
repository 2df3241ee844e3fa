// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the format list converts the source disk without its confirmation, Cancel (or Enter on the
// default) still writes the disk, or a conversion ends without the notes on the viewing card or
// without the message of its failure.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <fstream>

#include "FixtureImage.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"
#include "convert/ConversionDialog.h"
#include "convert/DriveConversion.h"
#include "gui/ConversionDialogWindow.h"
#include "gui/DonateDialog.h"

namespace {

class WindowConversionTest : public MainWindowTest {
 protected:
  // The window with the real conversion choice and thank-you dialog, the image as its source.
  void OpenWithImage() {
    WriteFixtureImage(Image(), FixtureOptions());
    WindowHooks hooks;
    hooks.chooseConversion = [](QWidget* parent, const CXtvDrive& drive, int preset) {
      return static_cast<ByteOrder>(RunConversionDialog(parent, drive, preset));
    };
    hooks.thankYou = [this](QWidget* parent, const std::string& caption, const std::string& message) {
      m_thanks.push_back(caption + "|" + message);
      CDonateDialog dialog(parent, QString::fromStdString(caption), QString::fromStdString(message));
      QTimer::singleShot(0, dialog.OkButton(), [&dialog] { QTest::mouseClick(dialog.OkButton(), Qt::LeftButton); });
      dialog.exec();
    };
    Open(Options(), std::move(hooks));
    StartWith(Image());
  }
  std::string Image() { return m_dir.file("sample.xtv"); }
  // Picks the other entry of the format list and answers the choice with OK on its preselection.
  void ChooseOtherFormat(int* preselected) {
    QComboBox* format = List("formatList");
    ASSERT_EQ(format->currentText(), "Big Endian CPU");
    auto chosen = WhenOpen<CConversionDialogWindow>([preselected](CConversionDialogWindow* d) {
      for (int id : {ConversionControl::SameBox, ConversionControl::ThisOrder, ConversionControl::OtherOrder})
        if (d->Button(id)->isChecked()) *preselected = id;
      QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    format->setCurrentIndex(0);
    emit format->activated(0);
    EXPECT_TRUE(*chosen);
  }
  // Restores the image onto the empty loop device. The conversion offered at the restore's end is
  // chosen in the real dialog (the other byte order, OK); offered(preset) runs as it opens. The
  // caller's CBoxAnswerer answers the boxes. Returns once the job has ended.
  void RestoreChoosingTheOtherOrder(const LoopDevice& loop, const std::function<void(int preset)>& offered) {
    ASSERT_NO_FATAL_FAILURE(WriteEmptyPartitionTable(loop));
    WriteFixtureImage(Image(), FixtureOptions());
    WindowHooks hooks;
    hooks.chooseConversion = [offered](QWidget* parent, const CXtvDrive& drive, int p) {
      offered(p);
      WhenOpen<CConversionDialogWindow>([](CConversionDialogWindow* d) {
        QTest::mouseClick(d->Button(ConversionControl::OtherOrder), Qt::LeftButton);
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
      });
      return static_cast<ByteOrder>(RunConversionDialog(parent, drive, p));
    };
    hooks.thankYou = [this](QWidget*, const std::string& caption, const std::string& message) {
      m_thanks.push_back(caption + "|" + message);
    };
    Open(Options({loop.devicePath()}), std::move(hooks));
    StartWith(Image());
    ASSERT_TRUE(ChooseItemByData(List("destinationList"), 0));
    ASSERT_TRUE(WaitUntil([&] { return StartButton()->isEnabled(); }, 5000)) << Status()->text().toStdString();
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForJobEnd());
  }
  std::vector<std::string> m_thanks;
};

TEST_F(WindowConversionTest, TheSourceIsConvertedOnlyAfterItsConfirmation) {
  OpenWithImage();
  const uint64_t before = HashFile(Image());
  const std::string confirm = SourceConversionConfirmText(ByteOrderLittle);
  // First the box's own default, then Cancel: neither writes a byte.
  for (int answer : {0, int(IdCancel)}) {
    SCOPED_TRACE(answer);
    CBoxAnswerer answerer([&](const QString& text) { return text.toStdString() == confirm ? answer : 0; });
    int preselected = 0;
    ChooseOtherFormat(&preselected);
    EXPECT_EQ(preselected, ConversionControl::OtherOrder);
    ASSERT_EQ(answerer.Texts().size(), 1) << answerer.Texts().join("|").toStdString();
    EXPECT_EQ(answerer.Texts()[0].toStdString(), confirm);
    EXPECT_FALSE(m_window->JobActive());
    EXPECT_EQ(List("formatList")->currentText(), "Big Endian CPU");
    EXPECT_EQ(Status()->text(), "Conversion cancelled: the disk was not changed.");
    EXPECT_EQ(HashFile(Image()), before);
    EXPECT_TRUE(m_thanks.empty());
  }

  // OK converts, and the end shows the notes on the viewing card.
  CBoxAnswerer answerer([&](const QString& text) { return text.toStdString() == confirm ? int(IdOk) : 0; });
  int preselected = 0;
  ChooseOtherFormat(&preselected);
  ASSERT_TRUE(WaitForJobEnd());
  ASSERT_EQ(m_thanks.size(), 1u);
  EXPECT_EQ(m_thanks[0], std::string(kConversionCompleteCaption) + "|" + kConversionCompleteNotes);
  EXPECT_NE(HashFile(Image()), before);
  // The disk now reads as little-endian.
  m_window->ChooseSourceImage(Image());
  ASSERT_TRUE(WaitUntil([&] { return m_window->Grid().Rows() > 1; }));
  EXPECT_EQ(List("formatList")->currentText(), "Little Endian CPU");
}

TEST_F(WindowConversionTest, AFailedConversionShowsItsMessageAndNoNotes) {
  OpenWithImage();
  const uint64_t before = HashFile(Image());
  // The journal cannot be created: a file stands where its folder should be.
  const std::string state = qEnvironmentVariable("XDG_STATE_HOME").toStdString() + "/zarmo";
  RunCommand("mkdir -p '" + state + "' && rm -rf '" + state + "/conversions'");
  std::ofstream(state + "/conversions") << "not a folder\n";
  struct RemoveAtEnd {
    std::string path;
    ~RemoveAtEnd() { unlink(path.c_str()); }
  } removeAtEnd{state + "/conversions"};
  CBoxAnswerer answerer([](const QString& text) { return text.startsWith("You are about to convert") ? int(IdOk) : 0; });
  int preselected = 0;
  ChooseOtherFormat(&preselected);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_TRUE(answerer.Saw("Error converting files.")) << answerer.Texts().join("|").toStdString();
  EXPECT_TRUE(m_thanks.empty());
  EXPECT_EQ(HashFile(Image()), before);
}


// The conversion offered at the end of a restore: chosen in the real dialog, it converts the new
// disk and ends with the notes on the viewing card, before the restore's own summary.
TEST_F(WindowConversionTest, TheNewDiskOfARestoreIsConvertedAndItsNotesShown) {
  LoopDevice loop(3000000000ull);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  FlushDeviceAtEnd flushAtEnd{loop.devicePath()};
  int preset = -1;
  const QString confirm = QString::fromStdString("You are about to convert the new DESTINATION disk " + loop.devicePath() + ", ");
  CBoxAnswerer answerer([&](const QString& text) { return text.startsWith(confirm) ? int(IdOk) : ConfirmCopy(text); });
  ASSERT_NO_FATAL_FAILURE(RestoreChoosingTheOtherOrder(loop, [&preset](int p) { preset = p; }));
  EXPECT_EQ(preset, 0);  // after a copy "the same box" comes preselected
  EXPECT_TRUE(answerer.Saw(confirm)) << answerer.Texts().join("|").toStdString();
  ASSERT_EQ(m_thanks.size(), 2u) << answerer.Texts().join("|").toStdString();
  EXPECT_EQ(m_thanks[0], std::string(kConversionCompleteCaption) + "|" + kConversionCompleteNotes);
  EXPECT_EQ(m_thanks[1].rfind("Drive Restore Complete|Drive Restore Successful.\n\nWritten: the disk " + loop.devicePath(), 0),
            0u)
      << m_thanks[1];
  // The restored disk reads as little-endian now; the image it came from is as it was.
  m_window->close();
  m_window.reset();
  Open(Options({loop.devicePath()}));
  m_window->Start();
  ASSERT_TRUE(WaitUntil([&] { return List("sourceList")->findData(0) > 0; }));
  ASSERT_TRUE(ChooseItemByData(List("sourceList"), 0));
  ASSERT_TRUE(WaitUntil([&] { return m_window->Grid().Rows() > 1; }));
  EXPECT_EQ(List("formatList")->currentText(), "Little Endian CPU");
}


// The new disk's conversion after a restore waits for its own confirmation: Cancel, the default,
// leaves every byte the restore wrote as it was, and no conversion notes follow.
TEST_F(WindowConversionTest, CancelOnTheNewDisksConfirmationLeavesItAsRestored) {
  LoopDevice loop(3000000000ull);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  FlushDeviceAtEnd flushAtEnd{loop.devicePath()};
  uint64_t restored = 0;
  CBoxAnswerer answerer(ConfirmCopy);  // the conversion's confirmation gets its default
  // The restore has written everything by the time the conversion is offered.
  ASSERT_NO_FATAL_FAILURE(RestoreChoosingTheOtherOrder(loop, [&](int) { restored = HashFile(loop.devicePath()); }));
  ASSERT_NE(restored, 0u);
  EXPECT_TRUE(answerer.Saw("You are about to convert the new DESTINATION disk " + QString::fromStdString(loop.devicePath())))
      << answerer.Texts().join("|").toStdString();
  EXPECT_EQ(HashFile(loop.devicePath()), restored);
  ASSERT_EQ(m_thanks.size(), 1u);
  EXPECT_EQ(m_thanks[0].rfind("Drive Restore Complete|", 0), 0u) << m_thanks[0];
}

}  // namespace
