// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/JobReport.h"

#include "job/Job.h"
#include "app/Language.h"
#include "app/SizeText.h"

namespace {

// The job's fixed results in English (as the summary holds them) and shown translated; a fault's
// text comes translated from where it was written.
const char* const kFixedResults[] = {N_("Drive Copy Successful."), N_("Drive Backup Successful."),
                                     N_("Drive Restore Successful."), N_("Copy aborted."), N_("Copy failed.")};

}  // namespace

std::string ShownResult(const std::string& result) {
  for (const char* fixed : kFixedResults)
    if (result == fixed) return Tr(fixed);
  return result;
}

std::string JobSummaryText(const JobSummary& s, const std::vector<std::string>& recordingLines,
                           const std::string& verified) {
  const bool image = s.kind == "Backup";
  const bool done = s.result == "Drive " + s.kind + " Successful.";
  const char* destination = s.destination.c_str();
  std::string text = ShownResult(s.result) + "\n\n";
  // TRANSLATORS: how far the copy had come when it was resumed, and the bytes not read again.
  if (s.resumedPercent >= 0)
    text += Format(Tr("Resumed at %d %%: %s not read again\n"), s.resumedPercent, FormatBytes(s.resumedBytes).c_str());
  // TRANSLATORS: %s is why the unfinished copy could not be resumed.
  if (!s.notResumed.empty()) text += Format(Tr("Not resumed: %s; the copy started over.\n"), Tr(s.notResumed.c_str()));
  if (done)
    text += Format(image ? Tr("Written: the image file %s.\n") : Tr("Written: the disk %s.\n"), destination);
  else if (image && !s.keptImage.empty())
    // TRANSLATORS: the unfinished image file kept, and the image that was to be written.
    text += Format(Tr("The unfinished image is kept as %s: the same copy started again resumes it. %s was not "
                      "written.\n"),
                   s.keptImage.c_str(), destination);
  else if (image)
    text += Format(Tr("The unfinished image was removed: %s was not written.\n"), destination);
  else if (s.keptForResume)
    text += Format(Tr("The disk %s holds an unfinished copy: the same copy started again resumes it; choose it for "
                      "another to start over.\n"),
                   destination);
  else
    text += Format(Tr("The disk %s holds an unfinished copy: choose it again to start over.\n"), destination);
  const int64_t seconds = static_cast<int64_t>(s.elapsedSeconds + 0.5);
  const std::string duration = seconds == 0 ? std::string(Tr("under a second")) : FormatDuration(seconds);
  // TRANSLATORS: the bytes copied ("1.50 GB") and the time it took ("2 minutes 5 seconds").
  text += Format(Tr("%s copied in %s"), FormatBytes(s.bytesCopied).c_str(), duration.c_str());
  // TRANSLATORS: the average speed ("35.2 MB/s").
  if (s.elapsedSeconds > 0)
    text += Format(Tr(", %s on average"), FormatRate(static_cast<double>(s.bytesCopied) / s.elapsedSeconds).c_str());
  text += ".\n";
  text += Format(Tr("Recordings: %u copied, %u left out.\n"), s.recordingsCopied, s.recordingsLeftOut);
  for (const std::string& line : recordingLines) text += line + "\n";
  if (s.unreadableSectors == 0) {
    text += Tr("Source sectors that could not be read: none.");
  } else {
    // TRANSLATORS: the number of sectors; the run log's path may follow.
    text += Format(Tr("Source sectors that could not be read: %llu (written as zeros); their list is in the run log"),
                   static_cast<unsigned long long>(s.unreadableSectors));
    text += s.runLog.empty() ? "." : " " + s.runLog + ".";
  }
  if (!verified.empty()) text += "\n" + verified + ".";
  return text;
}
