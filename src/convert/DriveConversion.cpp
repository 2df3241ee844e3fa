// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/DriveConversion.h"

#include "app/Language.h"
#include "app/Clock.h"
#include "app/KeepAwake.h"
#include "app/Progress.h"
#include "app/RunLog.h"
#include "convert/ConversionJournal.h"
#include "convert/FileConverters.h"
#include "planner/ExtentFile.h"
#include "xtvfs/XtvDrive.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <set>
#include <vector>

const char kConversionCompleteCaption[] = N_("Drive Conversion Complete");
// TRANSLATORS: the viewing card is the subscriber's smart card of the box.
const char kConversionCompleteNotes[] =
    N_("Please note:\n"
       "\xE2\x80\xA2 You will need to use the original viewing card to view your converted recordings.\n"
       "\xE2\x80\xA2 For pay channels, that card must be paired with the box to view any new recordings.\n\n"
       "Please call your service provider to arrange for your viewing card to be paired correctly.");

namespace {

// Real disks nest two levels deep; a deeper tree can only be damage, and each level costs stack.
constexpr int kMaxDirectoryDepth = 64;

// The job the volume's drive works for: its progress, stop token and questions.
CJob& JobOf(IXtvVolume& volume) { return volume.Drive().Job(); }

// Statuses and stops are English where they are written (N_), shown translated.
void ShowStatus(IXtvVolume& volume, const std::string& text) { JobOf(volume).SetStatus(Tr(text.c_str())); }

void SetBar(IXtvVolume& volume, ProgressBar bar, uint32_t upper, uint32_t pos) {
  IProgressDisplay& display = JobOf(volume).Progress();
  display.SetRange(bar, 0, upper);
  display.SetPos(bar, pos);
}

void SetBarPos(IXtvVolume& volume, ProgressBar bar, uint32_t pos) { JobOf(volume).Progress().SetPos(bar, pos); }

void Stop(IXtvVolume& volume, const char* text) {
  JobOf(volume).Prompts().Ask({PromptId::Unnamed, Tr(text), "", Mb::Ok | Mb::IconStop, 0});
}

// A buffer for a whole chain of n file clusters; null (logged) when memory is short.
std::unique_ptr<uint8_t[]> ChainBuffer(uint32_t n) {
  size_t bytes = size_t(n) * kFileClusterBytes;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bytes]);
  if (!buffer) LogPrintf("Not enough memory for %lu clusters\n", static_cast<unsigned long>(n));
  return buffer;
}

