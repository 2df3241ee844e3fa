// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: on a terminal the copy's progress wraps, scrolls a line per update, or its percentage
// goes backwards; the summary leaves out the speed and the bytes.
#include "PseudoTerminal.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string kBin = ZARMO_BIN_DIR;

TEST(CliProgress, ACopyOnAnEightyColumnTerminalKeepsItsProgressOnOneLine) {
  TempDir dir;
  std::string out;
  // The sample disk with longer recordings, so that the line is redrawn while the job runs.
  ASSERT_EQ(RunCommand(kBin + "/zarmo-mkdisk " + dir.file("sample.xtv") + " --clusters 40", &out), 0) << out;
  // A UK disk on a US system, without --platform: the platform is found and named.
  const std::string copy = "LANG=en_US.UTF-8 LC_ALL= XDG_CONFIG_HOME=" + dir.file("config") +
                           " ZARMO_LOG_DIR=" + dir.path() + " " + kBin + "/zarmo-cli copy " + dir.file("sample.xtv") +
                           " " + dir.file("backup.xtv") + " --yes --omit 10002222";
  TerminalRun run = RunOnTerminal({"/bin/sh", "-c", copy + " </dev/null"}, {}, {}, 80);
  const std::string& screen = run.screen;
  ASSERT_EQ(run.status, 0) << screen;
  EXPECT_NE(screen.find("Layout: UK Sky+ EPG 5.07.u (platform 0, found by trying every platform; use --platform "
                        "to choose)"),
            std::string::npos)
      << screen;

  // The terminal turns "\n" into "\r\n". Split into what each redraw or line left on the screen.
  std::vector<std::string> pieces;
  std::vector<bool> endsLine;
  std::string piece;
  for (size_t i = 0; i < screen.size(); ++i) {
    char c = screen[i];
    if (c == '\r' || c == '\n') {
      if (!piece.empty() || c == '\n') {
        pieces.push_back(piece);
        endsLine.push_back(c == '\n' || (i + 1 < screen.size() && screen[i + 1] == '\n'));
      }
      piece.clear();
      continue;
    }
    piece += c;
  }
  pieces.push_back(piece);
  endsLine.push_back(false);

  const std::regex percent(" ([0-9]+)% ");
  int last = -1, draws = 0, progressLines = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string p = std::regex_replace(pieces[i], std::regex("\x1b\\[K"), "");
    std::smatch m;
    if (!std::regex_search(p, m, percent) || p.find(" of ") == std::string::npos) continue;
    EXPECT_LE(TextColumns(p), 79u) << "wraps at 80 columns: " << p;
    // Every line says what is being done: a status first, its verb whole, and a time only once
    // there is an estimate.
    EXPECT_NE(p.rfind(" |", 0), 0u) << p;
    if (p.rfind("Copying rec", 0) == 0) EXPECT_EQ(p.rfind("Copying recording... ", 0), 0u) << p;
    EXPECT_EQ(p.find("0 seconds remaining"), std::string::npos) << p;
    ++draws;
    int value = std::stoi(m[1]);
    EXPECT_GE(value, last) << p;
    last = value;
    if (endsLine[i]) ++progressLines;
  }
  EXPECT_GE(draws, 1) << screen;
  EXPECT_EQ(last, 100) << screen;
  // Redrawn in place: the scrollback keeps the last state of the line, not one line per update.
  EXPECT_LE(progressLines, 1) << screen;

  EXPECT_NE(screen.find("Drive Backup Successful.\r\n"), std::string::npos) << screen;
  EXPECT_TRUE(std::regex_search(screen, std::regex("\r\n[0-9.]+ MB copied in ([0-9]+ seconds?|under a second), "
                                                   "[0-9.]+ [kMG]?B/s on average\\.\r\nRecordings: 5 copied, 1 "
                                                   "left out\\.\r\n")))
      << screen;
  // The thank-you is for the person at the terminal; a script's output ends with the figures.
  EXPECT_NE(screen.find("Thank you for using Zarmo - https://zarmo.org"), std::string::npos) << screen;
  ASSERT_EQ(RunCommand("(" + copy + " --overwrite </dev/null 2>/dev/null)", &out), 0) << out;
  EXPECT_EQ(out.find("Thank you for using"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "Source sectors that could not be read: none.\n") << out;

  // A verification on the terminal says what it compares, and its line ends before the result.
  TerminalRun verify = RunOnTerminal({kBin + "/zarmo-cli", "verify", dir.file("sample.xtv"), dir.file("backup.xtv")},
                                     {"ZARMO_LOG_DIR=" + dir.path()}, {}, 80);
  EXPECT_EQ(verify.status, 0) << verify.screen;
  for (const std::string& line : ScreenPieces(std::regex_replace(verify.screen, std::regex("\x1b\\[K"), ""))) {
    EXPECT_NE(line.rfind(" |", 0), 0u) << line;
    EXPECT_EQ(line.find("0 seconds remaining"), std::string::npos) << line;
  }
  EXPECT_NE(verify.screen.find("Comparing recording... "), std::string::npos) << verify.screen;
  EXPECT_NE(verify.screen.find("\r\nVerification passed: 5 recordings and"), std::string::npos) << verify.screen;
}

// --progress json gives numbers a script can use: the time left in seconds, or null while there is
// no estimate, never a phrase.
TEST(CliProgress, JsonProgressGivesSecondsOrNull) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunCommand(kBin + "/zarmo-mkdisk " + dir.file("sample.xtv"), &out), 0) << out;
  ASSERT_EQ(RunCommand("(ZARMO_LOG_DIR=" + dir.path() + " " + kBin + "/zarmo-cli --progress json copy " +
                           dir.file("sample.xtv") + " " + dir.file("backup.xtv") + " --yes </dev/null 2>&1 >/dev/null)",
                       &out),
            0)
      << out;
  int objects = 0;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    nlohmann::json j = nlohmann::json::parse(out.substr(start, end - start), nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;  // the prompts' lines
    ++objects;
    EXPECT_TRUE(j["time_remaining"].is_null() || j["time_remaining"].is_number_integer()) << j;
    EXPECT_FALSE(j["status"].get<std::string>().empty()) << j;
  }
  EXPECT_GE(objects, 2) << out;
}

}  // namespace
