// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/JobReport.h"

#include "job/Job.h"
#include "app/SizeText.h"

std::string JobSummaryText(const JobSummary& s, const std::vector<std::string>& recordingLines,
                           const std::string& verified) {
  const bool image = s.kind == "Backup";
  const bool done = s.result == "Drive " + s.kind + " Successful.";
  std::string text = s.result + "\n\n";
  if (s.resumedPercent >= 0)
    text += "Resumed at " + std::to_string(s.resumedPercent) + " %: " + FormatBytes(s.resumedBytes) + " not read again\n";
  if (!s.notResumed.empty()) text += "Not resumed: " + s.notResumed + "; the copy started over.\n";
  if (done)
    text += (image ? "Written: the image file " : "Written: the disk ") + s.destination + ".\n";
  else if (image && !s.keptImage.empty())
    text += "The unfinished image is kept as " + s.keptImage + ": the same copy started again resumes it. " +
            s.destination + " was not written.\n";
  else if (image)
    text += "The unfinished image was removed: " + s.destination + " was not written.\n";
  else if (s.keptForResume)
    text += "The disk " + s.destination +
            " holds an unfinished copy: the same copy started again resumes it; choose it for another to start over.\n";
  else
    text += "The disk " + s.destination + " holds an unfinished copy: choose it again to start over.\n";
  const int64_t seconds = static_cast<int64_t>(s.elapsedSeconds + 0.5);
  text += FormatBytes(s.bytesCopied) + " copied in " + (seconds == 0 ? std::string("under a second") : FormatDuration(seconds));
  if (s.elapsedSeconds > 0) text += ", " + FormatRate(static_cast<double>(s.bytesCopied) / s.elapsedSeconds) + " on average";
  text += ".\nRecordings: " + std::to_string(s.recordingsCopied) + " copied, " + std::to_string(s.recordingsLeftOut) +
          " left out.\n";
  for (const std::string& line : recordingLines) text += line + "\n";
  if (s.unreadableSectors == 0) {
    text += "Source sectors that could not be read: none.";
  } else {
    text += "Source sectors that could not be read: " + std::to_string(s.unreadableSectors) +
            " (written as zeros); their list is in the run log";
    text += s.runLog.empty() ? "." : " " + s.runLog + ".";
  }
  if (!verified.empty()) text += "\n" + verified + ".";
  return text;
}
