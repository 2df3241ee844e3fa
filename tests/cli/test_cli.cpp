// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the command line exits 0 on failure, mangles arguments, or hangs on a prompt with no
// one at the terminal.
#include "cli/TerminalPrompt.h"
#include "cli/TerminalText.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

int Cli(const std::string& args, std::string* out = nullptr, const std::string& logDir = "/tmp") {
  return RunCommand("ZARMO_LOG_DIR=" + logDir + " " + kCli + " " + args + " </dev/null", out);
}

TEST(Cli, HelpAndVersion) {
  std::string out;
  EXPECT_EQ(Cli("--help", &out), 0);
  EXPECT_NE(out.find("Usage: zarmo-cli [OPTIONS] [SUBCOMMAND]"), std::string::npos) << out;
  EXPECT_NE(out.find("Exit status: 0 success, 1 failure, 2 usage error, 3 declined or aborted."), std::string::npos);
  // How a disk is opened without root (through the disk service), not that root is needed.
  EXPECT_NE(out.find("A disk is opened through the disk service (UDisks2), which asks for your password once"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("need root"), std::string::npos) << out;
  // The everyday commands are listed before the low-level ones.
  const size_t copy = out.find("\n  copy "), drives = out.find("\n  drives "), dump = out.find("\n  dump "),
               partition = out.find("\n  partition ");
  EXPECT_LT(drives, copy) << out;
  EXPECT_LT(copy, out.find("Low-level commands (for repairs):")) << out;
  EXPECT_LT(out.find("Low-level commands (for repairs):"), partition) << out;
  EXPECT_NE(dump, std::string::npos) << out;
  // The version in the form the window and the mount print it.
  for (const char* version : {"--version", "-V"}) {
    EXPECT_EQ(Cli(version, &out), 0);
    EXPECT_EQ(out, std::string("zarmo-cli ") + ZARMO_VERSION + "\n") << version;
  }
  // A command's help, both ways; the common options are named there too.
  std::string help;
  EXPECT_EQ(Cli("dump --help", &out), 0);
  EXPECT_EQ(Cli("help dump", &help), 0);
  EXPECT_EQ(out, help);
  EXPECT_NE(out.find("Usage: zarmo-cli dump [OPTIONS] DISK LBA [COUNT]"), std::string::npos) << out;
  EXPECT_NE(out.find("-p/--platform N"), std::string::npos) << out;
  EXPECT_EQ(Cli("copy -h", &out), 0);
  EXPECT_NE(out.find("--bad-sectors ANSWER"), std::string::npos) << out;
}

// Every usage error names the argument and the reason, points at the command's help and exits 2.
TEST(Cli, ArgumentErrorsPrintTheirReasonAndExitTwo) {
  TempDir dir;
  const std::string disk = dir.file("a.xtv");
  WriteFileBytes(disk, 0, "x", 1);
  struct Case {
    std::string args, reason, help;
  } cases[] = {
      {"", "a command is needed", "zarmo-cli --help"},
      {"frobnicate", "unknown command 'frobnicate'", "zarmo-cli --help"},
      {"help frobnicate", "unknown command 'frobnicate'", "zarmo-cli help --help"},
      {"--bogus", "unknown option --bogus", "zarmo-cli --help"},
      {"copy", "SOURCE is required", "zarmo-cli copy --help"},
      {"copy " + disk, "DEST is required", "zarmo-cli copy --help"},
      {"copy " + disk + " b.xtv c.xtv", "unexpected argument 'c.xtv'", "zarmo-cli copy --help"},
      {"copy " + disk + " b.xtv --size 0.01",
       "--size: 0.01 is not a whole number of GB (decimal: 1 GB is 1,000,000,000 bytes)", "zarmo-cli copy --help"},
      {"copy " + disk + " b.xtv --size", "--size needs a value", "zarmo-cli copy --help"},
      {"copy " + disk + " b.xtv --bogus", "unknown option --bogus", "zarmo-cli copy --help"},
      {"copy " + disk + " b.xtv --convert --no-convert", "--convert excludes --no-convert", "zarmo-cli copy --help"},
      {"copy " + disk + " b.xtv --bad-sectors maybe", "--bad-sectors: maybe is not one of retry, skip, abort",
       "zarmo-cli copy --help"},
      {"list " + disk + " --platform 8", "--platform: 8 is not a platform from 0 to 7", "zarmo-cli list --help"},
      {"--platform x list " + disk, "--platform: x is not a platform from 0 to 7", "zarmo-cli list --help"},
      {"list " + disk + " --platform", "--platform needs a value", "zarmo-cli list --help"},
      {"list", "DISK is required", "zarmo-cli list --help"},
      {"list " + disk + " " + disk, "unexpected argument '" + disk + "'", "zarmo-cli list --help"},
      {"info " + disk + " --progress fancy", "--progress: fancy is not one of auto, plain, json", "zarmo-cli info --help"},
      {"dump " + disk, "LBA is required", "zarmo-cli dump --help"},
      {"dump " + disk + " notanumber", "LBA: notanumber is not a sector number", "zarmo-cli dump --help"},
      {"dump " + disk + " 0 0", "COUNT: 0 is not a sector count from 1 to 2048", "zarmo-cli dump --help"},
      {"dump " + disk + " 0 4096", "COUNT: 4096 is not a sector count from 1 to 2048", "zarmo-cli dump --help"},
      {"partition " + disk + " 100 50", "END must be greater than START", "zarmo-cli partition --help"},
      {"partition " + disk + " 63 100 1ff", "TYPE: 1ff is not a hexadecimal byte (00 to ff)", "zarmo-cli partition --help"},
      {"set-type " + disk, "TYPE is required", "zarmo-cli set-type --help"},
      {"drives --json extra", "unexpected argument 'extra'", "zarmo-cli drives --help"},
      {"check-update --server", "--server needs a value", "zarmo-cli check-update --help"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Cli(c.args + " 2>&1", &out, dir.path()), 2) << c.args << "\n" << out;
    EXPECT_EQ(out, "zarmo-cli: " + c.reason + "\nTry '" + c.help + "'\n") << c.args;
  }
  // Nothing ran: no run log was opened.
  EXPECT_EQ(ReadWholeFile(dir.file("Zarmo.log")), "");
}

TEST(Cli, OptionsBeforeOrAfterTheCommandAndAfterTheEndOfOptions) {
  TempDir dir;
  std::string out;
  const std::string image = dir.file("-odd.xtv");
  ASSERT_EQ(Cli("image-create -- " + image, &out, dir.path()), 0) << out;
  for (const std::string& args : {"--platform 0 info -- " + image, "info -p 0 -- " + image, "info -p 0 -j -- " + image}) {
    // An empty image is no XTVFS volume: info reports it and fails, whatever the order.
    EXPECT_EQ(Cli(args + " 2>&1", &out, dir.path()), 1) << args;
    EXPECT_NE(out.find(image), std::string::npos) << args << "\n" << out;
  }
  // After "--" an option is an argument.
  EXPECT_EQ(Cli("info -- " + image + " -p 0", &out, dir.path()), 2);
  EXPECT_NE(out.find(" -p\n"), std::string::npos) << out;
}

// Standard output that cannot be written is a failure, not a success with nothing printed.
TEST(Cli, AFullStandardOutputIsAFailure) {
  TempDir dir;
  std::string out;
  // Standard error goes to the pipe, standard output to the full device.
  auto full = [&](const std::string& args) {
    return RunCommand("(ZARMO_LOG_DIR=" + dir.path() + " " + kCli + " " + args + " >/dev/full </dev/null)", &out);
  };
  EXPECT_EQ(full("--help"), 1);
  EXPECT_EQ(out, "zarmo-cli: cannot write the output: No space left on device\n");
  EXPECT_EQ(full("image-create " + dir.file("i.xtv")), 1);
  EXPECT_NE(out.find("cannot write the output"), std::string::npos) << out;
}

TEST(Cli, ImageCreatePartitionAndDump) {
  TempDir dir;
  std::string image = dir.file("sample.xtv"), out;
  ASSERT_EQ(Cli("image-create " + image, &out, dir.path()), 0) << out;
  ASSERT_EQ(Cli("partition " + image + " 63 312575823 ff --yes", &out, dir.path()), 0) << out;
  ASSERT_EQ(Cli("set-type " + image + " c --yes", &out, dir.path()), 0) << out;
  ASSERT_EQ(Cli("dump " + image + " 0", &out, dir.path()), 0) << out;
  EXPECT_NE(out.find("00000000: 5a 61 72 6d 6f 31 2e 30"), std::string::npos) << out;
  EXPECT_NE(out.find("000001c0: 00 01 0c ff 3f 3f 3f 00 00 00 10 87 a1 12 00 00"), std::string::npos) << out;
  EXPECT_NE(ReadWholeFile(dir.file("Zarmo.log")).find("     R_LBA lba=00000000 len=00000001\n"), std::string::npos);
  EXPECT_EQ(Cli("dump " + dir.file("missing.xtv") + " 0", &out, dir.path()), 1);
  EXPECT_NE(out.find("cannot open"), std::string::npos);
  EXPECT_EQ(Cli("dump " + dir.path() + " 0", &out, dir.path()), 1);
}

// The low-level commands that write: without --yes and without a terminal they take No, and
// image-create keeps an existing file; each refusal leaves every byte as it was.
TEST(Cli, LowLevelWritesNeedConsent) {
  TempDir dir;
  std::string image = dir.file("victim.xtv"), out;
  ASSERT_EQ(Cli("image-create " + image, &out, dir.path()), 0) << out;
  ASSERT_EQ(Cli("partition " + image + " 63 312575823 ff --yes", &out, dir.path()), 0) << out;
  std::vector<uint8_t> tail(4096, 0x5A);
  WriteFileBytes(image, 1 << 20, tail.data(), tail.size());  // the image has grown past its first sector
  const uint64_t before = HashFile(image);
  struct Case {
    std::string args;
    int status;
    const char* text;
  } cases[] = {
      {"image-create " + image, 1, "exists; give --overwrite"},
      {"partition " + image + " 63 1000000 ff", 3, "Nothing was written to"},
      {"set-type " + image + " c", 3, "Nothing was written to"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cli(c.args + " 2>&1", &out, dir.path()), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(HashFile(image), before) << c.args;
  }
  // The question names the disk, its size and what it holds (one partition of the type a copy
  // gives its destination until it ends).
  Cli("set-type " + image + " c 2>&1", &out, dir.path());
  EXPECT_NE(out.find("Change the type of partition 1 to 0c on " + image + " (160 GB)?"), std::string::npos) << out;
  EXPECT_NE(out.find("The disk holds an unfinished Zarmo copy."), std::string::npos) << out;
  EXPECT_NE(out.find("-> No"), std::string::npos) << out;
  ASSERT_EQ(Cli("image-create " + image + " --overwrite", &out, dir.path()), 0) << out;
  EXPECT_EQ(ReadWholeFile(image).size(), 512u);
}

// The answer a box gets in a child whose standard input is /dev/null; what it printed goes to said.
int AskWithoutTerminal(const CMessageBoxDialog& box, const std::string& said = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, STDIN_FILENO);
    dup2(out, STDERR_FILENO);
    CTerminalPrompt prompt;
    _exit(prompt.Show(box).buttonId);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without a terminal a prompt whose Yes writes takes No (or Cancel) even where Yes is its default,
// saying whether --yes would have answered it; other prompts keep their default.
TEST(TerminalPrompt, WithoutATerminalWritesAreRefused) {
  constexpr const char* kYesWould = "(no terminal: only --yes agrees to a write)";
  constexpr const char* kYesWouldNot = "(no terminal: --yes does not answer this question; a person must, on a terminal)";
  const struct {
    PromptId id;
    uint32_t buttons;
    int answer;
    const char* why;  // nullptr: nothing said
  } cases[] = {
      {PromptId::InitialiseDisk, Mb::YesNo, IdNo, kYesWould},
      {PromptId::RepairBootRecord, Mb::YesNo, IdNo, kYesWouldNot},
      {PromptId::StartOverUnfinished, Mb::YesNo, IdNo, kYesWould},
      {PromptId::ChangePartitionTable, Mb::YesNo, IdNo, kYesWould},
      {PromptId::PlatformMismatchWarning, Mb::YesNo, IdNo, kYesWould},
      {PromptId::VolumeInUse, Mb::YesNo, IdNo, kYesWouldNot},
      {PromptId::CopyConfirm, Mb::OkCancel, IdCancel, kYesWould},
      {PromptId::ConvertSourceConfirm, Mb::OkCancel, IdCancel, kYesWould},
      {PromptId::AbortConfirm, Mb::YesNo, IdYes, nullptr},  // not a write: the default stands
  };
  TempDir dir;
  for (const auto& c : cases) {
    CMessageBoxDialog box(c.id, "Question", "Zarmo", c.buttons);  // the first button, Yes or OK, is the default
    EXPECT_EQ(AskWithoutTerminal(box, dir.file("said")), c.answer) << PromptIdName(c.id);
    const std::string said = ReadWholeFile(dir.file("said"));
    if (c.why)
      EXPECT_NE(said.find(c.why), std::string::npos) << PromptIdName(c.id) << "\n" << said;
    else
      EXPECT_EQ(said.find("(no terminal:"), std::string::npos) << PromptIdName(c.id) << "\n" << said;
  }
}

// Shows a box to a child whose standard input and error are a pseudo-terminal; returns the
// child's answer and what it printed.
int AskOnTerminal(const CMessageBoxDialog& box, const std::string& keys, std::string* screen) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  std::string slave = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDERR_FILENO);
    CTerminalPrompt prompt;
    _exit(prompt.Show(box).buttonId);
  }
  std::string text;
  bool sent = keys.empty();
  int status = 0;
  bool reaped = false;
  // Up to a minute by the clock (a bound against a hang); a hung-up master polls ready at once.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!reaped && std::chrono::steady_clock::now() < giveUp) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 100) > 0) {
      char buffer[512];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      else usleep(100000);
    }
    if (!sent && text.find("[") != std::string::npos)
      sent = write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    reaped = waitpid(pid, &status, WNOHANG) == pid;
  }
  close(master);  // hangs up a child that is still waiting
  if (!reaped) waitpid(pid, &status, 0);
  *screen = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalPrompt, KeysEnterAndEscapeOnATerminal) {
  std::string screen;
  CMessageBoxDialog retry("Bad sector", "File System Read Error", Mb::AbortRetryIgnore | Mb::DefButton2);
  EXPECT_EQ(AskOnTerminal(retry, "i", &screen), IdIgnore);
  EXPECT_NE(screen.find("== File System Read Error =="), std::string::npos) << screen;
  EXPECT_NE(screen.find("[A]bort  *[R]etry  [I]gnore"), std::string::npos) << screen;
  EXPECT_EQ(AskOnTerminal(retry, "x\r", &screen), IdRetry) << screen;  // an unknown key is ignored
  EXPECT_EQ(AskOnTerminal(retry, "\x1b" "a", &screen), IdAbort) << screen;  // no cancel button: Escape does nothing
  CMessageBoxDialog okCancel("Go?", "c", Mb::OkCancel);
  EXPECT_EQ(AskOnTerminal(okCancel, "\x1b", &screen), IdCancel) << screen;
}