// The clusters of the chain at first when it may be converted: it ends inside the file area without
// looping and without reaching the clusters that hold the VFAT. 0 (logged) otherwise, so a damaged
// entry never has the conversion read or write anything but file clusters.
uint32_t ConvertibleChainLength(IXtvVolume& volume, uint32_t first) {
  const CXtvDrive& drive = volume.Drive();
  const uint32_t start = drive.FileAreaStart(), end = drive.FileAreaEnd();
  std::vector<bool> seen(end);
  uint32_t c = first, n = 0;
  while (true) {
    if (c < start || c >= end) {
      LogPrintf("FFAT chain at %08lx reaches cluster %08lx outside the file area (%08lx..%08lx)\n",
                static_cast<unsigned long>(first), static_cast<unsigned long>(c), static_cast<unsigned long>(start),
                static_cast<unsigned long>(end));
      return 0;
    }
    if (seen[c]) {
      LogPrintf("FFAT chain at %08lx loops back to %08lx\n", static_cast<unsigned long>(first),
                static_cast<unsigned long>(c));
      return 0;
    }
    seen[c] = true;
    ++n;
    c = volume.NextFileCluster(c);
    if (c >= 0x0FFFFFF8) return n;  // the chain's end marker
  }
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool IsDotEntry(const uint8_t* entry) {
  return memcmp(entry, ".       ", 8) == 0 || memcmp(entry, "..      ", 8) == 0;
}

// The directories and file chains one walk has handled. A damaged tree can lead back to the root
// or an ancestor (endless recursion) or reach a directory or file twice, and a second conversion
// would turn an extent file back into the old order.
struct WalkState {
  uint32_t root;
  std::set<uint32_t> directories, files;
  CConversionJournalWriter* journal = nullptr;
  std::string journalPath;
  const ConversionJournal* finish = nullptr;
  bool journalFailed = false;  // a record could not be written: the walk stops before the next file
  bool anyWritten = false;
  // The check before any write: every data file read and converted in memory only; the ones
  // that cannot be converted are listed as "NAME: reason", in English for the log and shown in
  // the user's language.
  bool checking = false;
  std::vector<std::string> problems, shownProblems;
};

void ConvertChain(IXtvVolume& volume, const std::string& displayName, const uint8_t* entry, ByteOrder target,
                  WalkState* state);

void ConvertFileOnce(IXtvVolume& volume, const std::string& displayName, const uint8_t* entry, ByteOrder target,
                     WalkState& state) {
  uint32_t cluster = DirEntryFirstCluster(entry);
  bool ordinary = DirEntrySize(entry) != 0 && cluster != 0 && (DirEntryAttributes(entry) & kAttrVideoStream) == 0;
  if (ordinary && !state.files.insert(cluster).second) {
    LogPrintf("File %s: cluster %08lx was reached before, skipped\n", displayName.c_str(),
              static_cast<unsigned long>(cluster));
    return;
  }
  ConvertChain(volume, displayName, entry, target, &state);
}

int WalkDirectory(uint32_t cluster, IXtvVolume& volume, int depth, const std::string& name, ByteOrder target,
                  WalkState& state) {
  // TRANSLATORS: %s is the directory's name on the disk.
  const SaidText message = state.checking ? Say("Checking directory %s", name.c_str())
                                          : Say("Converting directory %s", name.c_str());
  LogPrintf("\n%s\n", message.english.c_str());
  JobOf(volume).SetStatus(message.shown);

  if (cluster == 0) {
    LogPrintf("ERROR Directory has null cluster ID!\n");
    return 0;
  }
  uint32_t n = ConvertibleChainLength(volume, cluster);
  // A first cluster outside the table has no chain to read.
  std::unique_ptr<uint8_t[]> buffer = n ? ChainBuffer(n) : nullptr;
  if (!buffer || volume.R_FFatChain(cluster, buffer.get(), n) == 0) {
    LogPrintf("ERROR reading directory!\n");
    return 0;
  }
  state.directories.insert(cluster);
  const uint64_t entries = uint64_t(n) * kDirEntriesPerCluster;
  auto entryAt = [&](uint64_t i) { return buffer.get() + i * kDirEntrySize; };
  auto skipped = [](const uint8_t* e) { return IsDeletedEntry(e) || IsVolumeLabelEntry(e); };

  uint32_t live = 0;
  for (uint64_t i = 0; i < entries && !IsEndOfDirectory(entryAt(i)); ++i)
    if (!skipped(entryAt(i))) ++live;
  const ProgressBar bar = depth == 1 ? ProgressBar::Overall : ProgressBar::Current;
  SetBar(volume, bar, live, 0);

  int processed = 0;
  bool reachedEnd = false;
  for (uint64_t i = 0; i < entries; ++i) {
    if (JobOf(volume).StopRequested() || state.journalFailed) return 0;
    const uint8_t* e = entryAt(i);
    if (IsEndOfDirectory(e)) {
      reachedEnd = true;
      break;
    }
    if (skipped(e)) continue;
    std::string displayName = MakeShortName(e);
    std::string rawName = DirEntryRawName(e);
    if (IsDirectoryEntry(e)) {
      uint32_t child = DirEntryFirstCluster(e);
      if (IsDotEntry(e)) {
        // "." and ".." are counted but not followed.
      } else if (child == state.root || state.directories.count(child) != 0) {
        LogPrintf("Directory %s: cluster %08lx was reached before, skipped\n", rawName.c_str(),
                  static_cast<unsigned long>(child));
      } else if (depth >= kMaxDirectoryDepth) {
        LogPrintf("Directory %s lies %d levels deep, skipped\n", rawName.c_str(), depth + 1);
      } else {
        WalkDirectory(child, volume, depth + 1, rawName, target, state);
      }
    } else {
      LogPrintf(state.checking ? "  Checking file: %s...\n" : "  Converting file: %s...\n", displayName.c_str());
      ConvertFileOnce(volume, displayName, e, target, state);
    }
    ++processed;
    SetBarPos(volume, bar, static_cast<uint32_t>(processed));
  }
  if (!reachedEnd && JobOf(volume).StopRequested()) return 0;

  // TRANSLATORS: the directory's name and the number of its files.
  auto finished = [&] {
    return Format(state.checking ? TrN("Finished checking directory: %s (%d file).",
                                       "Finished checking directory: %s (%d files).", static_cast<unsigned long>(processed))
                                 : TrN("Finished converting directory: %s (%d file).",
                                       "Finished converting directory: %s (%d files).", static_cast<unsigned long>(processed)),
                  name.c_str(), processed);
  };
  LogPrintf("%s\n", InEnglish(finished).c_str());
  JobOf(volume).SetStatus(finished());
  return 1;
}

}  // namespace

