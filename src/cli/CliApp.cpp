// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliApp.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/PlatformSetting.h"
#include "app/RunLog.h"
#include "app/SingleInstance.h"
#include "app/Utilities.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompt.h"
#include "uimodel/MessageBoxDialog.h"

namespace {

const char kExitStatus[] = "Exit status: 0 success, 1 failure, 2 usage error, 3 declined or aborted.";
const char kCommonOptions[] =
    "Every command also takes -p/--platform N, -q/--quiet and --progress MODE (see 'zarmo-cli --help').\n";

const char kDiskHelp[] = "a drive number, a block device path (/dev/sdb) or an .xtv image file";

// A check that a value is a decimal or 0x number up to max; the message names what it must be.
CLI::Validator NumberCheck(unsigned long long max, const std::string& what) {
  return CLI::Validator(
      [max, what](std::string& value) {
        unsigned long long n;
        return ParseNumber(value, max, &n) ? std::string() : value + " is not " + what;
      },
      "");
}

CLI::Validator OneOf(const std::vector<std::string>& values) {
  return CLI::Validator(
      [values](std::string& value) {
        std::string list;
        for (const std::string& v : values) {
          if (v == value) return std::string();
          list += (list.empty() ? "" : ", ") + v;
        }
        return value + " is not one of " + list;
      },
      "");
}

CLI::Validator HexByteCheck() {
  return CLI::Validator(
      [](std::string& value) {
        unsigned long long n;
        return ParseNumber("0x" + value, 0xFF, &n) ? std::string() : value + " is not a hexadecimal byte (00 to ff)";
      },
      "");
}

unsigned long long Number(const std::string& text, bool hex = false) {
  unsigned long long n = 0;
  ParseNumber(hex ? "0x" + text : text, ~0ull, &n);
  return n;
}

// The command the error came in: the deepest subcommand that was reached.
std::string CommandOf(CLI::App& app) {
  std::vector<CLI::App*> subs = app.get_subcommands();
  return subs.empty() ? "" : subs.front()->get_name();
}

int UsageError(const std::string& command, const std::string& reason) {
  fprintf(stderr, "zarmo-cli: %s\n", reason.c_str());
  if (command.empty())
    fprintf(stderr, "Try 'zarmo-cli --help'\n");
  else
    fprintf(stderr, "Try 'zarmo-cli %s --help'\n", command.c_str());
  return ExitStatus::Usage;
}

// CLI11's reasons, in this program's words where they differ.
std::string Reason(const CLI::ParseError& e) {
  std::string what = e.what();
  if (e.get_name() == "ArgumentMismatch") {
    size_t colon = what.find(':');
    if (colon != std::string::npos) return what.substr(0, colon) + " needs a value";
  }
  return what;
}

// Standard output failing (a full disk, a closed pipe) makes the command a failure.
int CheckOutput(int status) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    int error = errno;
    fprintf(stderr, "zarmo-cli: cannot write the output: %s\n", strerror(error ? error : EIO));
    return ExitStatus::Failure;
  }
  return status;
}

}  // namespace

