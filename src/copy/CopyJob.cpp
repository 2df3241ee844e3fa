// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/CopyJob.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <thread>

#include <unistd.h>

#include "app/KeepAwake.h"
#include "app/Progress.h"
#include "app/Language.h"
#include "app/RunLog.h"
#include "copy/CopyResume.h"
#include "copy/CopyVerify.h"
#include "copy/DirectoryCopy.h"
#include "planner/DriveVolume.h"
#include "planner/ExtentFile.h"
#include "planner/PlannerReader.h"
#include "xtvfs/JobBuffers.h"
#include "xtvfs/XtvDrive.h"

std::string CopyJobKind(const CXtvDrive& source, const CXtvDrive& destination) {
  if (destination.IsImage()) return "Backup";
  if (source.IsImage()) return "Restore";
  return "Copy";
}

namespace {

// An English status (marked N_ where it is written): logged as it is, shown translated.
void Status(CJob& job, const std::string& english) {
  LogPrintf("%s\n", english.c_str());
  job.SetStatus(Tr(english.c_str()));
}

// The job's kind in the user's words ("Copy", "Backup", "Restore" in English).
const char* KindWord(const std::string& kind) {
  // TRANSLATORS: the kinds of copy job, in "Drive %s Incomplete".
  if (kind == "Backup") return TrCtx("job", "Backup");
  if (kind == "Restore") return TrCtx("job", "Restore");
  return TrCtx("job", "Copy");
}

// The end texts of each kind, marked here so that the catalog has them (Status and the thank-you
// translate them whole).
[[maybe_unused]] const char* const kEndTexts[] = {
    N_("Drive Copy Successful."), N_("Drive Backup Successful."), N_("Drive Restore Successful."),
    N_("Drive Copy Complete"),    N_("Drive Backup Complete"),    N_("Drive Restore Complete")};

std::string Trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::string LocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[64];
  strftime(text, sizeof text, format, &local);
  return text;
}

// Reads the new volume's planner back from the disk as the recording scan does; the recordings
// the job copied must all be listed. Empty when they are, else what is wrong. A copied recording the
// new planner does not list goes into *unlisted (the source's entries, by directory).
SaidText CheckDestinationPlanner(CXtvDrive& source, CXtvDrive& destination, std::set<std::string>* unlisted) {
  const int platform = static_cast<int>(source.planner.layout->PlatformType);
  if (destination.ProbeDrive(false) != 1)
    return Say("The new volume cannot be read back: it is not a valid XTV file system.");
  CDriveVolume volume(destination);
  if (ReadPlannerRecordings(volume, platform, nullptr) != 1)
    return Say("The new volume's planner cannot be read back: Not a valid XTV file system.");
  std::string missing;
  for (size_t i = 0; i < source.planner.recordings.Size(); ++i) {
    const RecordingEntry& entry = source.planner.recordings[i];
    if (entry.copyState != CopyDone || destination.planner.recordings.Find(entry.directory)) continue;
    missing += (missing.empty() ? "" : ", ") + Trimmed(entry.directory) + " (" + entry.title + ")";
    unlisted->insert(entry.directory);
  }
  if (!missing.empty()) {
    // TRANSLATORS: the recordings' directories and titles follow.
    auto said = [&] {
      return Format(TrN("The new volume's planner does not list the copied recording %s.",
                        "The new volume's planner does not list the copied recordings %s.", unlisted->size()),
                    missing.c_str());
    };
    return {said(), InEnglish(said)};
  }
  LogPrintf("The new volume's planner lists %lu recordings\n", static_cast<unsigned long>(destination.planner.recordings.Size()));
  return {};
}

}  // namespace