FileConverter SelectConverter(const std::string& displayName) {
  std::string name = displayName;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
  if (EndsWith(name, ".EXT")) return FileConverter::Ext;
  if (EndsWith(name, ".MAP")) return FileConverter::Map;
  if (EndsWith(name, ".DB3")) return FileConverter::Db3;
  if (name == "SETUP.DAT") return FileConverter::SetupDat;
  if (name == "JOPA.") return FileConverter::Dbf;
  if (EndsWith(name, ".DBF")) return FileConverter::Dbf;
  return FileConverter::None;
}

namespace {

void ConvertChain(IXtvVolume& volume, const std::string& displayName, const uint8_t* entry, ByteOrder target,
                  WalkState* state) {
  uint32_t cluster = DirEntryFirstCluster(entry);
  uint32_t size = DirEntrySize(entry);
  if (size == 0 || cluster == 0 || (DirEntryAttributes(entry) & kAttrVideoStream) != 0) return;

  const FileConverter converter = SelectConverter(displayName);
  const bool checking = state && state->checking;
  // What the check finds in a data file that cannot be converted.
  auto problem = [&](const std::string& why) {
    if (!checking || converter == FileConverter::None) return;
    state->problems.push_back(displayName + ": " + why);
    state->shownProblems.push_back(displayName + ": " + Tr(why.c_str()));
  };
  uint32_t n = ConvertibleChainLength(volume, cluster);
  // The converters trust the size; a size the chain cannot hold would take them past the buffer.
  if (n == 0 || size > uint64_t(n) * kFileClusterBytes) {
    LogPrintf("ERROR reading file!\n");
    problem(n == 0 ? N_("its cluster chain is damaged") : N_("its size is larger than its cluster chain"));
    return;
  }
  std::unique_ptr<uint8_t[]> buffer = ChainBuffer(n);
  if (!buffer || volume.R_FFatChain(cluster, buffer.get(), n) == 0) {
    LogPrintf("ERROR reading file!\n");
    problem(buffer ? N_("it cannot be read") : N_("there is not enough memory to convert it"));
    return;
  }
  const size_t chainBytes = size_t(n) * kFileClusterBytes;
  const uint64_t before = state && state->journal ? ChainHash(buffer.get(), chainBytes) : 0;
  if (state && state->finish && checking && state->finish->files.count(cluster) != 0) {
    // The journal of the conversion being finished decides about this chain in the second pass.
    return;
  }
  if (state && state->finish) {
    auto it = state->finish->files.find(cluster);
    if (it != state->finish->files.end()) {
      // The journal knows this chain: converted already, or begun and cut short either side of its write.
      if (before == it->second.after) {
        LogPrintf("Already converted\n\n");
        if (!it->second.done && state->journal && !state->journal->Done(cluster)) state->journalFailed = true;
        return;
      }
      if (before != it->second.before) {
        // Neither old nor new: its write was cut short. The converted chain saved beside the
        // journal completes it.
        std::string saved;
        if (!it->second.done && ReadSavedChain(state->journalPath, &saved, chainBytes) &&
            ChainHash(reinterpret_cast<const uint8_t*>(saved.data()), chainBytes) == it->second.after) {
          LogPrintf("Completing the interrupted write of this file\n");
          if (volume.W_FFatChain(cluster, reinterpret_cast<const uint8_t*>(saved.data()), n) == 0)
            LogPrintf("Error writing file!\n");
          else if (state->journal && !state->journal->Done(cluster))
            state->journalFailed = true;
          LogPrintf("\n");
          return;
        }
        LogPrintf("ERROR: this file changed since its conversion began; left as it is\n\n");
        return;
      }
    }
  }
  // The files still to convert are in the order the conversion leaves.
  const ByteOrder current = target == ByteOrderBig ? ByteOrderLittle : ByteOrderBig;
  bool converted = false;
  std::string why;
  switch (converter) {
    case FileConverter::Ext: converted = ConvertExtFile(buffer.get(), size, &why); break;
    case FileConverter::Map: converted = ConvertMapFile(buffer.get(), size, current, &why); break;
    case FileConverter::Db3: converted = ConvertDb3File(buffer.get(), size, target, &why); break;
    case FileConverter::SetupDat: converted = ConvertSetupDat(buffer.get(), size, current, &why); break;
    case FileConverter::Dbf: converted = ConvertDbfFile(buffer.get(), size, target, &why); break;
    case FileConverter::None: LogPrintf("No known conversion required for this file\n"); break;
  }
  if (checking) {
    // Nothing is written in the check; a file in the target order already gives no reason.
    if (!converted && !why.empty()) problem(why);
    LogPrintf("\n");
    return;
  }
  // The whole chain goes back in one write, the slack after the file's end included.
  if (converted && state && state->journal) {
    if (!state->journal->SaveChain(buffer.get(), chainBytes) ||
        !state->journal->Begin(cluster, before, ChainHash(buffer.get(), chainBytes), displayName)) {
      LogPrintf("ERROR: the conversion journal cannot be written; the file was not written back\n\n");
      state->journalFailed = true;
      return;
    }
    state->anyWritten = true;
  }
  if (converted && volume.W_FFatChain(cluster, buffer.get(), n) == 0) {
    LogPrintf("Error writing file!\n");
  } else if (converted && state && state->journal && !state->journal->Done(cluster)) {
    state->journalFailed = true;
  }
  LogPrintf("\n");
}

}  // namespace

