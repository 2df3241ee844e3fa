// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: on a terminal the copy's progress wraps, scrolls a line per update, or its percentage
// goes backwards; the summary leaves out the speed and the bytes.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string kBin = ZARMO_BIN_DIR;

// Runs a shell command with standard output and error on a pseudo-terminal of the given width;
// returns its exit status and everything it wrote there.
int RunOnTerminal(const std::string& command, unsigned short columns, std::string* screen) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  std::string slave = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    ioctl(fd, TIOCSWINSZ, &size);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string text;
  int status = 0;
  bool reaped = false;
  // A generous bound against a hang: a run takes seconds.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 100) > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
        continue;
      }
    }
    if (reaped) break;  // drained after the end
    reaped = waitpid(pid, &status, WNOHANG) == pid;
  }
  close(master);
  if (!reaped) waitpid(pid, &status, 0);
  *screen = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t Columns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(CliProgress, ACopyOnAnEightyColumnTerminalKeepsItsProgressOnOneLine) {
  TempDir dir;
  std::string out;
  // The sample disk with longer recordings, so that the line is redrawn while the job runs.
  ASSERT_EQ(RunCommand(kBin + "/zarmo-mkdisk " + dir.file("sample.xtv") + " --clusters 40", &out), 0) << out;
  // A UK disk on a US system, without --platform: the platform is found and named.
  const std::string copy = "LANG=en_US.UTF-8 LC_ALL= XDG_CONFIG_HOME=" + dir.file("config") +
                           " ZARMO_LOG_DIR=" + dir.path() + " " + kBin + "/zarmo-cli copy " + dir.file("sample.xtv") +
                           " " + dir.file("backup.xtv") + " --yes --omit 10002222";
  std::string screen;
  ASSERT_EQ(RunOnTerminal(copy, 80, &screen), 0) << screen;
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
    EXPECT_LE(Columns(p), 79u) << "wraps at 80 columns: " << p;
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
  EXPECT_TRUE(std::regex_search(screen, std::regex("Elapsed [0-9]+:[0-9]{2}, [0-9.]+ MB copied, [0-9.]+ MB/s on "
                                                   "average\r\nRecordings: 5 copied, 1 left out\r\n")))
      << screen;
  EXPECT_NE(screen.find("Thank you for using Zarmo - https://zarmo.org"), std::string::npos) << screen;
}

}  // namespace
