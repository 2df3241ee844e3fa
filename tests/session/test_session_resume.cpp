// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window, which starts the same copy again in the same process, is not offered the
// unfinished one (its partial image carries the window's own process number), or its Yes and No
// lead elsewhere than resuming and starting over; a resume that finds a chain elsewhere than the
// journal says goes on trusting the journal's later records, which the chains it writes anew may
// lie over.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "FixtureImage.h"
#include "LogCapture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "app/Progress.h"
#include "app/SizeText.h"
#include "copy/CopyResume.h"
#include "session/JobReport.h"
#include "session/Session.h"

namespace {

class SessionResume : public testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    FixtureOptions options;
    options.sizeGb = 0.4;
    options.recordings = 6;
    options.clustersPerRecording = 3;
    info = WriteFixtureImage(source, options);
    ASSERT_EQ(info.recordings.size(), 6u);
  }

  // A backup of the fixture to dest in session, answered by prompt; stopped at the stopAt-th
  // recording it starts (0: not stopped).
  CopyJobResult Backup(CSession& session, ScriptedPrompt& prompt, int stopAt = 0) {
    CProgressModel progress;
    int started = 0;
    progress.SetListener([&](const ProgressSnapshot& s) {
      if (s.statusText.rfind("Copying recording... ", 0) == 0 && s.statusText != last) {
        last = s.statusText;
        if (++started == stopAt) session.RequestStop();
      }
    });
    session.SetMessageBoxUi(&prompt);
    session.SetProgressDisplay(&progress);
    session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
    session.SetFreeSpaceQuery([](const std::string&, uint64_t& a, uint64_t& t, uint64_t& f, int&) {
      a = t = f = 1ull << 40;
      return true;
    });
    CopyJobResult result = CopyJobResult::Failed;
    if (session.OpenSource(source, AccessRead) && session.ScanSource(false).Ok() &&
        session.CreateDestinationImage(dest, true) == DestinationCheck::Ok && session.ConfirmCopy()) {
      SessionCopyOptions options;
      options.partitionWaitMs = 0;
      if (session.StartCopy(options)) {
        session.Wait();
        result = session.CopyResult();
      }
    }
    session.SetProgressDisplay(nullptr);
    last.clear();
    return result;
  }
  std::vector<std::string> Partials() const {
    std::string listing;
    RunCommand("ls -A " + dir.path() + " | grep zarmo-partial", &listing);
    std::vector<std::string> names;
    std::istringstream in(listing);
    for (std::string name; std::getline(in, name);) names.push_back(name);
    return names;
  }
  std::vector<PromptId> Asked(const ScriptedPrompt& prompt) const {
    std::vector<PromptId> ids;
    for (const ScriptedPrompt::Shown& box : prompt.Boxes()) ids.push_back(box.id);
    return ids;
  }
  uint64_t FullBackupHash() {
    const std::string full = dir.file("full.xtv");
    ScriptedPrompt prompt;
    prompt.Answer(IdOk);
    CSession session;
    const std::string saved = dest;
    dest = full;
    EXPECT_EQ(Backup(session, prompt), CopyJobResult::Succeeded);
    dest = saved;
    return HashFile(full);
  }

  TempDir dir;
  LogCapture log;
  const std::string source = dir.file("source.xtv");
  std::string dest = dir.file("backup.xtv");
  FixtureDiskInfo info;
  std::string last;
};

TEST_F(SessionResume, TheSameCopyStartedAgainInTheSameSessionIsOfferedYesResumesNoStartsOver) {
  const uint64_t full = FullBackupHash();
  for (int answer : {IdYes, IdNo}) {
    SCOPED_TRACE(answer == IdYes ? "Yes" : "No");
    ScriptedPrompt prompt;
    prompt.Answer(IdOk);
    CSession session;
    ASSERT_EQ(Backup(session, prompt, 4), CopyJobResult::Aborted);
    const JobSummary stopped = session.LastJobSummary();
    ASSERT_EQ(Partials().size(), 1u);
    EXPECT_EQ(stopped.keptImage, dir.file(Partials()[0]));
    EXPECT_NE(JobSummaryText(stopped, {}, "").find("The unfinished image is kept as " + stopped.keptImage),
              std::string::npos);

    // Chosen again and started: the question comes first, and Yes is all that is asked.
    ScriptedPrompt again;
    again.Answer(answer);
    if (answer == IdNo) again.Answer(IdOk);
    ASSERT_EQ(Backup(session, again), CopyJobResult::Succeeded) << log.Text();
    ASSERT_FALSE(again.Boxes().empty());
    const ScriptedPrompt::Shown offer = again.Boxes()[0];
    EXPECT_EQ(offer.id, PromptId::ResumeCopy);
    EXPECT_EQ(offer.defaultButton, IdYes);
    EXPECT_EQ(offer.text.rfind("An unfinished copy of this disk to " + dest + " was found (", 0), 0u) << offer.text;
    const JobSummary& s = session.LastJobSummary();
    if (answer == IdYes) {
      EXPECT_EQ(Asked(again), std::vector<PromptId>{PromptId::ResumeCopy});
      EXPECT_NEAR(s.resumedPercent, 50, 3);
      EXPECT_NE(JobSummaryText(s, {}, "").find("Resumed at " + std::to_string(s.resumedPercent) +
                                              " %: " + FormatBytes(s.resumedBytes) + " not read again"),
                std::string::npos);
    } else {
      EXPECT_EQ(Asked(again), (std::vector<PromptId>{PromptId::ResumeCopy, PromptId::CopyConfirm}));
      EXPECT_EQ(s.resumedPercent, -1);
      EXPECT_EQ(JobSummaryText(s, {}, "").find("Resumed"), std::string::npos);
    }
    EXPECT_EQ(HashFile(dest), full);
    EXPECT_TRUE(Partials().empty());
    EXPECT_NE(access(ImageCopyJournalPath(dest).c_str(), F_OK), 0);
    unlink(dest.c_str());
  }
}

