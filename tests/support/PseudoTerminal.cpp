// SPDX-License-Identifier: GPL-3.0-or-later
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

// Forks a child onto a new pseudo-terminal and drives it from one loop that reads output, plays
// the steps, calls watch and polls for the exit. All output gathers in run.screen, where each step
// searches from the end of the previous match, so steps are strictly ordered. After the exit or
// the kill, a last drain collects what is still buffered. ScreenPieces and TextColumns are
// stateless helpers for taking such text apart.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const std::vector<TerminalStep>& steps, unsigned short columns, int timeoutSeconds,
                          const std::function<void(const std::string& screen)>& watch) {
  TerminalRun run;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || argv.empty()) return run;
  const std::string slave = ptsname(master);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  pid_t pid = fork();
  if (pid == 0) {
    // A session leader without a controlling terminal is what TIOCSCTTY needs; without it, Ctrl+C
    // typed on the master would not reach the child as SIGINT.
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    ioctl(fd, TIOCSCTTY, 0);
    ioctl(fd, TIOCSWINSZ, &size);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    // putenv keeps the pointer instead of copying, which works because the strings live until
    // execvp replaces the process.
    for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; _exit avoids running the parent's exit handlers and flushing
    // its stdio buffers a second time.
    _exit(127);
  }
  size_t step = 0, from = 0;
  bool reaped = false;
  int status = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (!reaped && std::chrono::steady_clock::now() < giveUp) {
    pollfd pfd{master, POLLIN, 0};
    // The 100 ms limit keeps the deadline, watch and the exit check running while the program is
    // silent.
    if (poll(&pfd, 1, 100) > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0)
        run.screen.append(buffer, static_cast<size_t>(n));
      else
        usleep(50000);  // a hung-up terminal polls ready at once
    }
    // A loop, since one read can bring the text of several steps.
    while (step < steps.size()) {
      size_t at = run.screen.find(steps[step].text, from);
      if (at == std::string::npos) break;
      termios mode {};
      // Leaving here changes neither step nor from, so the same text is found again on the next
      // round.
      if (steps[step].onceEchoOff && tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO)) break;
      from = at + steps[step].text.size();
      if (write(master, steps[step].keys.data(), steps[step].keys.size()) < 0) break;
      if (steps[step].then) steps[step].then(run.screen);
      ++step;
    }
    if (watch) watch(run.screen);
    reaped = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // What was written before the exit.
  for (;;) {
    pollfd pfd{master, POLLIN, 0};
    char buffer[4096];
    // With a zero timeout, an empty terminal ends the drain instead of blocking it.
    ssize_t n = poll(&pfd, 1, 0) > 0 ? read(master, buffer, sizeof buffer) : 0;
    if (n <= 0) break;
    run.screen.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  run.status = reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> ScreenPieces(const std::string& screen) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : screen) {
    if (c == '\r' || c == '\n') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
      continue;
    }
    piece += c;
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

size_t TextColumns(const std::string& text) {
  size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped: C3 A9 counts as one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}
