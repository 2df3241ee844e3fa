// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window's format choice on a half-converted disk offers a fresh conversion (turning the
// converted files back) instead of finishing the one its journal records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "FixtureImage.h"
#include "LogCapture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "job/Job.h"
#include "app/Progress.h"
#include "convert/ConversionJournal.h"
#include "convert/DriveConversion.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

// A job that stops itself once it reaches the directory named.
class StopAt : public IProgressDisplay {
 public:
  explicit StopAt(std::string text) : m_text(std::move(text)) {}
  CJob& Job() { return m_job; }
  void SetRange(ProgressBar, uint32_t, uint32_t) override {}
  void SetPos(ProgressBar, uint32_t) override {}
  uint32_t GetPos(ProgressBar) const override { return 0; }
  uint32_t GetUpper(ProgressBar) const override { return 0; }
  void SetTimeText(const std::string&) override {}
  void SetStatusText(const std::string& text) override {
    if (text.find(m_text) != std::string::npos) m_job.RequestStop();
  }

 private:
  std::string m_text;
  CJob m_job{"Convert", nullptr, this};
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
    ASSERT_EQ(ConvertDrive(stop.Job(), volume, journal), ConvertOutcome::Aborted) << log.Text();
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
    session.SetMessageBoxUi(&prompt);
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

namespace {

// A write the kill cut short: the last file begun holds partly old, partly new bytes. Finishing the
// conversion completes it from the chain saved beside the journal.
TEST(SessionJournal, AFileWriteCutShortIsCompletedFromTheSavedChain) {
  TempDir dir;
  LogCapture log;
  setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  const std::string image = dir.file("disk.xtv"), original = dir.file("original.xtv"), other = dir.file("other.xtv");
  WriteFixtureImage(image, Disk(true));
  WriteFixtureImage(original, Disk(true));
  WriteFixtureImage(other, Disk(false));

  CXtvDrive d;
  ASSERT_TRUE(d.OpenDiskFile(image));
  ASSERT_EQ(d.ProbeDrive(false), 1);
  CDriveVolume volume(d);
  ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
  ConvertJournalOptions options;
  options.identity = DiskIdentity(d);
  options.path = ConversionJournalPath(options.identity);
  {
    StopAt stop("Converting directory 10004444");
    ASSERT_EQ(ConvertDrive(stop.Job(), volume, options), ConvertOutcome::Aborted) << log.Text();
  }

  // Undo the last file's "done" and tear its first cluster.
  std::string text = ReadWholeFile(options.path);
  const size_t lastDone = text.rfind("done ");
  ASSERT_NE(lastDone, std::string::npos);
  const uint32_t cluster = static_cast<uint32_t>(std::stoul(text.substr(lastDone + 5, 8), nullptr, 16));
  ASSERT_EQ(RunCommand("truncate -s " + std::to_string(lastDone) + " " + options.path), 0);
  {
    CXtvDrive old;
    ASSERT_TRUE(old.OpenDiskFile(original, AccessRead));
    ASSERT_EQ(old.ProbeDrive(false), 1);
    CDriveVolume oldVolume(old);
    std::vector<uint8_t> before(32768), now(32768);
    ASSERT_NE(oldVolume.R_FFatChain(cluster, before.data(), 1), 0u);
    ASSERT_NE(volume.R_FFatChain(cluster, now.data(), 1), 0u);
    ASSERT_NE(before, now);
    const std::vector<uint8_t> after = now;
    // The first words old, the rest new: neither the file before nor after its conversion.
    std::copy(before.begin(), before.begin() + 8, now.begin());
    ASSERT_NE(now, before);
    ASSERT_NE(now, after);
    ASSERT_NE(volume.W_FFatChain(cluster, now.data(), 1), 0u);
  }

  ConversionJournal journal;
  ASSERT_TRUE(ReadConversionJournal(options.path, &journal));
  ASSERT_FALSE(journal.files.at(cluster).done);
  options.finish = &journal;
  CJob finishing("Convert");
  EXPECT_EQ(ConvertDrive(finishing, volume, options), ConvertOutcome::Success) << log.Text();
  EXPECT_TRUE(log.Has("Completing the interrupted write of this file")) << log.Text();
  EXPECT_FALSE(log.Has("ERROR"));
  d.Close();
  EXPECT_EQ(HashFile(image), HashFile(other));
  EXPECT_NE(access(options.path.c_str(), F_OK), 0);
  EXPECT_NE(access((options.path + ".chain").c_str(), F_OK), 0);
  unsetenv("XDG_STATE_HOME");
}

}  // namespace

namespace {

// A journal that cannot be used: without a whole header it records no change (its header is
// flushed before the first file) and is removed; with one, files may have been converted, so it is
// kept, the user is told and the disk is not converted.
TEST(SessionJournal, AnUnusableJournalIsRemovedOnlyWhenItsHeaderIsNotWhole) {
  TempDir dir;
  LogCapture log;
  setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  const std::string image = dir.file("disk.xtv");
  WriteFixtureImage(image, Disk(true));
  const uint64_t unchanged = HashFile(image);
  CXtvDrive named;
  named.path = image;
  const std::string identity = DiskIdentity(named);
  ASSERT_FALSE(identity.empty());
  const std::string path = ConversionJournalPath(identity);
  const std::string header = "zarmo-conversion-journal 1\nidentity " + identity + "\ntarget little\n";
  struct Case {
    const char* name;
    std::string text;
    int offer;  // OfferUnfinishedSourceConversion's answer
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"torn header", "zarmo-conversion-journal 1\nidentity " + identity + "\ntarg", 0},
      {"a damaged record", header + "begin 00000020 11 22 A.EXT\nbgin 00000031 5 6 B.EXT\ndone 00000020\n", -2},
      {"a damaged last line with its newline", header + "begin 00000020 11 22 A.EXT\nxyz\n", -2},
      {"a damaged header", "zarmo-conversion-journal 1\nidentity\ntarget little\nbegin 00000020 11 22 A.EXT\n", -2},
      {"another disk's name", "zarmo-conversion-journal 1\nidentity " + identity + "x\ntarget big\n", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunCommand("mkdir -p " + dir.file("state/zarmo/conversions")), 0);
    unlink(path.c_str());
    ASSERT_TRUE(WriteFileBytes(path, 0, c.text.data(), c.text.size()));
    ASSERT_TRUE(WriteFileBytes(path + ".chain", 0, "x", 1));
    ScriptedPrompt prompt;
    ChoiceView view;
    CSession session(&view);
    session.SetMessageBoxUi(&prompt);
    session.SetPlatform(0, false);
    ASSERT_TRUE(session.OpenSource(image, AccessRead));
    ASSERT_TRUE(session.ScanSource(false).Ok());
    EXPECT_EQ(session.OfferUnfinishedSourceConversion(), c.offer);
    if (c.offer == 0) {
      EXPECT_NE(access(path.c_str(), F_OK), 0);
      EXPECT_NE(access((path + ".chain").c_str(), F_OK), 0);
      EXPECT_EQ(prompt.Count(), 0u);
      continue;
    }
    EXPECT_EQ(ReadWholeFile(path), c.text);
    EXPECT_EQ(ReadWholeFile(path + ".chain"), "x");
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_NE(prompt.Boxes()[0].text.find("may be half converted"), std::string::npos) << prompt.Boxes()[0].text;
    EXPECT_NE(prompt.Boxes()[0].text.find(path), std::string::npos);
    // Neither the format list nor a job started directly converts the disk.
    EXPECT_EQ(session.ChooseSourceConversion(ByteOrderLittle), ByteOrderUnknown);
    EXPECT_TRUE(view.presets.empty());
    EXPECT_FALSE(session.StartSourceConversion());
    session.Wait();
    EXPECT_EQ(HashFile(image), unchanged);
    EXPECT_EQ(ReadWholeFile(path), c.text);
  }
  unsetenv("XDG_STATE_HOME");
}

}  // namespace