TEST(TerminalPrompt, CountdownPressesTheDefault) {
  std::string screen;
  CMessageBoxDialog video("Video read error", "Video Cluster Read Error", Mb::YesNo | Mb::NoToAll);
  video.SetTimeout(2, false);
  EXPECT_EQ(AskOnTerminal(video, "", &screen), IdYes);
  EXPECT_NE(screen.find("*[Y]es = 1"), std::string::npos) << screen;
}

TEST(TerminalPrompt, WithoutATerminalTheDefaultIsTaken) {
  // Standard input is not a terminal under ctest: no countdown answers at once.
  if (isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
  CTerminalPrompt prompt;
  CMessageBoxDialog box("Continue?", "c", Mb::YesNo | Mb::DefButton2);
  EXPECT_EQ(prompt.Show(box).buttonId, IdNo);
  prompt.SetPreset([](const CMessageBoxDialog& b) { return b.Caption() == "c" ? IdYes : 0; });
  EXPECT_EQ(prompt.Show(box).buttonId, IdYes);
}

// Long texts break between words at the terminal's width, never inside one.
TEST(TerminalText, WrapsBetweenWords) {
  struct Case {
    std::string text;
    size_t width;
    std::string indent, wrapped;
  } cases[] = {
      {"In order for the box to recognise the disk", 20, "", "In order for the box\nto recognise the\ndisk"},
      {"short", 20, "", "short"},
      {"keeps\n\nits own  line ends", 10, "", "keeps\n\nits own\nline ends"},
      {"  [x] 3) Disk will be used in a box", 16, "        ", "  [x] 3) Disk\n        will be\n        used in\n        a box"},
      {"a supercalifragilistic word", 10, "", "a\nsupercalifragilistic\nword"},
      {"L\xc3\xa9on \xe2\x80\x93 the professional", 8, "", "L\xc3\xa9on \xe2\x80\x93\nthe\nprofessional"},
      {"not wrapped without a width", 0, "", "not wrapped without a width"},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width, c.indent), c.wrapped) << c.text;
}

}  // namespace
