// SPDX-License-Identifier: GPL-3.0-or-later
// File-system and video transfers that halve a failing transfer down to single sectors and ask
// the user about each failing sector: retry, skip it, or abort the job.
#include "app/Language.h"
#include "app/RunLog.h"
#include "job/Job.h"
#include "xtvfs/XtvDrive.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// The question in the user's language from an English format (the system's error, the sector).
std::string FormatPrompt(const char* format, int error, uint32_t lba) {
  return Format(Tr(format), FormatSystemError(error).c_str(), static_cast<unsigned long>(lba));
}

// "definately" in the write prompt as the program has always shown it.
// TRANSLATORS: the system's error ("Input/output error (5)") and the failing sector's number.
const char kFsReadText[] =
    N_("File system read error %s at LBA %08lx\n\nIgnoring this error is definitely not recommended -\n"
       "The destination file system will probably be corrupt as a result!\n\nDo you want to retry?");
const char kFsWriteText[] =
    N_("File system write error %s at LBA %08lx\n\nIgnoring this error is definately not recommended -\n"
       "The destination file system will probably be corrupt as a result!\n\nDo you want to retry?");
const char kVideoReadText[] = N_("Video read error %s at LBA %08lx\n\nDo you want to retry?");
const char kVideoWriteText[] = N_("Video write error %s at LBA %08lx\n\nDo you want to retry?");

// A source sector left unread: zeros go on, and the job's summary counts it.
void SkippedSourceSector(CJob& job, uint32_t lba, void* buffer, bool video) {
  memset(buffer, 0, kSectorSize);
  job.NoteUnreadableSector(video);
  LogPrintf("Sector %08lx could not be read - zeros written instead\n", static_cast<unsigned long>(lba));
}

// Unattended: retries the sector up to the job's retry limit without asking. Returns the
// transfer's result, or 0 with the job stopped for the sector when it still fails. Only called
// with a limit above 0.
uint32_t BoundedRetry(CJob& job, const std::function<uint32_t()>& transfer, bool write, bool video, int error,
                      uint32_t lba) {
  const int limit = job.BadSectorRetries();
  const char* what = video ? (write ? "Video write" : "Video read") : (write ? "File system write" : "File system read");
  for (int attempt = 1; attempt <= limit; ++attempt) {
    if (job.StopRequested()) return 0;
    LogPrintf("%s error at LBA %08lx: retry %d of %d (no terminal to ask)\n", what, static_cast<unsigned long>(lba),
              attempt, limit);
    if (uint32_t r = transfer()) return r;
  }
  // TRANSLATORS: the system's error, the sector, and the number of retries.
  SaidText reason =
      video ? (write ? Say("Video write error %s at LBA %08lx, still failing after %d retries.",
                           FormatSystemError(error).c_str(), static_cast<unsigned long>(lba), limit)
                     : Say("Video read error %s at LBA %08lx, still failing after %d retries.",
                           FormatSystemError(error).c_str(), static_cast<unsigned long>(lba), limit))
            : (write ? Say("File system write error %s at LBA %08lx, still failing after %d retries.",
                           FormatSystemError(error).c_str(), static_cast<unsigned long>(lba), limit)
                     : Say("File system read error %s at LBA %08lx, still failing after %d retries.",
                           FormatSystemError(error).c_str(), static_cast<unsigned long>(lba), limit));
  // The advice is English (the run log's); the user reads it translated.
  const std::string advice = job.BadSectorAdvice();
  if (!advice.empty()) {
    reason.english += " " + advice;
    reason.shown += std::string(" ") + Tr(advice.c_str());
  }
  LogPrintf("%s\n", reason.english.c_str());
  job.StopFor(reason.shown, reason.english);
  return 0;
}

// Splits a failed transfer of count sectors into halves done by part, down to single sectors;
// 0 when a half fails.
uint32_t SplitInHalves(uint32_t lba, uint32_t count, void* buffer,
                       const std::function<uint32_t(uint32_t lba, uint32_t count, void* buffer)>& part) {
  // An odd count puts the extra sector in the second half: 5 sectors at LBA 100 become 2 at 100
  // and 3 at 102.
  uint32_t h = count / 2;
  uint32_t r1 = part(lba, h, buffer);
  // The second half is not started once the first has given up.
  if (r1 == 0) return 0;
  // The first result is in bytes, so it is also the buffer offset of the second half. This holds
  // only because a skipped sector still reports its full size.
  uint32_t r2 = part(lba + h, count - h, static_cast<char*>(buffer) + r1);
  return r2 == 0 ? 0 : r1 + r2;
}

}  // namespace