namespace {

// A conversion cut short by an earlier version left its journal under the name that version gave
// a block device (its volume identity read where every disk has 0). The journal is found, taken up
// under the disk's present name once its files prove to be this disk's, and the conversion
// finished: the disk ends as the disk written in the other order. A journal of that old name whose
// files are not this disk's, or that names another disk, is left where it is and nothing is offered.
TEST(SessionJournal, AJournalOfAnEarlierVersionIsFinishedWhenItsFilesAreThisDisks) {
  TempDir dir;
  LogCapture log;
  setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  const FixtureOptions options = Disk(true);
  LoopDevice loop(static_cast<uint64_t>(options.sizeGb * 1953125.0) * 512);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  const std::string device = loop.devicePath(), other = dir.file("other.xtv");
  WriteFixtureImage(other, Disk(false));
  std::string legacy, legacyPath, present;
  {
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDevicePath(device, 0));
    std::string error;
    ASSERT_TRUE(WriteFixtureDisk(d, options, &error)) << error;
    ASSERT_EQ(d.ProbeDrive(false), 1);
    legacy = LegacyDiskIdentity(d);
    present = DiskIdentity(d);
    ASSERT_FALSE(legacy.empty());
    ASSERT_NE(legacy, present);
    EXPECT_NE(legacy.find("-vol00000000-"), std::string::npos) << legacy;
    legacyPath = ConversionJournalPath(legacy);
    CDriveVolume volume(d);
    ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
    ConvertJournalOptions journal;
    journal.identity = legacy;
    journal.path = legacyPath;
    StopAt stop("Converting directory 10004444");
    ASSERT_EQ(ConvertDrive(stop.Job(), volume, journal), ConvertOutcome::Aborted) << log.Text();
    ASSERT_TRUE(d.Flush());
  }
  const std::string half = ReadWholeFile(legacyPath);
  ASSERT_FALSE(half.empty());
  auto offer = [&](ScriptedPrompt& prompt, CSession& session) {
    session.SetMessageBoxUi(&prompt);
    session.SetPlatform(0, false);
    EXPECT_TRUE(session.OpenSource(device, AccessRead));
    EXPECT_TRUE(session.ScanSource(false).Ok());
    return session.OfferUnfinishedSourceConversion();
  };

