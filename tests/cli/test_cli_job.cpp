// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the copy command takes bad arguments for good ones, exits 0 on failure, or the job
// runner's progress goes backwards, overflows the terminal line or floods a log.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "TestFiles.h"
#include "job/Job.h"
#include "cli/JobRunner.h"
#include "cli/TerminalPrompt.h"

namespace {

// Checks zarmo-cli's copy command from outside, by running the built program in a shell and
// comparing exit status and text, and the job runner from inside, by running a scripted job in
// this process. RunWith sends that job's progress to a file in the mode asked for and returns the
// text, which the plain, quiet and JSON tests compare. The last test calls the line formatter
// directly, without a job.
const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

// Changes into the test's folder first, so the relative names in the case table resolve there.
// Standard error joins standard output, so a text is found whichever stream carries it, and
// /dev/null as input means that no question can be answered.
int Cli(const TempDir& dir, const std::string& args, std::string* out) {
  return RunCommand(
      "cd " + dir.path() + " && ZARMO_LOG_DIR=" + dir.path() + " " + kCli + " " + args + " </dev/null 2>&1", out);
}

TEST(CliCopyCommand, UsageErrorsAndRefusals) {
  TempDir dir;
  std::string out;
  struct Case {
    const char* args;
    int status;
    const char* text;
  } cases[] = {
      {"copy", 2, "zarmo-cli: SOURCE is required\nTry 'zarmo-cli copy --help'"},
      {"copy a.xtv", 2, "DEST is required"},
      {"copy a.xtv b.xtv c.xtv", 2, "unexpected argument 'c.xtv'"},
      {"copy a.xtv b.xtv --size", 2, "--size needs a value"},
      {"copy a.xtv b.xtv --size x", 2, "--size: x is not a whole number of GB"},
      {"copy a.xtv b.xtv --platform 8", 2, "--platform: 8 is not a platform from 0 to 7"},
      {"copy a.xtv b.xtv --bad-sectors maybe", 2, "--bad-sectors: maybe is not one of"},
      {"copy a.xtv b.xtv --convert --no-convert", 2, "--convert excludes --no-convert"},
      {"copy a.xtv b.xtv --frobnicate", 2, "unknown option --frobnicate"},
      {"copy --help", 0, "--bad-sectors"},
      {"copy missing.xtv b.xtv", 1, "cannot open"},
      {"copy same.xtv same.xtv", 2, "the same disk"},
      {"copy notxtv.xtv b.xtv --yes", 1, "Not a valid XTV file system for "},
      {"copy notxtv.xtv b.xtv --yes", 1, "The run log is "},
  };
  // The file has to exist, so that the refusal comes from naming one disk twice and not from a
  // failed open.
  WriteFileBytes(dir.file("same.xtv"), 0, "x", 1);
  // A file that opens but holds no volume takes the command past "cannot open" to the file system
  // check, which ends in status 1, not the 2 of a usage error.
  std::vector<uint8_t> zeros(4096, 0);
  WriteFileBytes(dir.file("notxtv.xtv"), 0, zeros.data(), zeros.size());
  for (const Case& c : cases) {
    EXPECT_EQ(Cli(dir, c.args, &out), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
  }
  // Nothing was created for a refused destination.
  EXPECT_EQ(ReadWholeFile(dir.file("b.xtv")), "");
}

// A job whose overall bar falls back (as the directory copy sets it back to its own start).
int FallingBarJob(CJob& job) {
  IProgressDisplay* d = &job.Progress();
  d->SetRange(ProgressBar::Overall, 0, 10);
  d->SetStatusText("Copying files...");
  for (uint32_t i = 1; i <= 8; ++i) d->SetPos(ProgressBar::Overall, i);
  d->SetPos(ProgressBar::Overall, 2);
  d->SetStatusText("Chaining VFAT...");
  d->SetTimeText("1 minute remaining");
  d->SetPos(ProgressBar::Overall, 10);
  d->SetStatusText("Drive Copy Successful.");
  return 42;
}

// The progress goes to memory: a write to a busy disk would hold up the job between its updates.
std::string RunWith(ProgressMode mode, int* value) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  if (!out) return "";
  CCliJobRunner runner(out, mode);
  *value = runner.Run(FallingBarJob);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

TEST(CliJobRunner, PlainLinesOnePerItemAndAPercentageThatNeverFalls) {
  int value = 0;
  std::string text = RunWith(ProgressMode::Plain, &value);
  EXPECT_EQ(value, 42);
  // A line for each new status text, at once; the bar's fall to 20% is not shown as a fall.
  EXPECT_EQ(text,
            "Copying files... |   0%\n"
            "Chaining VFAT... |  80%\n"
            "Drive Copy Successful. | 100%\n")
      << text;
  EXPECT_EQ(RunWith(ProgressMode::Quiet, &value), "");
}

// An object at once for each new status; between them only the periodic ones a slow machine
// may see (one at most every 200 ms), and the percentage never falls.
TEST(CliJobRunner, JsonOneObjectPerUpdate) {
  int value = 0;
  std::string text = RunWith(ProgressMode::Json, &value);
  std::vector<nlohmann::json> items;
  int percent = 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    nlohmann::json object = nlohmann::json::parse(text.substr(start, end - start));
    EXPECT_GE(object["percent"], percent) << text;
    percent = object["percent"];
    if (items.empty() || object["status"] != items.back()["status"]) items.push_back(object);
  }
  ASSERT_EQ(items.size(), 3u) << text;
  EXPECT_EQ(items[0]["status"], "Copying files...");
  EXPECT_EQ(items[1]["status"], "Chaining VFAT...");
  EXPECT_EQ(items[1]["percent"], 80);
  EXPECT_EQ(items[2]["status"], "Drive Copy Successful.");
  EXPECT_EQ(items[2]["percent"], 100);
  // Seconds or null, never a phrase: none while the job has no estimate, 0 at its end.
  EXPECT_TRUE(items[0]["time_remaining"].is_null()) << items[0];
  EXPECT_EQ(items[2]["time_remaining"], 0) << items[2];
  EXPECT_TRUE(items[2].contains("bytes_done") && items[2].contains("mb_per_second"));
}

// At any width the line fits without cutting a character; the name after the verb gives way
// first, then the speed, the bytes and the time; the verb and the percentage stay.
TEST(CliJobRunner, TheLineFitsTheWidthKeepingTheVerbAndThePercentage) {
  CTerminalProgress progress(stderr, ProgressMode::Plain);
  const std::string status = "Copying recording... Sky One: L\xc3\xa9on \xe2\x80\x93 the professional, director's cut";
  struct Case {
    size_t width;
    std::string line;
  } cases[] = {
      {200, status + " |  42% | 9.47 MB of 59.2 MB | 12.5 MB/s | 1 hour 2 minutes remaining"},
      {120, "Copying recording... Sky One: L\xc3\xa9on \xe2\x80\x93 the profess... |  42% | 9.47 MB of 59.2 MB | "
            "12.5 MB/s | 1 hour 2 minutes remaining"},
      {100, "Copying recording... Sky One... |  42% | 9.47 MB of 59.2 MB | 12.5 MB/s | 1 hour 2 minutes remaining"},
      {79, "Copying recording... Sky One: L\xc3\xa9on \xe2\x80\x93 the... |  42% | 1 hour 2 minutes remaining"},
      {40, "Copying recording... Sky One: ... |  42%"},
      {20, "Copying re... |  42%"},
  };
  for (const Case& c : cases) {
    const std::string line = progress.Line(status, 42, 9'470'000, 59'200'000, 12.5e6, 3720, c.width);
    size_t columns = 0;
    for (unsigned char ch : line) columns += (ch & 0xC0) != 0x80;
    EXPECT_LE(columns, c.width) << line;
    EXPECT_TRUE(nlohmann::json::accept("\"" + line + "\"")) << line;  // every multi-byte character is whole
    EXPECT_EQ(line, c.line) << c.width;
  }
  // Before there is a speed or an estimate, the line says only what it knows.
  EXPECT_EQ(progress.Line("Copying files...", 0, 0, 46'900'000, -1, -1, 80), "Copying files... |   0% | 0 B of 46.9 MB");
}

}  // namespace
