// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/RecordingExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/DesktopUser.h"
#include "app/JobState.h"
#include "app/Paths.h"
#include "app/Progress.h"
#include "app/RunLog.h"
#include "xtvfs/XtvDrive.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Writes one stream; false with *error. The file is removed again when it could not be completed.
bool ExtractOne(CXtvDrive& drive, const DiskRecording& r, const std::string& path, ChainReadMode mode,
                std::string* error) {
  CChainReader reader;
  if (!OpenRecordingStream(drive, r, mode, &reader, error)) return false;
  int fd = CreateNewUserFile(path);
  if (fd < 0) {
    *error = FormatSystemError(errno);
    return false;
  }
  IProgressDisplay* display = GetProgressDisplay();
  const uint64_t cluster = reader.ClusterBytes();
  const uint64_t piece = cluster * std::max<uint64_t>(1, kMaxTransferSectors * uint64_t(kSectorSize) / cluster);
  if (display) {
    display->SetRange(ProgressBar::Current, 0, static_cast<uint32_t>((reader.Size() + cluster - 1) / cluster));
    display->SetPos(ProgressBar::Current, 0);
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(piece));
  bool ok = true;
  for (uint64_t pos = 0; pos < reader.Size() && ok; pos += piece) {
    if (AbortRequested) {
      *error = "aborted";
      ok = false;
      break;
    }
    int64_t got = reader.ReadAt(buffer.data(), piece, pos);
    if (got <= 0) {
      char text[80];
      snprintf(text, sizeof text, "read failed at LBA %08x", reader.FailedLba());
      // An abort during the read fails it too; the reason is the abort.
      *error = AbortRequested ? "aborted" : text;
      ok = false;
      break;
    }
    for (int64_t off = 0; off < got;) {
      ssize_t w = write(fd, buffer.data() + off, static_cast<size_t>(got - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *error = FormatSystemError(w < 0 ? errno : ENOSPC);
        ok = false;
        break;
      }
      off += w;
    }
    AdvanceProgress(static_cast<uint32_t>((got + cluster - 1) / cluster));
  }
  if (close(fd) != 0 && ok) {
    *error = FormatSystemError(errno);
    ok = false;
  }
  if (!ok) {
    CUserFileAccess asUser;
    if (asUser.Ok()) unlink(path.c_str());
  }
  return ok;
}

}  // namespace

int ExtractRecordings(CXtvDrive& drive, const std::vector<DiskRecording>& chosen, const std::string& folder,
                      ChainReadMode mode, std::vector<std::string>* written, std::vector<std::string>* failures) {
  uint64_t total = 0;
  const uint64_t cluster = uint64_t(drive.planner.layout->VideoClusterSectors) * kSectorSize;
  for (const DiskRecording& r : chosen) total += (r.streamSize + cluster - 1) / cluster;
  if (IProgressDisplay* display = GetProgressDisplay()) {
    display->SetRange(ProgressBar::Overall, 0, static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFF0)));
    display->SetPos(ProgressBar::Overall, 0);
  }
  int failed = 0;
  std::vector<std::string> used;
  for (const DiskRecording& r : chosen) {
    if (AbortRequested) break;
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
    std::string status = "Extracting recording... " + r.entry->channel + ": " + r.entry->title;
    LogPrintf("%s -> %s\n", status.c_str(), path.c_str());
    if (IProgressDisplay* display = GetProgressDisplay()) display->SetStatusText(status);
    std::string error;
    if (ExtractOne(drive, r, path, mode, &error)) {
      if (written) written->push_back(path);
    } else {
      ++failed;
      LogPrintf("Could not extract %s: %s\n", name.c_str(), error.c_str());
      if (failures) failures->push_back(name + ": " + error);
    }
  }
  return failed;
}