void ConvertFile(IXtvVolume& volume, const std::string& displayName, const uint8_t* entry, ByteOrder target) {
  ConvertChain(volume, displayName, entry, target, nullptr);
}



int ConvertDirectory(uint32_t cluster, IXtvVolume& volume, int depth, const std::string& name, ByteOrder target) {
  WalkState state{volume.RootDirectoryCluster(), {}, {}};
  return WalkDirectory(cluster, volume, depth, name, target, state);
}

bool JournalFilesAreOnVolume(IXtvVolume& volume, const ConversionJournal& journal) {
  size_t matched = 0;
  for (const auto& [cluster, file] : journal.files) {
    const uint32_t n = ConvertibleChainLength(volume, cluster);
    std::unique_ptr<uint8_t[]> buffer = n ? ChainBuffer(n) : nullptr;
    if (!buffer || volume.R_FFatChain(cluster, buffer.get(), n) == 0) return false;
    const uint64_t hash = ChainHash(buffer.get(), size_t(n) * kFileClusterBytes);
    // A file written whole (its write perhaps still in a cache at a power cut) holds one of the two.
    if (hash == file.after || hash == file.before)
      ++matched;
    else if (file.done)
      return false;
  }
  return matched > 0;
}

ConvertOutcome ConvertDrive(CJob& job, IXtvVolume& volume) {
  return ConvertDrive(job, volume, ConvertJournalOptions());
}