int RunCli(int argc, char** argv) {
  CLI::App app{"Works on the hard disks of XTV-platform satellite video recorders and their .xtv image files:\n"
               "copies, backs up and restores them, lists their recordings and converts their byte order.",
               "zarmo-cli"};
  app.allow_extras();
  app.footer(std::string("DISK is ") + kDiskHelp +
             ". Raw disks need root; image files do not.\n"
             "The run log is written to $ZARMO_LOG_DIR, else $XDG_STATE_HOME/zarmo (~/.local/state/zarmo).\n" +
             kExitStatus);
  app.set_version_flag("-V,--version", GetProgramVersion(), "Show the version and exit");

  GlobalOptions globals;
  std::string progress = "auto";
  app.add_option("-p,--platform", globals.platform,
                 "XTV platform whose planner layouts are tried: 0 UK, 1 Australia IQ2, 2 Brazil, 3 Italy, "
                 "4 Mexico, 5 New Zealand, 6 USA, 7 Australia IQ1. Without it the saved setting or the "
                 "country's is tried first, then every platform. Nothing is saved")
      ->check(NumberCheck(kPlatformCount - 1, "a platform from 0 to 7"))
      ->type_name("N");
  app.add_flag("-q,--quiet", globals.quiet, "Print only errors and the result");
  app.add_option("--progress", progress, "How a job's progress is shown: auto (a line on a terminal), plain, json")
      ->check(OneOf({"auto", "plain", "json"}))
      ->type_name("MODE");

  auto command = [&](const char* name, const char* description) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->fallthrough();
    sub->footer(std::string(kCommonOptions) + kExitStatus);
    return sub;
  };

  // --bad-sectors on every command that reads a disk.
  auto badSectorsOption = [](CLI::App* sub, std::string& value) {
    sub->add_option("--bad-sectors", value,
                    "Answer the failing-sector prompts: retry (ask as usual; without a terminal 3 retries, then "
                    "the job ends), skip (zeros) or abort")
        ->check(OneOf({"retry", "skip", "abort"}))
        ->type_name("ANSWER");
  };

  std::string path, disk, text1, text2, text3;
  CLI::App* imageCreate = command("image-create", "Create an empty .xtv image file");
  bool overwriteImage = false;
  imageCreate->add_option("PATH", path, "the new image file")->required();
  imageCreate->add_flag("--overwrite", overwriteImage, "Replace an existing image file");

  PartitionArgs partitionArgs;
  CLI::App* partition = command("partition", "Write a one-partition table");
  partition->add_option("DISK", partitionArgs.disk, kDiskHelp)->required();
  partition->add_option("START", text1, "first sector")->required()->check(NumberCheck(0xFFFFFFFF, "a sector number"));
  partition->add_option("END", text2, "sector after the partition")
      ->required()
      ->check(NumberCheck(0xFFFFFFFF, "a sector number"));
  partition->add_option("TYPE", text3, "partition type, hexadecimal (default ff)")->check(HexByteCheck());
  partition->add_flag("-y,--yes", partitionArgs.yes, "Write without asking");

  std::string setTypeDisk, setTypeValue;
  CLI::App* setType = command("set-type", "Change the type of partition 1");
  setType->add_option("DISK", setTypeDisk, kDiskHelp)->required();
  bool setTypeYes = false;
  setType->add_option("TYPE", setTypeValue, "partition type, hexadecimal")->required()->check(HexByteCheck());
  setType->add_flag("-y,--yes", setTypeYes, "Write without asking");

  DumpArgs dumpArgs;
  std::string lbaText, countText;
  CLI::App* dump = command("dump", "Show sectors as hexadecimal");
  dump->add_option("DISK", dumpArgs.disk, kDiskHelp)->required();
  dump->add_option("LBA", lbaText, "first sector (decimal or 0x...)")
      ->required()
      ->check(NumberCheck(0xFFFFFFFF, "a sector number"));
  dump->add_option("COUNT", countText, "sectors to show, 1 to 2048 (default 1)")
      ->check(NumberCheck(2048, "a sector count from 1 to 2048"));

  DrivesArgs drivesArgs;
  CLI::App* drives = command("drives", "List the disks: recorder disks (sources), empty disks (destinations)");
  drives->add_flag("-j,--json", drivesArgs.json, "Print JSON");
  drives->add_flag("--repair", drivesArgs.repair, "Offer to prepare a blank disk or repair a damaged boot record");

  DiskArgs infoArgs;
  CLI::App* info = command("info", "Probe DISK without writing and summarise it");
  info->add_option("DISK", infoArgs.disk, kDiskHelp)->required();
  info->add_flag("-j,--json", infoArgs.json, "Print JSON");
  info->add_flag("-v,--verbose", infoArgs.verbose, "Also show the volume layout values");
  badSectorsOption(info, infoArgs.badSectors);

  DiskArgs listArgs;
  CLI::App* list = command("list", "List the recordings of DISK's planner, oldest first");
  list->add_option("DISK", listArgs.disk, kDiskHelp)->required();
  list->add_flag("-j,--json", listArgs.json, "Print JSON");
  badSectorsOption(list, listArgs.badSectors);

  DiskArgs convertArgs;
  CLI::App* convert = command("convert", "Convert DISK's data files to the other byte order");
  convert->add_option("DISK", convertArgs.disk, kDiskHelp)->required();
  convert->add_flag("-y,--yes", convertArgs.yes, "Take the preselected choice and confirm");
  badSectorsOption(convert, convertArgs.badSectors);

  CopyArgs copyArgs;
  std::string sizeText;
  bool convertFlag = false, noConvertFlag = false;
  CLI::App* copy = command("copy",
                           "Copy a recorder disk to an empty disk, back it up to a new image file, or restore an image");
  copy->add_option("SOURCE", copyArgs.source, "a recorder disk or .xtv image")->required();
  copy->add_option("DEST", copyArgs.destination, "an unpartitioned disk, or a new .xtv image file")->required();
  copy->add_option("-s,--size", sizeText, "Destination partition size in decimal GB (a disk; default the whole disk)")
      ->check(NumberCheck(0xFFFFFFFF, "a whole number of GB"))
      ->type_name("GB");
  copy->add_option("--omit", copyArgs.omit, "Leave out the recording in directory DIR (repeatable)")
      ->type_name("DIR")
      ->allow_extra_args(false);
  copy->add_option("--only", copyArgs.only, "Copy only the recordings named (repeatable)")
      ->type_name("DIR")
      ->allow_extra_args(false);
  CLI::Option* convertOption =
      copy->add_flag("--convert", convertFlag, "Convert the new disk's data files at the end (copy and restore)");
  CLI::Option* noConvertOption = copy->add_flag("--no-convert", noConvertFlag, "Do not offer the conversion");
  convertOption->excludes(noConvertOption);
  copy->add_flag("-y,--yes", copyArgs.yes,
                 "Answer Yes/OK to the warnings, the confirmation and preparing a blank disk");
  copy->add_flag("--overwrite", copyArgs.overwrite, "Replace an existing DEST image file");
  copy->add_flag("--verify", copyArgs.verify,
                 "Read the destination back after the copy and compare every file and recording with the source "
                 "(hashed while copying); a difference fails the copy");
  badSectorsOption(copy, copyArgs.badSectors);
  copy->footer(std::string("SOURCE is only ever read. Nothing is written to DEST before the copy is confirmed; a disk "
                           "that holds\nanother system's data (a file system, an encrypted volume, an LVM or RAID "
                           "member) is never used.\nCtrl+C asks whether to abort; a second Ctrl+C aborts.\n") +
               kCommonOptions + kExitStatus);

  VerifyArgs verifyArgs;
  CLI::App* verify = command("verify", "Compare two disks or images file by file and recording by recording");
  verify->add_option("SOURCE", verifyArgs.source, "a recorder disk or .xtv image")->required();
  verify->add_option("COPY", verifyArgs.copy, "its backup, restore or copy")->required();
  badSectorsOption(verify, verifyArgs.badSectors);
  verify->footer(std::string("Compares the files and recordings both hold by a fast hash (XXH3) of each cluster and "
                             "names every\nfile and recording that differs. Extent files and ROOT_DIR.CP0 record "
                             "cluster positions, which a\ncopy changes, and are not compared. Both are opened for "
                             "reading only. Exit status 0 equal, 1 different.\n") +
                 kCommonOptions + kExitStatus);

  ExtractArgs extractArgs;
  CLI::App* extract = command("extract", "Write recordings' video streams out as .ts files, without restoring");
  extract->add_option("DISK", extractArgs.disk, kDiskHelp)->required();
  extract->add_option("DIR", extractArgs.dirs, "directories of the recordings (as list shows them)");
  extract->add_flag("--all", extractArgs.all, "Every recording the planner lists");
  extract->add_option("--to", extractArgs.folder, "The folder the .ts files go to (it must exist)")
      ->required()
      ->type_name("FOLDER");
  badSectorsOption(extract, extractArgs.badSectors);
  extract->footer(std::string("Files are named \"YYYY-MM-DD HHMM Channel - Title.ts\"; only each stream's own "
                              "clusters are read.\nAn extracted stream plays on a computer only when the channel "
                              "was free-to-air; a recording of a\npay channel is scrambled, and its file is a "
                              "faithful copy of what the box stored.\n") +
                  kCommonOptions + kExitStatus);

  UpdateArgs updateArgs;
  CLI::App* checkUpdate = command("check-update", "Look for a newer release, verify it and hand it to the installer");
  checkUpdate->add_flag("-y,--yes", updateArgs.yes, "Install a newer release without asking");
  checkUpdate->add_option("--server", updateArgs.server,
                          "Update server for this run instead of the \"Server\" setting (https:// unless it says "
                          "http://); nothing is saved")
      ->type_name("ADDRESS");

  std::string helpTopic;
  CLI::App* help = command("help", "Show the help of a command");
  help->add_option("COMMAND", helpTopic, "the command");

  // "help COMMAND" is "COMMAND --help"; CLI11 would take COMMAND for a second command.
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "help" && words.size() >= 2) {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) known = known || sub->get_name() == words[1];
    if (!known) return UsageError("help", "unknown command '" + words[1] + "'");
    words = {words[1], "--help"};
  }
  try {
    std::reverse(words.begin(), words.end());
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    std::string name = CommandOf(app);
    printf("%s", name.empty() ? app.help().c_str() : app.get_subcommand(name)->help("zarmo-cli").c_str());
    return CheckOutput(ExitStatus::Success);
  } catch (const CLI::CallForVersion& e) {
    printf("%s\n", e.what());
    return CheckOutput(ExitStatus::Success);
  } catch (const CLI::ParseError& e) {
    return UsageError(CommandOf(app), Reason(e));
  }

  const std::string name = CommandOf(app);
  std::vector<std::string> extra = app.remaining();
  if (!extra.empty()) {
    const std::string& first = extra.front();
    if (name.empty() && first[0] != '-') return UsageError("", "unknown command '" + first + "'");
    return UsageError(name, first[0] == '-' && first.size() > 1 ? "unknown option " + first
                                                                 : "unexpected argument '" + first + "'");
  }
  if (name.empty()) return UsageError("", "a command is needed");
  if (name == "help") {
    printf("%s", app.help().c_str());
    return CheckOutput(ExitStatus::Success);
  }

  globals.progress = progress == "plain" ? ProgressMode::Plain : progress == "json" ? ProgressMode::Json
                                                                                     : ProgressMode::Auto;
  if (globals.quiet) globals.progress = ProgressMode::Quiet;
  SetGlobals(globals);

  // Checks that need more than one value.
  if (name == "partition") {
    partitionArgs.start = Number(text1);
    partitionArgs.end = Number(text2);
    if (!text3.empty()) partitionArgs.type = Number(text3, true);
    if (partitionArgs.end <= partitionArgs.start) return UsageError(name, "END must be greater than START");
  } else if (name == "dump") {
    dumpArgs.lba = Number(lbaText);
    if (!countText.empty()) dumpArgs.count = Number(countText);
    if (dumpArgs.count == 0) return UsageError(name, "COUNT: 0 is not a sector count from 1 to 2048");
  } else if (name == "copy") {
    if (!sizeText.empty()) copyArgs.sizeGb = static_cast<long long>(Number(sizeText));
    copyArgs.convert = convertFlag ? 1 : noConvertFlag ? 0 : -1;
  } else if (name == "extract") {
    if (extractArgs.all == !extractArgs.dirs.empty()) return UsageError(name, "name recordings by DIR or give --all");
  }

  // The commands that write take the program's single-instance lock before the run log, so that two
  // jobs never share a disk or rotate each other's log; the listing commands do not.
  static const std::vector<std::string> jobs = {"copy", "convert", "partition", "set-type", "image-create"};
  if (std::find(jobs.begin(), jobs.end(), name) != jobs.end() && !AcquireSingleInstance()) {
    fprintf(stderr, "zarmo-cli: another Zarmo job is running; try again when it has finished\n");
    return ExitStatus::Failure;
  }
  OpenRunLog();
  CTerminalPrompt prompt;
  SetMessageBoxUi(&prompt);
  // copy and extract set their own answers to the failing-sector prompts from the option.
  if (name == "info") ApplyBadSectorsOption(infoArgs.badSectors, true);
  else if (name == "list") ApplyBadSectorsOption(listArgs.badSectors, true);
  else if (name == "convert") ApplyBadSectorsOption(convertArgs.badSectors, true);
  else if (name == "verify") ApplyBadSectorsOption(verifyArgs.badSectors, true);
  else if (name == "copy") ApplyBadSectorsOption(copyArgs.badSectors, false);
  else if (name == "extract") ApplyBadSectorsOption(extractArgs.badSectors, false);
  int status = ExitStatus::Failure;
  if (name == "image-create") status = CmdImageCreate(path, overwriteImage);
  else if (name == "partition") status = CmdPartition(partitionArgs);
  else if (name == "set-type") status = CmdSetType(setTypeDisk, Number(setTypeValue, true), setTypeYes);
  else if (name == "dump") status = CmdDump(dumpArgs);
  else if (name == "drives") status = CmdDrives(drivesArgs);
  else if (name == "info") status = CmdInfo(infoArgs);
  else if (name == "list") status = CmdList(listArgs);
  else if (name == "convert") status = CmdConvert(convertArgs);
  else if (name == "copy") status = CmdCopy(copyArgs);
  else if (name == "check-update") status = CmdCheckUpdate(updateArgs);
  else if (name == "verify") status = CmdVerify(verifyArgs);
  else if (name == "extract") status = CmdExtract(extractArgs);
  SetMessageBoxUi(nullptr);
  status = CheckOutput(status);
  if (status == ExitStatus::Failure) {
    std::string log = LastRotatedRunLog();
    if (log.empty()) log = RunLogPath();
    if (!log.empty()) fprintf(stderr, "The run log is %s\n", log.c_str());
  }
  CloseRunLog();
  return status;
}