CopyJobResult RunCopyJob(CJob& job, CXtvDrive& source, CXtvDrive& destination, const CopyJobOptions& options,
                         std::string* errorText) {
  const std::string kind = CopyJobKind(source, destination);
  // The drives work for the job until its end routine, which may close them (a rescan).
  std::optional<CJobBinding> boundSource(std::in_place, source, job), boundDestination(std::in_place, destination, job);
  if (!boundSource->Ok() || !boundDestination->Ok()) {
    boundSource.reset();
    boundDestination.reset();
    // The log keeps the English kind; the user reads the kind in their own words.
    // TRANSLATORS: %s is the kind of job, as translated in the context "job" (Copy, Backup, Restore).
    const char* english = N_("Error: a disk of this %s is in use by another job.");
    LogPrintf("%s\n", Format(english, kind.c_str()).c_str());
    const std::string text = Format(Tr(english), KindWord(kind));
    if (errorText) *errorText = text;
    if (options.jobEnd) {
      CJobBuffers none;
      options.jobEnd(CopyJobResult::Failed, none);
    }
    return CopyJobResult::Failed;
  }
  CKeepAwake keepAwake;  // the system stays awake until the job returns, however it ends
  job.StartClock();
  if (source.volume.totalSectorsCorrected) job.NoteSourceErrors();
  // Extent files are read and written in the source's planner byte order: the extent parser and
  // writer take it from each drive's dataByteOrder.
  destination.planner.dataByteOrder = source.planner.dataByteOrder;
  LogPrintf("Copy started at %s\n", LocalTime("%H%M %a %d %b %Y").c_str());

  // The recordings the user leaves out come with the options; the source's list is not asked.
  const uint64_t keptClusters = source.planner.recordings.KeptVideoClusters(options.leftOut);
  LogPrintf("%zu of %zu recordings left out\n", options.leftOut.size(), source.planner.recordings.Size());
  const uint32_t marked = static_cast<uint32_t>(std::min<uint64_t>(keptClusters, 0xFFFFFFF0));
  IProgressDisplay& display = job.Progress();
  display.SetRange(ProgressBar::Current, 0, 1);
  display.SetPos(ProgressBar::Current, 0);
  // Verification reads the video once more: it counts like the copy's video in the estimate.
  display.SetRange(ProgressBar::Overall, 0, marked + 5 + (options.verify ? marked : 0));
  display.SetPos(ProgressBar::Overall, 0);
  // The job's bytes: the kept recordings' video and every file cluster in use on the source.
  uint64_t fileClusters = 0;
  for (size_t c = 2; c < source.volume.ffatImage.size() && c < static_cast<size_t>(source.volume.ffatClusters); ++c)
    if ((source.volume.ffatImage[c] & 0x0FFFFFFF) != 0) ++fileClusters;
  job.SetBytesTotal(keptClusters * source.planner.layout->VideoClusterSectors * 512ull + fileClusters * 32768ull);

  // The disk buffer and the block copier, freed on every way out of the job.
  CJobBuffers buffers;
  std::string error;
  bool succeeded = false;
  CCopyHashes hashes;
  bool written = false;  // the destination is whole: what fails now is its checks or its keeping
  std::set<std::string> unlisted;  // copied, but not listed by the new planner read back
  std::vector<std::string> noRoom;  // the box's files the destination had no room for
  if (options.verify)
    destination.taps.fileWrite = [&hashes](uint32_t cluster, const void* data, size_t bytes) {
      hashes.NoteFileWrite(cluster, data, bytes);
    };
  // A failure ends the job with its text, shown with the stop icon (and logged in English).
  auto fail = [&](const std::string& text, const std::string& english) {
    error = text;
    LogPrintf("%s\n", english.c_str());
    job.Prompts().Ask({PromptId::Unnamed, text, "", Mb::IconStop, 0});
    return false;
  };
  auto failSaid = [&](const SaidText& said) { return fail(said.shown, said.english); };
  // The job's steps in order. A step whose condition does not hold is passed over. Its status is
  // shown (and logged, or its log line logged) before it runs; when it fails the job ends with its
  // failure text (a step without one has ended the job itself); the overall bar then moves, and a
  // stop asked for meanwhile ends the job there (before the failure, for the steps that read on).
  constexpr uint32_t kBarKept = 0xFFFFFFFF;
  struct Step {
    const char* status;   // shown before the step; nullptr: none
    const char* logLine;  // logged instead of the status; nullptr: the status
    std::function<bool()> when;
    std::function<bool()> run;
    const char* failure;  // nullptr: run called fail itself
    uint32_t barAfter;    // kBarKept: the bar stays
    bool stopFirst;       // a stop during the step ends the job before its failure is shown
  };
  const bool checksBack = options.verifyPlanner || options.verify;
  const std::vector<Step> steps = {
      // Each disk is held for the whole job: the source shared with other readers, the destination alone.
      {nullptr, nullptr, nullptr, [&] { return source.Hold(HoldMode::Shared) || fail(source.HoldRefusal() + ".", InEnglish([&] { return source.HoldRefusal() + "."; })); },
       nullptr, kBarKept, false},
      {nullptr, nullptr, nullptr,
       [&] { return destination.Hold(HoldMode::Exclusive, true) ||
                     fail(destination.HoldRefusal() + ".",
                          InEnglish([&] { return destination.HoldRefusal() + "."; })); }, nullptr,
       kBarKept, false},
      {nullptr, nullptr, nullptr, [&] { return buffers.AllocDiskBuffer(); }, N_("Error allocating disk buffer."), kBarKept,
       false},
      {nullptr, nullptr, nullptr, [&] { return buffers.CreateBlockCopier(source.planner.layout->VideoClusterSectors); },
       N_("Error creating block copier."), kBarKept, false},
      {N_("Locking and dismounting source drive..."), nullptr, nullptr, [&] { return source.LockDriveVolumes(false); },
       N_("Error locking and dismounting source drive."), kBarKept, false},
      // An unfinished copy is checked before anything is written: a destination something else has
      // written since starts over (an image emptied first, as a new file). A fresh copy drops a
      // journal left where its own goes.
      {N_("Checking the unfinished copy..."), nullptr, [&] { return options.resume && options.resume->Resuming(); },
       [&] {
         return options.resume->Prepare(destination) || !destination.IsImage() || !destination.Io() ||
                ftruncate(destination.Io()->Fd(), 0) == 0;
       },
       N_("Error emptying the unfinished image."), kBarKept, false},
      {nullptr, nullptr, [&] { return options.resume && !options.resume->Resuming(); },
       [&] { return options.resume->Prepare(destination); }, nullptr, kBarKept, false},
      // The user's Yes to initialising the disk was taken before the confirmation; this is its first write.
      {N_("Initialising destination drive..."), nullptr, [&] { return destination.probe.initialisePending; },
       [&] {
         if (!destination.InitialiseDisk()) return false;
         destination.probe.initialisePending = false;
         return true;
       },
       N_("Error initialising destination drive."), kBarKept, false},
      // "partiton" as the program has always shown it.
      {N_("Create drive partiton..."), "Create drive partition...", nullptr, [&] { return destination.CreatePartition(0xFF); },
       N_("Error creating partition."), kBarKept, false},
      // The job writes the whole disk, not the partition node: a partition slow to appear is only logged.
      {nullptr, nullptr, nullptr,
       [&] {
         destination.WaitForPartition(options.partitionWaitMs);
         return true;
       },
       nullptr, kBarKept, false},
      {N_("Locking destination drive..."), nullptr, nullptr, [&] { return destination.LockDriveVolumes(true); },
       N_("Error locking destination drive."), 1, false},
      {N_("Building file structures..."), nullptr, nullptr, [&] { return destination.CalcDriveInfo(); },
       N_("Error building file structures."), 2, false},
      {nullptr, nullptr, [&] { return options.resume != nullptr; },
       [&] {
         options.resume->Begin(destination, job.BytesTotal());
         // The chains written before are not moved again: the job's bytes are the rest.
         job.SetBytesTotal(job.BytesTotal() - std::min(job.BytesTotal(), options.resume->RecordedBytes()));
         return true;
       },
       nullptr, kBarKept, false},
      {N_("Copying files..."), nullptr, nullptr,
       [&] {
         uint32_t root = CopyDirectoryTree(source.RootCluster(), 1, source, destination, "[ROOT]", buffers,
                                           options.verify ? &hashes : nullptr, &options.leftOut, &noRoom,
                                           options.resume);
         if (root != 0) destination.SetRootCluster(root);
         return root != 0;
       },
       N_("Error copying files."), kBarKept, true},
      {N_("Chaining VFAT..."), nullptr, nullptr, [&] { return destination.ChainVFat(); }, N_("Error chaining VFAT."), marked + 3,
       false},
      {N_("Commit FAT disk structures..."), nullptr, nullptr, [&] { return destination.CommitFatStructures(); },
       N_("Error committing FAT to disk."), marked + 4, false},
      // The type change makes the volume visible; it goes to the disk before success is shown.
      {nullptr, "Finalising drive partition...", nullptr,
       [&] {
         if (options.resume) options.resume->Finalising(destination, 0x0C);
         return written = destination.SetPartitionType(0x0C) && destination.Flush();
       },
       N_("Error finalising partition."), marked + 5, false},
      {nullptr, nullptr, [&] { return checksBack && options.beforeVerify; },
       [&] {
         options.beforeVerify(destination);
         return true;
       },
       nullptr, kBarKept, false},
      {N_("Checking the new volume..."), nullptr, [&] { return options.verifyPlanner; },
       [&] {
         const SaidText readBack = CheckDestinationPlanner(source, destination, &unlisted);
         return readBack.shown.empty() || failSaid(readBack);
       },
       nullptr, kBarKept, false},
      {nullptr, nullptr, [&] { return options.verify; },
       [&] {
         VerifyReport report;
         SaidText why;
         if (!VerifyCopiedVolume(job, source, destination, hashes, &report, &why))
           // TRANSLATORS: %s is why the verification could not be done.
           return job.StopRequested() ? false
                                      : fail(Format(Tr("Verification failed: %s"), why.shown.c_str()),
                                             Format("Verification failed: %s", why.english.c_str()));
         if (!report.Equal()) {
           std::string text = report.Summary() + ".", english = InEnglish([&] { return report.Summary(); }) + ".";
           for (size_t i = 0; i < report.differences.size() && i < 10; ++i) {
             text += "\n" + report.differences[i].ShownLine();
             english += "\n" + report.differences[i].Line();
           }
           return fail(text, english);
         }
         if (options.verified) options.verified(report.Summary());
         return true;
       },
       nullptr, kBarKept, true},
      {nullptr, nullptr, [&] { return bool(options.keepDestination); },
       [&] {
         const std::string kept = options.keepDestination(destination);
         return kept.empty() || fail(kept, kept);
       },
       nullptr, kBarKept, false},
  };
  auto runSteps = [&]() -> bool {
    for (const Step& step : steps) {
      if (step.when && !step.when()) continue;
      if (step.status || step.logLine) LogPrintf("%s\n", step.logLine ? step.logLine : step.status);
      if (step.status) job.SetStatus(Tr(step.status));
      const bool ok = step.run();
      if (!ok && step.stopFirst && job.StopRequested()) return false;
      if (!ok) return step.failure ? fail(Tr(step.failure), step.failure) : false;
      if (step.barAfter != kBarKept) display.SetPos(ProgressBar::Overall, step.barAfter);
      if (job.StopRequested()) return false;
    }
    return true;
  };
  try {
    succeeded = runSteps();
  } catch (const std::exception& e) {
    // Memory running out inside a step ends the job like a failed step.
    LogPrintf("Catch error!\n");
    error = e.what();
    job.Prompts().Ask({PromptId::Unnamed, error, "", Mb::IconStop, 0});
    succeeded = false;
  }
  destination.taps.fileWrite = nullptr;
  if (options.resume) {
    // A copy that went through needs no journal, nor one whose checks failed once it was whole
    // (what they found wrong must not be taken up again); one that stopped while writing keeps it
    // when it wrote something.
    if (succeeded || written)
      options.resume->Finish();
    else
      options.resume->KeepForResume();
  }
  bool aborted = job.StopRequested();
  const std::string stopReason = job.StopReason();
  if (!succeeded && !stopReason.empty()) {
    // Not the user's abort: the fault that stopped the job is its result.
    aborted = false;
    error = stopReason;
    LogPrintf("Copy stopped: %s\n", stopReason.c_str());
  }

  // Every recording kept that did not arrive whole, for the summary. One the new planner does not
  // list is not on the new disk for the box: it counts as not copied.
  std::vector<std::string> missing;
  for (size_t i = 0; i < source.planner.recordings.Size(); ++i) {
    RecordingEntry& entry = source.planner.recordings[i];
    if (options.leftOut.count(&entry)) continue;
    SaidText line;
    const std::string directory = Trimmed(entry.directory);
    // TRANSLATORS: in these lines of the job's end, the recording's directory and title follow.
    if (unlisted.count(entry.directory) != 0) {
      entry.copyState = CopyNotCopied;
      line = Say("Not listed by the new planner: %s %s", directory.c_str(), entry.title.c_str());
    } else if (entry.copyState != CopyDone)
      line = Say("Not copied: %s %s", directory.c_str(), entry.title.c_str());
    if (entry.copyState != CopyDone) missing.push_back(line.shown);
    else if (entry.unreadableSectors != 0)
      line = Say("Copied with %llu unreadable sectors as zeros: %s %s",
                 static_cast<unsigned long long>(entry.unreadableSectors), directory.c_str(), entry.title.c_str());
    if (line.english.empty()) continue;
    LogPrintf("%s\n", line.english.c_str());
    if (options.summary) options.summary->push_back(line.shown);
  }

  for (const std::string& path : noRoom) {
    // TRANSLATORS: a file of the box's that did not fit; its path follows.
    const SaidText line = Say("Not copied, no room on the destination: %s", path.c_str());
    LogPrintf("%s\n", line.english.c_str());
    if (options.summary) options.summary->push_back(line.shown);
  }

  const bool incomplete = succeeded && (!missing.empty() || !noRoom.empty());
  if (incomplete) {
    // The destination holds the rest and is kept, but it is not what the user asked for.
    // TRANSLATORS: the kind of job (Copy, Backup, Restore); what was not copied follows.
    auto incompleteText = [&] {
      std::string text = Format(Tr("Drive %s Incomplete: "), KindWord(kind));
      if (!missing.empty())
        text += Format(TrN("%zu of the recordings to copy was not copied", "%zu of the recordings to copy were not copied",
                           missing.size()),
                       missing.size()) +
                (noRoom.empty() ? "." : "; ");
      if (!noRoom.empty())
        text += Format(TrN("%zu of the box's files was not copied for want of room.",
                           "%zu of the box's files were not copied for want of room.", noRoom.size()),
                       noRoom.size());
      return text;
    };
    error = incompleteText();
    LogPrintf("%s\n", InEnglish(incompleteText).c_str());
    job.SetStatus(error);
    std::string text = error;
    for (const std::string& line : missing) text += "\n" + line;
    for (const std::string& path : noRoom) text += "\n" + Format(Tr("Not copied, no room on the destination: %s"), path.c_str());
    job.Prompts().Ask({PromptId::Unnamed, text, "", Mb::IconExclamation, 0});
  }
  if (succeeded) {
    // The total was an estimate from the tables; at the end it is what was moved.
    job.SetBytesTotal(job.BytesDone());
    if (!incomplete) {
      Status(job, "Drive " + kind + " Successful.");
      if (options.thankYou) options.thankYou(Tr(("Drive " + kind + " Complete").c_str()));
    }
    if (kind != "Backup") {
      if (options.offerConversion)
        options.offerConversion(destination);
      else
        LogPrintf("No conversion offered\n");
    }
  }
  CopyJobResult result = aborted      ? CopyJobResult::Aborted
                         : incomplete ? CopyJobResult::Incomplete
                         : succeeded  ? CopyJobResult::Succeeded
                                      : CopyJobResult::Failed;
  if (errorText) *errorText = error;
  boundSource.reset();
  boundDestination.reset();
  if (options.jobEnd) options.jobEnd(result, buffers);
  return result;
}
