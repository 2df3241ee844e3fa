// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Language.h"
#include "session/ExtractJob.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/Paths.h"
#include "app/RunLog.h"
#include "copy/RecordingExtract.h"
#include "xtvfs/XtvDrive.h"

ExtractJobResult RunExtractJob(CJob& job, CXtvDrive& source, const std::vector<const RecordingEntry*>& chosen,
                               const std::string& folder) {
  ExtractJobResult result;
  LogPrintf("Saving %zu recording(s) as video files in %s\n", chosen.size(), folder.c_str());
  struct stat st {};
  const int statError = stat(folder.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (statError) {
    std::string why = FormatSystemError(statError);
    LogPrintf("Cannot save into %s: %s\n", folder.c_str(), why.c_str());
    for (const RecordingEntry* entry : chosen)
      // TRANSLATORS: after a recording's file name: why it was not saved (%s: the system's reason).
      result.notSaved.push_back(RecordingFileName(*entry) + Format(Tr(": the folder cannot be used (%s)"), why.c_str()));
    return result;
  }
  std::vector<DiskRecording> recordings, streams;
  std::string error;
  if (!ListDiskRecordings(source, &recordings, &error)) {
    LogPrintf("Cannot list the recordings' streams: %s\n", error.c_str());
    for (const RecordingEntry* entry : chosen) result.notSaved.push_back(RecordingFileName(*entry) + ": " + error);
    return result;
  }
  for (const RecordingEntry* entry : chosen) {
    const DiskRecording* found = nullptr;
    for (const DiskRecording& r : recordings)
      if (r.entry == entry) found = &r;
    if (found)
      streams.push_back(*found);
    else
      result.notSaved.push_back(RecordingFileName(*entry) + Tr(": not a recording of this disk's planner"));
  }

  // A recording without a stream to read fails in its turn, named with the reason.
  std::vector<std::string> failures;
  ExtractRecordings(job, source, streams, folder, ChainReadMode::Prompted, &result.written, &failures);
  result.aborted = job.StopRequested();
  // Each recording tried ends in written or failures, in order; the rest were never reached.
  const size_t tried = result.written.size() + failures.size();
  result.notSaved.insert(result.notSaved.end(), failures.begin(), failures.end());
  for (size_t i = tried; i < streams.size(); ++i) result.notSaved.push_back(streams[i].fileName + Tr(": cancelled"));
  LogPrintf("Saved %zu video file(s); %zu recording(s) not saved%s\n", result.written.size(), result.notSaved.size(),
            result.aborted ? " (aborted)" : "");
  return result;
}