uint32_t CXtvDrive::FsTransfer(uint32_t lba, uint32_t count, void* buffer, bool write, bool logged) {
  uint32_t r = Transfer(lba, count, buffer, write, logged);
  if (r != 0) return r;
  CJob& job = Job();
  // An abort (the user's, or a full destination) ends the transfer without splitting or asking.
  if (job.StopRequested()) return 0;
  if (count > 1)
    return SplitInHalves(lba, count, buffer, [&](uint32_t l, uint32_t c, void* b) { return FsTransfer(l, c, b, write); });
  int error = LastError();
  const PromptId problem = write ? PromptId::FileSystemWriteError : PromptId::FileSystemReadError;
  if (job.BadSectorRetries() > 0 && !job.Prompts().StandingAnswer(problem))
    return BoundedRetry(job, [&] { return write ? W_LBA(lba, 1, buffer) : R_LBA(lba, 1, buffer); }, write, false,
                        error, lba);
  while (true) {
    if (job.StopRequested()) return 0;
    int answer = job.Prompts().Ask(problem, FormatPrompt(write ? kFsWriteText : kFsReadText, error, lba));
    if (answer == IdAbort) {
      job.RequestStop();
    } else if (answer == IdIgnore) {
      if (!write) SkippedSourceSector(job, lba, buffer, false);
      return kSectorSize;
    } else {
      r = write ? W_LBA(lba, 1, buffer) : R_LBA(lba, 1, buffer);
      if (r != 0) return r;
    }
  }
}

uint32_t CXtvDrive::VideoTransfer(uint32_t lba, uint32_t count, void* buffer, bool write) {
  uint32_t r = write ? W_LBA(lba, count, buffer) : R_LBA(lba, count, buffer);
  if (r != 0) return r;
  CJob& job = Job();
  if (job.StopRequested()) return 0;
  if (count > 1)
    return SplitInHalves(lba, count, buffer, [&](uint32_t l, uint32_t c, void* b) { return VideoTransfer(l, c, b, write); });
  int error = LastError();
  const PromptId problem = write ? PromptId::VideoWriteError : PromptId::VideoReadError;
  // A "No to all" earlier in the job (or the run's fixed answer) skips without asking or retrying.
  if (job.BadSectorRetries() > 0 && !job.Prompts().StandingAnswer(problem))
    return BoundedRetry(job, [&] { return write ? W_LBA(lba, 1, buffer) : R_LBA(lba, 1, buffer); }, write, true,
                        error, lba);
  while (true) {
    if (job.StopRequested()) return 0;
    // The job's reader and the copier's writer never show two questions at once: the port asks one at a time.
    int answer = job.Prompts().Ask(problem, FormatPrompt(write ? kVideoWriteText : kVideoReadText, error, lba));
    // An abort asked for while the question was open ends the transfer, whatever the answer.
    if (job.StopRequested()) return 0;
    if (answer == IdAbort) {
      // Only a fixed answer gives Abort (the box has no such button): the job ends.
      job.RequestStop();
    } else if (answer == IdNo || answer == IdNoToAll) {
      if (!write) SkippedSourceSector(job, lba, buffer, true);
      return kSectorSize;
    } else {
      r = write ? W_LBA(lba, 1, buffer) : R_LBA(lba, 1, buffer);
      if (r != 0) return r;
    }
  }
}

uint32_t CXtvDrive::ReadFsSectors(uint32_t lba, uint32_t count, void* buffer) {
  return FsTransfer(lba, count, buffer, false);
}

uint32_t CXtvDrive::WriteFsSectors(uint32_t lba, uint32_t count, const void* buffer) {
  // Dropping const is only for the shared signature: on a write, the zeroing of skipped sectors is
  // never reached.
  return FsTransfer(lba, count, const_cast<void*>(buffer), true);
}

uint32_t CXtvDrive::ReadVideoSectors(uint32_t lba, uint32_t count, void* buffer) {
  return VideoTransfer(lba, count, buffer, false);
}

uint32_t CXtvDrive::WriteVideoSectors(uint32_t lba, uint32_t count, const void* buffer) {
  return VideoTransfer(lba, count, const_cast<void*>(buffer), true);
}

uint32_t CXtvDrive::ReadFileClusters(uint32_t cluster, uint32_t count, void* buffer) {
  uint32_t r = ReadFsSectors(volume.lbaData + (cluster - 2) * 64, count * 64, buffer);
  if (r != 0 && taps.read) taps.read(buffer, r, false);
  return r;
}

uint32_t CXtvDrive::WriteFileClusters(uint32_t cluster, uint32_t count, const void* buffer) {
  uint32_t r = WriteFsSectors(volume.lbaData + (cluster - 2) * 64, count * 64, buffer);
  if (r != 0 && taps.fileWrite) taps.fileWrite(cluster, buffer, r);
  return r;
}

uint32_t CXtvDrive::ReadVideoClusters(uint32_t cluster, uint32_t count, void* buffer) {
  uint32_t r = ReadVideoSectors(volume.lbaVideo + planner.layout->VideoClusterSectors * (cluster - 2),
                                count * planner.layout->VideoClusterSectors, buffer);
  if (r != 0 && taps.read) taps.read(buffer, r, true);
  return r;
}

uint32_t CXtvDrive::WriteVideoClusters(uint32_t cluster, uint32_t count, const void* buffer) {
  return WriteVideoSectors(volume.lbaVideo + planner.layout->VideoClusterSectors * (cluster - 2), count * planner.layout->VideoClusterSectors, buffer);
}