  // Journals of the old name that are not this disk's: nothing is offered, the journal stays.
  const std::string header = "zarmo-conversion-journal 1\nidentity " + legacy + "\ntarget little\n";
  const struct {
    const char* name;
    std::string text;
  } strangers[] = {
      {"files this disk does not hold", header + "begin 00000020 11 22 A.EXT\ndone 00000020\n"},
      {"another disk's name", "zarmo-conversion-journal 1\nidentity " + legacy + "x\ntarget little\n" +
                                  half.substr(half.find("begin"))},
  };
  for (const auto& c : strangers) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(legacyPath + ".kept", 0, half.data(), half.size()));
    unlink(legacyPath.c_str());
    ASSERT_TRUE(WriteFileBytes(legacyPath, 0, c.text.data(), c.text.size()));
    ScriptedPrompt prompt;
    ChoiceView view;
    CSession session(&view);
    EXPECT_EQ(offer(prompt, session), 0);
    EXPECT_EQ(prompt.Count(), 0u);
    EXPECT_EQ(ReadWholeFile(legacyPath), c.text);
    EXPECT_NE(access(ConversionJournalPath(present).c_str(), F_OK), 0);
    ASSERT_EQ(rename((legacyPath + ".kept").c_str(), legacyPath.c_str()), 0);
  }

  // The disk's own: offered, finished, and its journal gone under either name.
  ScriptedPrompt prompt;
  prompt.Answer(IdYes);
  ChoiceView view;
  CSession session(&view);
  ASSERT_EQ(offer(prompt, session), 1) << log.Text();
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].id, PromptId::FinishConversion);
  EXPECT_EQ(session.ChooseSourceConversion(ByteOrderBig), ByteOrderLittle);
  ASSERT_TRUE(session.StartSourceConversion());
  EXPECT_EQ(session.Wait(), CWorkerTask::kSucceeded) << log.Text();
  EXPECT_EQ(session.ConvertResult(), ConvertOutcome::Success);
  session.DropSource();
  EXPECT_NE(access(legacyPath.c_str(), F_OK), 0);
  EXPECT_NE(access(ConversionJournalPath(present).c_str(), F_OK), 0);
  // The volume, from the partition on, is the disk written in the other order.
  const uint64_t volumeBytes = static_cast<uint64_t>(options.sizeGb * 1953125.0) * 512 - 63 * 512;
  std::string differs;
  EXPECT_EQ(RunCommand("cmp -i 32256 -n " + std::to_string(volumeBytes) + " " + device + " " + other, &differs), 0)
      << differs;
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
