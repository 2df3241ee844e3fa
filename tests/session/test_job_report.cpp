// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a job ends without saying what was written where, how much, how fast, which recordings
// were left out or not copied, or that source sectors could not be read and where their list is.
#include <gtest/gtest.h>

#include "session/JobReport.h"

namespace {

// The kind decides the destination: "Backup" gets an image path, any other kind the disk's device
// string. Wrapping kind in std::string makes == compare the characters; on two const char* it
// would compare addresses. The recording counts are fixed, so every case expects the same "5
// copied, 1 left out".
JobSummary Summary(const char* kind, const char* result, uint64_t bytes, double seconds, uint64_t unreadable = 0) {
  JobSummary s;
  s.kind = kind;
  s.result = result;
  s.bytesCopied = bytes;
  s.elapsedSeconds = seconds;
  s.recordingsCopied = 5;
  s.recordingsLeftOut = 1;
  s.unreadableSectors = unreadable;
  s.destination = std::string(kind) == "Backup" ? "/home/u/box.xtv" : "/dev/sdc, WDC WD5000AAKX, 500 GB";
  s.runLog = "/home/u/.local/state/zarmo/Zarmo 101112 Sat 02 Jan 2027.log";
  return s;
}

// Sizes and rates are expected in decimal units with three significant digits: 46900000 bytes over
// 12.4 s is about 3782258 B/s, so 3.78 MB/s, and 2500000000 over 3725 s gives 671 kB/s. 3725 s
// reads "1 hour 2 minutes", its 5 seconds dropped. With 0 seconds elapsed no average is expected.
// The extra lines belong between the recording counts and the unreadable sectors, and an empty
// verified text adds no line.
TEST(JobReport, TheSummarySaysWhatWasWrittenWhereAndWhatWasLeft) {
  struct Case {
    JobSummary summary;
    std::vector<std::string> lines;
    std::string verified;
    const char* text;
  } cases[] = {
      {Summary("Backup", "Drive Backup Successful.", 46900000, 12.4), {}, "",
       "Drive Backup Successful.\n\nWritten: the image file /home/u/box.xtv.\n"
       "46.9 MB copied in 12 seconds, 3.78 MB/s on average.\nRecordings: 5 copied, 1 left out.\n"
       "Source sectors that could not be read: none."},
      {Summary("Restore", "Drive Restore Successful.", 2500000000, 3725, 3),
       {"Copied with 3 unreadable sectors as zeros: 10001111 Lost"}, "Verification passed: 12 files",
       "Drive Restore Successful.\n\nWritten: the disk /dev/sdc, WDC WD5000AAKX, 500 GB.\n"
       "2.50 GB copied in 1 hour 2 minutes, 671 kB/s on average.\nRecordings: 5 copied, 1 left out.\n"
       "Copied with 3 unreadable sectors as zeros: 10001111 Lost\n"
       "Source sectors that could not be read: 3 (written as zeros); their list is in the run log "
       "/home/u/.local/state/zarmo/Zarmo 101112 Sat 02 Jan 2027.log.\nVerification passed: 12 files."},
      {Summary("Backup", "Copy aborted.", 1000, 0), {}, "",
       "Copy aborted.\n\nThe unfinished image was removed: /home/u/box.xtv was not written.\n"
       "1.00 kB copied in under a second.\nRecordings: 5 copied, 1 left out.\nSource sectors that could not be read: none."},
      {Summary("Copy", "Error writing destination drive.", 0, 2), {"Not copied: 10002222 Grand Designs"}, "",
       "Error writing destination drive.\n\nThe disk /dev/sdc, WDC WD5000AAKX, 500 GB holds an unfinished copy: choose "
       "it again to start over.\n0 B copied in 2 seconds, 0 B/s on average.\nRecordings: 5 copied, 1 left out.\n"
       "Not copied: 10002222 Grand Designs\nSource sectors that could not be read: none."},
  };
  // The whole text is compared, so line order, blank lines and a missing final newline all count.
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the result text, different in
  // each case, tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(JobSummaryText(c.summary, c.lines, c.verified), c.text) << c.summary.result;
}

}  // namespace