ConvertOutcome ConvertDrive(CJob& job, IXtvVolume& volume, const ConvertJournalOptions& options) {
  CXtvDrive& drive = volume.Drive();
  CJobBinding bound(drive, job);
  if (!bound.Ok()) {
    LogPrintf("Error converting files: the disk is in use by another job\n");
    return ConvertOutcome::LockFailed;
  }
  // TRANSLATORS: why the computer may not sleep now, as the desktop shows it when asked to.
  CKeepAwake keepAwake(N_("Converting a recorder disk"));  // held until the job returns, however it ends
  job.StartClock();
  if (drive.volume.totalSectorsCorrected) job.NoteSourceErrors();

  char started[64];
  std::time_t now = static_cast<std::time_t>(NowSeconds());
  std::tm local{};
  localtime_r(&now, &local);
  strftime(started, sizeof started, "%H%M %a %d %b %Y", &local);
  LogPrintf("Convert Endian started at %s\n", started);

  ByteOrder target = ByteOrderBig;
  if (drive.planner.dataByteOrder == ByteOrderBig) {
    LogPrintf("Convert to little endian\n");
    target = ByteOrderLittle;
  } else {
    LogPrintf("Convert to big endian\n");
  }
  if (options.finish) {
    // The planner may already be in the new order: the journal's target decides, and the files
    // left are still in the other one.
    target = options.finish->target;
    LogPrintf("Finishing the unfinished conversion to %s endian\n", JournalOrderName(target));
  }
  SetBar(volume, ProgressBar::Current, 1, 0);
  SetBar(volume, ProgressBar::Overall, 1, 0);

  LogPrintf("Locking drive...\n");
  ShowStatus(volume, N_("Locking drive..."));
  // The disk is held alone for the whole conversion: nobody reads it half converted.
  if (!drive.Hold(HoldMode::Exclusive)) {
    Stop(volume, (drive.HoldRefusal() + ".").c_str());
    return ConvertOutcome::LockFailed;
  }
  if (!drive.LockDriveVolumes(false)) {
    Stop(volume, N_("Error locking drive."));
    return ConvertOutcome::LockFailed;
  }
  if (job.StopRequested()) return ConvertOutcome::Aborted;

  LogPrintf("Converting files...\n");
  ShowStatus(volume, N_("Converting files..."));
  // Every data file is converted in memory first: a disk on which one cannot be converted is left
  // whole in its byte order instead of half in each.
  WalkState check{volume.RootDirectoryCluster(), {}, {}};
  check.checking = true;
  check.finish = options.finish;
  const int checked = WalkDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", target, check);
  if (job.StopRequested()) return ConvertOutcome::Aborted;
  if (checked == 0) {
    Stop(volume, N_("Error converting files."));
    return ConvertOutcome::Failed;
  }
  if (!check.problems.empty()) {
    std::string text = InEnglish([&] {
      return std::string(TrN("A data file on this disk cannot be converted, so none was converted:",
                             "Data files on this disk cannot be converted, so none was converted:",
                             check.problems.size()));
    });
    for (const std::string& line : check.problems) text += "\n" + line;
    LogPrintf("%s\n", text.c_str());
    text = TrN("A data file on this disk cannot be converted, so none was converted:",
               "Data files on this disk cannot be converted, so none was converted:", check.problems.size());
    for (const std::string& line : check.shownProblems) text += "\n" + line;
    ShowStatus(volume, N_("Nothing was converted."));
    Stop(volume, text.c_str());
    return ConvertOutcome::Unconvertible;
  }

  CConversionJournalWriter journal;
  if (!options.path.empty()) {
    bool open = options.finish ? journal.Append(options.path) : journal.Create(options.path, options.identity, target);
    if (!open) {
      Stop(volume, N_("Error converting files."));
      return ConvertOutcome::Failed;
    }
  }
  WalkState state{volume.RootDirectoryCluster(), {}, {}};
  state.journal = journal.IsOpen() ? &journal : nullptr;
  state.finish = options.finish;
  state.journalPath = options.path;
  int walked = WalkDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", target, state);
  // An unreadable root before any write leaves nothing to finish.
  if (walked == 0 && !job.StopRequested() && !state.anyWritten && !options.finish) journal.Remove();
  if (job.StopRequested()) return ConvertOutcome::Aborted;
  if (walked == 0) {
    Stop(volume, N_("Error converting files."));
    return ConvertOutcome::Failed;
  }
  // The journal goes only once every converted file is on the disk itself: written but still in a
  // cache, a power cut would lose files the journal no longer names.
  if (!volume.Flush()) {
    LogPrintf("The converted files cannot be flushed to the disk; the conversion journal is kept\n");
    Stop(volume, N_("Error converting files."));
    return ConvertOutcome::Failed;
  }
  journal.Remove();
  LogPrintf("Drive Conversion Successful.\n");
  ShowStatus(volume, N_("Drive Conversion Successful."));
  return ConvertOutcome::Success;
}
