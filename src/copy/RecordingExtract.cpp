// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/RecordingExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/Language.h"
#include "app/DesktopUser.h"
#include "app/Paths.h"
#include "app/Progress.h"
#include "app/RunLog.h"
#include "disk/PipedWriter.h"
#include "xtvfs/XtvDrive.h"

static_assert(kExtractPieceBytes % (1u << 20) == 0 && kExtractPieceBytes <= uint64_t(kMaxTransferSectors) * kSectorSize);

namespace {

// lstat does not follow links, so a dangling symbolic link counts as taken too; the O_EXCL open in
// ExtractOne would refuse it.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Writes one stream; false with *error (shown translated, logged in English). The next piece is read while the last is written, and the
// file is flushed before it counts as written; it is removed again when it could not be completed.
bool ExtractOne(CXtvDrive& drive, const DiskRecording& r, const std::string& path, ChainReadMode mode,
                CPipedWriter& writer, SaidText* error) {
  CChainReader reader;
  std::string why;
  if (!OpenRecordingStream(drive, r, mode, &reader, &why)) {
    *error = {reader.ShownError().empty() ? why : reader.ShownError(), why};
    return false;
  }
  int e = 0;
  std::unique_ptr<CFileSectorIo> out = CFileSectorIo::Adopt(CreateNewUserFile(path), path, &e);
  if (!out) {
    *error = {FormatSystemError(e), FormatSystemError(e)};
    return false;
  }
  CJob& job = drive.Job();
  IProgressDisplay& display = job.Progress();
  const uint64_t cluster = reader.ClusterBytes();
  const uint64_t clusters = (reader.Size() + cluster - 1) / cluster;
  display.SetRange(ProgressBar::Current, 0, static_cast<uint32_t>(clusters));
  display.SetPos(ProgressBar::Current, 0);
  bool ok = true;
  writer.Start(*out);
  uint64_t clustersShown = 0;
  for (uint64_t pos = 0; ok && pos < reader.Size(); pos += kExtractPieceBytes) {
    if (job.StopRequested()) {
      // TRANSLATORS: why a recording was not saved: the user stopped the work.
      *error = Say("aborted");
      ok = false;
      break;
    }
    uint8_t* buffer = writer.Buffer();
    if (!buffer) break;  // a write failed: Finish tells why
    const int64_t got = reader.ReadAt(buffer, kExtractPieceBytes, pos);
    if (got <= 0) {
      // An abort during the read fails it too; the reason is the abort.
      // TRANSLATORS: %08x is the disk's sector number (LBA) in hexadecimal.
      *error = job.StopRequested() ? Say("aborted") : Say("read failed at LBA %08x", reader.FailedLba());
      ok = false;
      break;
    }
    writer.Write(static_cast<size_t>(got), pos);
    const uint64_t shown = std::min(clusters, (pos + static_cast<uint64_t>(got) + cluster - 1) / cluster);
    job.AdvanceProgress(static_cast<uint32_t>(shown - clustersShown));
    clustersShown = shown;
  }
  if (!writer.Finish(&e) && ok) {
    *error = {FormatSystemError(e), FormatSystemError(e)};
    ok = false;
  }
  if (ok && !out->Flush(&e)) {
    *error = {FormatSystemError(e), FormatSystemError(e)};
    ok = false;
  }
  out.reset();
  if (!ok) {
    CUserFileAccess asUser;
    if (asUser.Ok()) unlink(path.c_str());
  }
  return ok;
}

}  // namespace

int ExtractRecordings(CJob& job, CXtvDrive& drive, const std::vector<DiskRecording>& chosen, const std::string& folder,
                      ChainReadMode mode, std::vector<std::string>* written, std::vector<std::string>* failures) {
  CJobBinding bound(drive, job);
  if (!bound.Ok()) {
    if (failures)
      for (const DiskRecording& r : chosen) failures->push_back(Format(Tr("%s: the disk is in use by another job"), r.fileName.c_str()));
    return static_cast<int>(chosen.size());
  }
  uint64_t total = 0;
  const uint64_t cluster = uint64_t(drive.planner.layout->VideoClusterSectors) * kSectorSize;
  for (const DiskRecording& r : chosen) total += (r.streamSize + cluster - 1) / cluster;
  job.Progress().SetRange(ProgressBar::Overall, 0, static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFF0)));
  job.Progress().SetPos(ProgressBar::Overall, 0);
  int failed = 0;
  std::vector<std::string> used;
  CPipedWriter writer(kExtractPieceBytes);
  if (!writer.IsValid()) LogPrintf("Could not allocate the extraction's buffers\n");
  for (const DiskRecording& r : chosen) {
    if (job.StopRequested()) break;
    std::string name = r.fileName;
    // Unique among what the folder holds already and what this run wrote.
    while (true) {
      std::string candidate = MakeUniqueName(name, used);
      if (!Exists(folder + "/" + candidate)) {
        name = candidate;
        break;
      }
    }
    const std::string path = folder + "/" + name;
    // TRANSLATORS: the recording's channel and title follow; keep "...".
    const SaidText status = Say("Extracting recording... %s: %s", r.entry->channel.c_str(), r.entry->title.c_str());
    LogPrintf("%s -> %s\n", status.english.c_str(), path.c_str());
    job.SetStatus(status.shown);
    SaidText error{FormatSystemError(ENOMEM), FormatSystemError(ENOMEM)};
    if (writer.IsValid() && ExtractOne(drive, r, path, mode, writer, &error)) {
      if (written) written->push_back(path);
    } else {
      ++failed;
      LogPrintf("Could not extract %s: %s\n", name.c_str(), error.english.c_str());
      if (failures) failures->push_back(name + ": " + error.shown);
    }
  }
  return failed;
}
