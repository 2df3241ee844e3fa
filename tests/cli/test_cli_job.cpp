// Risk: the copy command takes bad arguments for good ones, exits 0 on failure, or the job
// runner's progress lines and prompts garble each other.
#include <gtest/gtest.h>

#include <cstdio>

#include "TestFiles.h"
#include "app/JobState.h"
#include "cli/JobRunner.h"
#include "cli/TerminalPrompt.h"

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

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
      {"copy", 2, "Usage: zarmo-cli copy SOURCE DEST"},
      {"copy a.xtv", 2, "Usage: zarmo-cli copy"},
      {"copy a.xtv b.xtv c.xtv", 2, "Usage"},
      {"copy a.xtv b.xtv --size", 2, "Usage"},
      {"copy a.xtv b.xtv --size x", 2, "Usage"},
      {"copy a.xtv b.xtv --platform 8", 2, "Usage"},
      {"copy a.xtv b.xtv --bad-sectors maybe", 2, "Usage"},
      {"copy a.xtv b.xtv --convert --no-convert", 2, "Usage"},
      {"copy a.xtv b.xtv --frobnicate", 2, "Usage"},
      {"copy --help", 0, "--bad-sectors"},
      {"copy missing.xtv b.xtv", 1, "cannot open"},
      {"copy same.xtv same.xtv", 2, "the same disk"},
      {"copy notxtv.xtv b.xtv --yes", 1, "Not a valid XTV file system for "},
  };
  WriteFileBytes(dir.file("same.xtv"), 0, "x", 1);
  std::vector<uint8_t> zeros(4096, 0);
  WriteFileBytes(dir.file("notxtv.xtv"), 0, zeros.data(), zeros.size());
  for (const Case& c : cases) {
    EXPECT_EQ(Cli(dir, c.args, &out), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
  }
  // Nothing was created for a refused destination.
  EXPECT_EQ(ReadWholeFile(dir.file("b.xtv")), "");
}

TEST(CliJobRunner, PlainProgressLinesAndTheJobsValue) {
  TempDir dir;
  FILE* out = fopen(dir.file("progress.txt").c_str(), "w+");
  ASSERT_NE(out, nullptr);
  CCliJobRunner runner(out);
  int value = runner.Run([] {
    IProgressDisplay* d = GetProgressDisplay();
    d->SetRange(ProgressBar::Overall, 0, 10);
    d->SetStatusText("Copying files...");
    for (uint32_t i = 1; i <= 10; ++i) d->SetPos(ProgressBar::Overall, i);
    d->SetTimeText("1 minute remaining");
    d->SetStatusText("Drive Copy Successful.");
    return 42;
  });
  fclose(out);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(GetProgressDisplay(), nullptr);
  std::string text = ReadWholeFile(dir.file("progress.txt"));
  EXPECT_NE(text.find("Copying files... | total   0% | video   0%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Copying files... | total  50% | video   0%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Drive Copy Successful. | total 100% | video   0% | 1 minute remaining\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("\r"), std::string::npos);
  // One line per tenth of the bar, not one per change.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
}

}  // namespace
