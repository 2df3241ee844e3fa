// Risk: the window's format choice on a half-converted disk offers a fresh conversion (turning the
// converted files back) instead of finishing the one its journal records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FixtureImage.h"
#include "LogCapture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "app/JobState.h"
#include "app/Progress.h"
#include "convert/ConversionJournal.h"
#include "convert/DriveConversion.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

// Asks the job to stop once it reaches the directory named.
class StopAt : public IProgressDisplay {
 public:
  explicit StopAt(std::string text) : m_text(std::move(text)), m_previous(GetProgressDisplay()) {
    SetProgressDisplay(this);
  }
  ~StopAt() override { SetProgressDisplay(m_previous); }
  void SetRange(ProgressBar, uint32_t, uint32_t) override {}
  void SetPos(ProgressBar, uint32_t) override {}
  uint32_t GetPos(ProgressBar) const override { return 0; }
  uint32_t GetUpper(ProgressBar) const override { return 0; }
  void SetTimeText(const std::string&) override {}
  void SetStatusText(const std::string& text) override {
    if (text.find(m_text) != std::string::npos) AbortRequested = true;
  }

 private:
  std::string m_text;
  IProgressDisplay* m_previous;
};

class ChoiceView : public ISessionView {
 public:
  ByteOrder ChooseConversion(const CXtvDrive&, int preset, bool* declined) override {
    presets.push_back(preset);
    *declined = false;
    return ByteOrderLittle;
  }
  std::vector<int> presets;
};

FixtureOptions Disk(bool big) {
  FixtureOptions o;
  o.sizeGb = 0.1;
  o.bigEndian = big;
  o.plannerFormat = fixture::DbFormat::V3;
  o.recordings = 6;
  o.clustersPerRecording = 1;
  return o;
}

TEST(SessionJournal, TheFormatChoiceOffersToFinishAnUnfinishedConversionAndFinishesIt) {
  TempDir dir;
  LogCapture log;
  setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  const std::string image = dir.file("disk.xtv"), other = dir.file("other.xtv");
  WriteFixtureImage(image, Disk(true));
  WriteFixtureImage(other, Disk(false));

  // A conversion to little-endian stopped after some of its files, its journal left behind.
  {
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDiskFile(image));
    ASSERT_EQ(d.ProbeDrive(false), 1);
    CDriveVolume volume(d);
    ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
    ConvertJournalOptions journal;
    journal.identity = DiskIdentity(d);
    journal.path = ConversionJournalPath(journal.identity);
    StopAt stop("Converting directory 10004444");
    ASSERT_EQ(ConvertDrive(volume, journal), ConvertOutcome::Aborted) << log.Text();
    EndJobState();
    AbortRequested = false;
    ConversionJournal left;
    ASSERT_TRUE(ReadConversionJournal(journal.path, &left));
    EXPECT_EQ(left.target, ByteOrderLittle);
    EXPECT_FALSE(left.files.empty());
  }
  const uint64_t half = HashFile(image);
  ASSERT_NE(half, HashFile(other));

  for (int answer : {IdNo, IdYes}) {
    SCOPED_TRACE(answer == IdYes ? "Yes" : "No");
    ScriptedPrompt prompt;
    prompt.Answer(answer);
    ChoiceView view;
    CSession session(&view);
    session.SetPlatform(0, false);
    ASSERT_TRUE(session.OpenSource(image, AccessRead));
    ASSERT_TRUE(session.ScanSource(false).Ok());
    // The choice is not shown: the offer comes instead, whatever the format list's entry.
    ByteOrder chosen = session.ChooseSourceConversion(ByteOrderBig);
    EXPECT_TRUE(view.presets.empty());
    ASSERT_GE(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Boxes()[0].id, PromptId::FinishConversion);
    if (answer == IdNo) {
      EXPECT_EQ(chosen, ByteOrderUnknown);
      EXPECT_EQ(HashFile(image), half);
      continue;
    }
    ASSERT_EQ(chosen, ByteOrderLittle);
    ASSERT_TRUE(session.StartSourceConversion());
    EXPECT_EQ(session.Wait(), CWorkerTask::kSucceeded) << log.Text();
    EXPECT_EQ(session.ConvertResult(), ConvertOutcome::Success);
    EXPECT_EQ(prompt.Count(), 1u);  // asked once, not again when the job starts
  }
  EXPECT_EQ(HashFile(image), HashFile(other));
  std::string left;
  RunCommand("ls " + dir.file("state/zarmo/conversions"), &left);
  EXPECT_EQ(left, "");
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
