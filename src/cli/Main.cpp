#include "app/RunLog.h"
#include "app/SingleInstance.h"
#include "app/Utilities.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompt.h"
#include "widgets/MessageBox.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

int CmdCheckUpdate(const Args& args);

void PrintUsage(FILE* out) {
  fprintf(out,
          "Usage: zarmo-cli COMMAND [ARGS]\n"
          "Work on the hard disks of XTV-platform video recorders and their .xtv image files.\n\n"
          "DISK is a drive number, a block device path (/dev/sdb) or an image file.\n\n"
          "Commands:\n"
          "  image-create PATH [--overwrite]   create an empty .xtv image file\n"
          "  partition DISK START END [TYPE] [--yes]\n"
          "                                    write a one-partition table (TYPE hex, default ff)\n"
          "  set-type DISK TYPE [--yes]        change the type of partition 1 (hex)\n"
          "  dump DISK LBA [COUNT]             show sectors as hex (LBA and COUNT decimal or 0x...)\n"
          "  drives [--json] [--repair]        list the disks that can be a source or a destination\n"
          "  info DISK [--json] [--platform N] probe DISK and show its XTVFS volume layout\n"
          "  list DISK [--json] [--platform N] show the recordings of DISK's planner, oldest first\n"
          "  convert DISK [--yes] [--platform N]\n"
          "                                    convert DISK's data files to the other byte order\n"
          "  copy SOURCE DEST [OPTIONS]        copy, back up or restore a recorder disk (copy --help)\n"
          "  check-update [--yes]              look for a newer release, verify and install it\n\n"
          "Options:\n"
          "  --help       show this text (or a command's help: COMMAND --help)\n"
          "  --version    show the program version\n"
          "  --platform N the XTV platform (0..7) whose planner layouts are tried; default the saved setting,\n"
          "               else the country's (0 UK, 1 Australia IQ2, 2 Brazil, 3 Italy, 4 Mexico, 5 New Zealand,\n"
          "               6 USA, 7 Australia IQ1); nothing is saved\n"
          "  --bad-sectors X  failing sectors on commands that read a disk: retry (ask; without a terminal\n"
          "               3 retries, then the job ends), skip (zeros) or abort\n\n"
          "The run log Zarmo.log is written next to the program, or to $ZARMO_LOG_DIR when set.\n"
          "Raw disks need root.\n");
}

int main(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintUsage(stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (args[0] == "--version") {
    printf("zarmo-cli %s\n", GetProgramVersion().c_str());
    return 0;
  }
  static const std::map<std::string, int (*)(const Args&)> commands = {
      {"image-create", CmdImageCreate}, {"partition", CmdPartition}, {"set-type", CmdSetType}, {"dump", CmdDump},
      {"drives", CmdDrives},           {"info", CmdInfo},           {"list", CmdList},
      {"convert", CmdConvert}, {"copy", CmdCopy}, {"check-update", CmdCheckUpdate}};
  auto command = commands.find(args[0]);
  if (command == commands.end()) {
    fprintf(stderr, "zarmo-cli: unknown command '%s'\n", args[0].c_str());
    PrintUsage(stderr);
    return 2;
  }
  // The commands that write take the program's single-instance lock before the run log, so that two
  // jobs never share a disk or rotate each other's log; the listing commands do not.
  static const std::set<std::string> jobs = {"copy", "convert", "partition", "set-type", "image-create"};
  bool help = false;
  for (const std::string& a : args) help = help || a == "--help" || a == "-h";
  if (jobs.count(args[0]) && !help && !AcquireSingleInstance()) {
    fprintf(stderr, "zarmo-cli: another Zarmo job is running; try again when it has finished\n");
    return 1;
  }
  OpenRunLog();
  CTerminalPrompt prompt;
  SetMessageBoxUi(&prompt);
  Args commandArgs(args.begin() + 1, args.end());
  int status = TakeBadSectorsOption(args[0], commandArgs) ? command->second(commandArgs) : 2;
  SetMessageBoxUi(nullptr);
  CloseRunLog();
  return status;
}