// Sets the destination of recording 2's chain record elsewhere, its checksum made to match: a
// journal a resume cannot follow past that chain.
void MoveRecord(const std::string& path, uint32_t sourceFirst) {
  std::string text = ReadWholeFile(path);
  char head[32];
  snprintf(head, sizeof head, "chain v %08" PRIx32 " ", sourceFirst);
  const size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << text;
  const size_t end = text.find(" #", at);
  std::istringstream in(text.substr(at, end - at));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  words[4] = "00000fff";  // the destination's first cluster
  std::string record;
  for (const std::string& w : words) record += (record.empty() ? "" : " ") + w;
  char sum[24];
  snprintf(sum, sizeof sum, "%016" PRIx64, XXH3_64bits(record.data(), record.size()));
  text.replace(at, text.find('\n', at) - at, record + " #" + sum);
  ASSERT_TRUE(WriteFileBytes(path, 0, text.data(), text.size()));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(text.size())), 0);
}

TEST_F(SessionResume, AResumeThatFindsAChainElsewhereKeepsOnlyWhatItFoundAndWrote) {
  const uint64_t full = FullBackupHash();
  const std::string journalPath = ImageCopyJournalPath(dest);
  const uint32_t first = info.recordings[0].videoClusters[0], second = info.recordings[1].videoClusters[0],
                 third = info.recordings[2].videoClusters[0];
  ScriptedPrompt prompt;
  prompt.Answer(IdOk);
  CSession session;
  ASSERT_EQ(Backup(session, prompt, 4), CopyJobResult::Aborted);
  ASSERT_NO_FATAL_FAILURE(MoveRecord(journalPath, second));
  CopyJournal moved;
  std::string damage;
  ASSERT_EQ(ReadCopyJournal(journalPath, &moved, &damage), 1) << damage;
  EXPECT_EQ(moved.chains.at({true, second}).destinationFirst, 0xfffu);

  // Resumed: the first recording is found where it was written, the second is not, so it and all
  // after it are copied again, and the journal keeps only those this run found or wrote: stopped
  // before the third, it no longer names the third as written.
  prompt.Answer(IdYes);
  ASSERT_EQ(Backup(session, prompt, 3), CopyJobResult::Aborted);
  // Not read again: the box's files and the first recording.
  EXPECT_EQ(session.LastJobSummary().resumedBytes,
            moved.BytesDone() - moved.chains.at({true, second}).bytes - moved.chains.at({true, third}).bytes);
  CopyJournal kept;
  ASSERT_EQ(ReadCopyJournal(journalPath, &kept, &damage), 1) << damage;
  size_t videos = 0;
  for (const auto& chain : kept.chains) {
    if (!chain.second.video) continue;
    ++videos;
    EXPECT_NE(chain.second.destinationFirst, 0xfffu);
  }
  EXPECT_EQ(videos, 2u);  // the first found, the second written again
  EXPECT_EQ(kept.chains.count({true, third}), 0u);
  EXPECT_EQ(kept.chains.at({true, first}).destinationFirst, moved.chains.at({true, first}).destinationFirst);

  prompt.Answer(IdYes);
  ASSERT_EQ(Backup(session, prompt), CopyJobResult::Succeeded) << log.Text();
  EXPECT_NEAR(session.LastJobSummary().resumedPercent, 33, 3);  // two recordings of six
  EXPECT_EQ(HashFile(dest), full);
}

}  // namespace
