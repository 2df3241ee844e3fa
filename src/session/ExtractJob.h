// SPDX-License-Identifier: GPL-3.0-or-later
// Saving recordings of a scanned source as video files (.ts), without restoring the disk: the
// window's "Save as video file..." and zarmo-cli extract, one job for both.
#pragma once

#include <string>
#include <vector>

class CJob;
class CXtvDrive;
struct RecordingEntry;

struct ExtractJobResult {
  std::vector<std::string> written;   // paths of the files written, in the order chosen
  std::vector<std::string> notSaved;  // one line per chosen recording not saved: "name: reason"
  bool aborted = false;               // the user cancelled (or a fault stopped) the job
  bool Ok() const { return notSaved.empty() && !aborted; }
};

// Writes the chosen recordings (entries of source.recordings) into folder, as job on the calling
// thread (the session's worker for the window): the caller made the job before the worker ran, so
// that an abort asked for meanwhile counts. A failing sector is asked about through the job's
// port as in a copy, progress and status go to its display, and its stop ends it between two
// reads. A file not completed is removed; recordings not reached when the job stopped are listed
// as "cancelled". A chosen recording whose stream cannot be read (ListDiskRecordings,
// OpenRecordingStream) is listed in notSaved with the reason.
ExtractJobResult RunExtractJob(CJob& job, CXtvDrive& source, const std::vector<const RecordingEntry*>& chosen,
                               const std::string& folder);
