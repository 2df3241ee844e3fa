// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliApp.h"

#include <CLI/CLI.hpp>

#include <csignal>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "app/Language.h"
#include "app/PlatformSetting.h"
#include "app/RunLog.h"
#include "app/Utilities.h"
#include "disk/PartialImage.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompt.h"
#include "uimodel/MessageBoxDialog.h"

namespace {

void OnEndingSignal(int sig) {
  RemoveOwnPartialImageNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The help's shared texts, translated where they are used.
const char kExitStatus[] = N_("Exit status: 0 success, 1 failure, 2 usage error, 3 declined or aborted.");
const char kCommonOptions[] =
    N_("Every command also takes -p/--platform N, -q/--quiet and --progress MODE (see 'zarmo-cli --help').\n");

// TRANSLATORS: the words in capitals (DISK, SOURCE, DEST, COMMAND) are the command line's own names: keep them.
const char kDiskHelp[] =
    N_("a drive number from 'zarmo-cli drives', a block device path (/dev/sdb) or an .xtv image file");

// The two groups of commands in the help: what people use, and the tools for repairs.
const char kEverydayGroup[] = N_("Commands");
const char kLowLevelGroup[] = N_("Low-level commands (for repairs)");

// A check that a value is a decimal or 0x number up to max; the message names what it must be.
CLI::Validator NumberCheck(unsigned long long max, const std::string& what) {
  return CLI::Validator(
      [max, what](std::string& value) {
        unsigned long long n;
        // TRANSLATORS: a value given on the command line, and what it must be ("a sector number").
        return ParseNumber(value, max, &n) ? std::string() : Format(Tr("%s is not %s"), value.c_str(), what.c_str());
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
        // TRANSLATORS: a value given on the command line, and the words it may be (kept in English).
        return Format(Tr("%s is not one of %s"), value.c_str(), list.c_str());
      },
      "");
}

CLI::Validator HexByteCheck() {
  return CLI::Validator(
      [](std::string& value) {
        unsigned long long n;
        return ParseNumber("0x" + value, 0xFF, &n) ? std::string()
                                                   : Format(Tr("%s is not a hexadecimal byte (00 to ff)"), value.c_str());
      },
      "");
}

// Converts text that a validator has already accepted, which is why ParseNumber's result is not
// looked at. Callers test optional values for empty text first, so that an omitted value keeps its
// default.
unsigned long long Number(const std::string& text, bool hex = false) {
  unsigned long long n = 0;
  ParseNumber(hex ? "0x" + text : text, ~0ull, &n);
  return n;
}

// The command the error came in: the deepest subcommand that was reached.
std::string CommandOf(CLI::App& app) {
  // Called without a filter, get_subcommands gives the commands met during parsing, not all that
  // are defined. It is empty when the error came before a command name, and UsageError then points
  // to the general help.
  std::vector<CLI::App*> subs = app.get_subcommands();
  return subs.empty() ? "" : subs.front()->get_name();
}

int UsageError(const std::string& command, const std::string& reason) {
  fprintf(stderr, "zarmo-cli: %s\n", reason.c_str());
  if (command.empty())
    fprintf(stderr, "%s\n", Tr("Try 'zarmo-cli --help'"));
  else
    // TRANSLATORS: %s is the command's name (copy, list), which stays as it is.
    fprintf(stderr, Tr("Try 'zarmo-cli %s --help'\n"), command.c_str());
  return ExitStatus::Usage;
}

// What precedes suffix at the end of text; false when text does not end so.
bool EndsWith(const std::string& text, const std::string& suffix, std::string* before) {
  if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  *before = text.substr(0, text.size() - suffix.size());
  return true;
}

// CLI11's reasons, in this program's words where they differ and in the user's language.
std::string Reason(const CLI::ParseError& e) {
  std::string what = e.what(), name;
  if (e.get_name() == "ArgumentMismatch") {
    size_t colon = what.find(':');
    // TRANSLATORS: %s is an option or an argument of the command line (--size, DISK).
    if (colon != std::string::npos) return Format(Tr("%s needs a value"), what.substr(0, colon).c_str());
  }
  // TRANSLATORS: %s is an argument of the command line (DISK, SOURCE).
  if (e.get_name() == "RequiredError" && EndsWith(what, " is required", &name)) return Format(Tr("%s is required"), name.c_str());
  if (e.get_name() == "ExcludesError") {
    const size_t at = what.find(" excludes ");
    // TRANSLATORS: two options of the command line (--convert, --no-convert) that cannot be given together.
    if (at != std::string::npos)
      return Format(Tr("%s excludes %s"), what.substr(0, at).c_str(), what.substr(at + 10).c_str());
  }
  if (e.get_name() == "ExtrasError") {
    const size_t colon = what.find(": ");
    // TRANSLATORS: %s lists the arguments of the command line that no command takes.
    if (colon != std::string::npos) return Format(Tr("unexpected arguments: %s"), what.substr(colon + 2).c_str());
  }
  return what;
}

// Standard output failing (a full disk, a closed pipe) makes the command a failure.
int CheckOutput(int status) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    int error = errno;
    // TRANSLATORS: %s is the system's reason (No space left on device).
    fprintf(stderr, Tr("zarmo-cli: cannot write the output: %s\n"), strerror(error ? error : EIO));
    return ExitStatus::Failure;
  }
  return status;
}

// --bad-sectors on every command that reads a disk.
void AddBadSectorsOption(CLI::App* sub, std::string& value) {
  // TRANSLATORS: retry, skip and abort are the values the option takes: keep them in English.
  sub->add_option("--bad-sectors", value,
                  Tr("Answer the failing-sector prompts: retry (ask as usual; without a terminal 3 retries, then "
                     "the job ends), skip (zeros) or abort"))
      ->check(OneOf({"retry", "skip", "abort"}))
      ->type_name("ANSWER");
}

// One subcommand: its checks of values that depend on each other (a usage error when they fail,
// before anything is opened) and its run, which returns the exit status.
struct Command {
  std::function<std::string()> check;
  std::function<int()> run;
  const std::string* badSectors = nullptr;    // its --bad-sectors value: the answers of its jobs
  const bool* json = nullptr;                 // its --json flag
};

class CCommandLine {
 public:
  CCommandLine();
  int Run(int argc, char** argv);

 private:
  CLI::App* Add(const char* name, const std::string& description, const char* group = kEverydayGroup);
  // Makes command the subcommand's callback, which CLI11 calls once the whole line is parsed.
  void Bind(CLI::App* sub, Command command);
  int Dispatch(CLI::App* sub, const Command& command);

  void AddDrives();
  void AddInfo();
  void AddList();
  void AddCopy();
  void AddVerify();
  void AddExtract();
  void AddConvert();
  void AddCheckUpdate();
  void AddHelp();
  void AddImageCreate();
  void AddPartition();
  void AddSetType();
  void AddDump();

  CLI::App m_app{Tr("Works on the hard disks of XTV-platform satellite video recorders and their .xtv image files:\n"
                    "copies, backs up and restores them, lists their recordings and converts their byte order."),
                 "zarmo-cli"};
  GlobalOptions m_globals;
  std::string m_progress = "auto";
  int m_status = -1;  // set by the callback of the command that ran
};

CCommandLine::CCommandLine() {
  m_app.allow_extras();
  // CLI11's own words in the help, and its help option, in the user's language.
  auto formatter = m_app.get_formatter();
  // TRANSLATORS: the start of the help's usage line, "Usage: zarmo-cli [OPTIONS] SUBCOMMAND".
  formatter->label("Usage", Tr("Usage"));
  // TRANSLATORS: a placeholder of the usage line, in capitals.
  formatter->label("OPTIONS", Tr("OPTIONS"));
  // TRANSLATORS: a placeholder of the usage line, in capitals.
  formatter->label("SUBCOMMAND", Tr("SUBCOMMAND"));
  // TRANSLATORS: the heading of the help's list of arguments (DISK, SOURCE).
  formatter->label("Positionals", Tr("Arguments"));
  // TRANSLATORS: after an argument in the help: it must be given.
  formatter->label("REQUIRED", Tr("REQUIRED"));
  // TRANSLATORS: after an option in the help: the options it cannot be given with follow.
  formatter->label("Excludes", Tr("Excludes"));
  // TRANSLATORS: the heading of the help's list of options.
  m_app.option_defaults()->group(Tr("Options"));
  m_app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
  m_app.footer(Format(Tr("DISK is %s. A disk is opened through the disk service (UDisks2), which asks for your "
                         "password once; as root directly. Image files need no permission.\n"
                         "The run log is written to $ZARMO_LOG_DIR, else $XDG_STATE_HOME/zarmo (~/.local/state/zarmo).\n"),
                      Tr(kDiskHelp)) +
               Tr(kExitStatus));
  m_app.set_version_flag("-V,--version", "zarmo-cli " + GetProgramVersion(), Tr("Show the version and exit"));
  m_app.add_option("-p,--platform", m_globals.platform,
                   Tr("XTV platform whose planner layouts are tried: 0 UK, 1 Australia IQ2, 2 Brazil, 3 Italy, "
                      "4 Mexico, 5 New Zealand, 6 USA, 7 Australia IQ1. Without it the saved setting or the "
                      "country's is tried first, then every platform. Nothing is saved"))
      ->check(NumberCheck(kPlatformCount - 1, Tr("a platform from 0 to 7")))
      ->type_name("N");
  m_app.add_flag("-q,--quiet", m_globals.quiet, Tr("Print only errors and the result"));
  m_app.add_option("--progress", m_progress, Tr("How a job's progress is shown: auto (a line on a terminal), plain, json"))
      ->check(OneOf({"auto", "plain", "json"}))
      ->type_name("MODE");
  // The help lists the commands in this order: the everyday ones first.
  AddDrives();
  AddInfo();
  AddList();
  AddCopy();
  AddVerify();
  AddExtract();
  AddConvert();
  AddCheckUpdate();
  AddHelp();
  AddImageCreate();
  AddPartition();
  AddSetType();
  AddDump();
  // An argument's name says what it is ("SOURCE  a recorder disk..."): CLI11's English type word
  // after it ("SOURCE TEXT REQUIRED") would only stand untranslated in every language.
  for (CLI::App* sub : m_app.get_subcommands([](const CLI::App*) { return true; }))
    for (CLI::Option* option : sub->get_options())
      if (option->get_positional() && option->get_type_name() == "TEXT") option->type_name("");
}

CLI::App* CCommandLine::Add(const char* name, const std::string& description, const char* group) {
  CLI::App* sub = m_app.add_subcommand(name, description);
  sub->group(Tr(group));
  // Its help option is made before it takes the options' translated group: it joins them.
  if (CLI::Option* help = sub->get_help_ptr()) help->group(Tr("Options"));
  sub->fallthrough();
  sub->footer(std::string(Tr(kCommonOptions)) + Tr(kExitStatus));
  return sub;
}

void CCommandLine::Bind(CLI::App* sub, Command command) {
  sub->callback([this, sub, command = std::move(command)] { m_status = Dispatch(sub, command); });
}

int CCommandLine::Dispatch(CLI::App* sub, const Command& command) {
  const std::string name = sub->get_name();
  std::vector<std::string> extra = m_app.remaining();
  if (!extra.empty()) {
    const std::string& first = extra.front();
    return UsageError(name, first[0] == '-' && first.size() > 1 ? Format(Tr("unknown option %s"), first.c_str())
                                                                 : Format(Tr("unexpected argument '%s'"), first.c_str()));
  }
  if (command.check) {
    std::string reason = command.check();
    if (!reason.empty()) return UsageError(name, reason);
  }
  // Output for scripts is in the one language they read, whatever the user's: with --json or
  // --progress json every text of the command is English.
  if (m_progress == "json" || (command.json && *command.json)) UseEnglishTexts();
  m_globals.progress = m_progress == "plain" ? ProgressMode::Plain
                       : m_progress == "json" ? ProgressMode::Json
                                              : ProgressMode::Auto;
  if (m_globals.quiet) m_globals.progress = ProgressMode::Quiet;
  SetGlobals(m_globals);

  // Jobs on different disks run side by side: each holds its own disks (a job that cannot is refused,
  // naming the holder) and writes a log of its own.
  OpenRunLog();
  // Ended by a signal outside a job (at a question, say), the copy's partial image goes with the process;
  // during a job the job runner stops the job, which removes it.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, OnEndingSignal);
  CTerminalPrompt prompt;
  SetRunPrompt(&prompt);
  ClearJobPolicy();
  if (command.badSectors) ApplyBadSectorsOption(*command.badSectors);
  int status = command.run();
  SetRunPrompt(nullptr);
  status = CheckOutput(status);
  if (status == ExitStatus::Failure) {
    std::string log = LastRotatedRunLog();
    if (log.empty()) log = RunLogPath();
    if (!log.empty()) fprintf(stderr, Tr("The run log is %s\n"), log.c_str());
  }
  CloseRunLog();
  return status;
}

void CCommandLine::AddDrives() {
  auto args = std::make_shared<DrivesArgs>();
  CLI::App* sub = Add("drives", Tr("List the disks, numbered: recorder disks (sources), empty disks (destinations)"));
  sub->add_flag("-j,--json", args->json, Tr("Print JSON"));
  sub->add_flag("--repair", args->repair, Tr("Offer to prepare a blank disk or repair a damaged boot record"));
  Bind(sub, {nullptr, [args] { return CmdDrives(*args); }, nullptr, &args->json});
}

void CCommandLine::AddInfo() {
  auto args = std::make_shared<DiskArgs>();
  CLI::App* sub = Add("info", Tr("Probe DISK without writing and summarise it"));
  sub->add_option("DISK", args->disk, Tr(kDiskHelp))->required();
  sub->add_flag("-j,--json", args->json, Tr("Print JSON"));
  sub->add_flag("-v,--verbose", args->verbose, Tr("Also show the volume layout values"));
  AddBadSectorsOption(sub, args->badSectors);
  Bind(sub, {nullptr, [args] { return CmdInfo(*args); }, &args->badSectors, &args->json});
}

void CCommandLine::AddList() {
  auto args = std::make_shared<DiskArgs>();
  CLI::App* sub = Add("list", Tr("List the recordings of DISK's planner, oldest first"));
  sub->add_option("DISK", args->disk, Tr(kDiskHelp))->required();
  sub->add_flag("-j,--json", args->json, Tr("Print JSON"));
  AddBadSectorsOption(sub, args->badSectors);
  Bind(sub, {nullptr, [args] { return CmdList(*args); }, &args->badSectors, &args->json});
}

void CCommandLine::AddCopy() {
  struct State {
    CopyArgs args;
    std::string size;
    bool convert = false, noConvert = false;
  };
  auto state = std::make_shared<State>();
  CopyArgs& args = state->args;
  CLI::App* sub = Add("copy", Tr("Copy a recorder disk to an empty disk, back it up to a new image file, or restore an image"));
  sub->add_option("SOURCE", args.source, Tr("a recorder disk or .xtv image"))->required();
  sub->add_option("DEST", args.destination, Tr("an unpartitioned disk, or a new .xtv image file"))->required();
  sub->add_option("-s,--size", state->size,
                  Tr("Destination partition size in decimal GB (a disk; default the whole disk). An image's size is "
                     "what the recordings kept need"))
      ->check(NumberCheck(0xFFFFFFFF, Tr("a whole number of GB (decimal: 1 GB is 1,000,000,000 bytes)")))
      ->type_name("GB");
  sub->add_option("--omit", args.omit, Tr("Leave out the recording in directory DIR (repeatable)"))
      ->type_name("DIR")
      ->allow_extra_args(false);
  sub->add_option("--only", args.only, Tr("Copy only the recordings named (repeatable)"))
      ->type_name("DIR")
      ->allow_extra_args(false);
  CLI::Option* convert =
      sub->add_flag("--convert", state->convert, Tr("Convert the new disk's data files at the end (copy and restore)"));
  CLI::Option* noConvert = sub->add_flag("--no-convert", state->noConvert, Tr("Do not offer the conversion"));
  convert->excludes(noConvert);
  sub->add_flag("-y,--yes", args.yes, Tr("Answer Yes/OK to the warnings, the confirmation and preparing a blank disk"));
  sub->add_flag("--overwrite", args.overwrite, Tr("Replace an existing DEST image file"));
  sub->add_flag("--restart", args.restart,
                Tr("Start an unfinished copy to DEST over from the beginning instead of resuming it"));
  sub->add_flag("--verify", args.verify,
                Tr("Read the destination back after the copy and compare every file and recording with the source "
                   "(hashed while copying); a difference fails the copy"));
  AddBadSectorsOption(sub, args.badSectors);
  sub->footer(std::string(Tr("SOURCE is only ever read. Nothing is written to DEST before the copy is confirmed; a "
                             "disk that holds\nanother system's data (a file system, an encrypted volume, an LVM or "
                             "RAID member) is never used.\nCtrl+C asks whether to abort; a second Ctrl+C aborts. A "
                             "copy that stops keeps what it wrote: the same copy\nrun again offers to resume it "
                             "(--yes resumes, --restart starts over).\n")) +
              Tr(kCommonOptions) + Tr(kExitStatus));
  Command command;
  command.check = [state] {
    if (!state->size.empty()) state->args.sizeGb = static_cast<long long>(Number(state->size));
    state->args.convert = state->convert ? 1 : state->noConvert ? 0 : -1;
    return std::string();
  };
  command.run = [state] { return CmdCopy(state->args); };
  command.badSectors = &args.badSectors;
  Bind(sub, command);
}

void CCommandLine::AddVerify() {
  auto args = std::make_shared<VerifyArgs>();
  CLI::App* sub = Add("verify", Tr("Compare two disks or images file by file and recording by recording"));
  sub->add_option("SOURCE", args->source, Tr("a recorder disk or .xtv image"))->required();
  sub->add_option("COPY", args->copy, Tr("its backup, restore or copy"))->required();
  AddBadSectorsOption(sub, args->badSectors);
  sub->footer(std::string(Tr("Compares the files and recordings both hold by a fast hash (XXH3) of each cluster "
                             "and names every\nfile and recording that differs. Extent files and ROOT_DIR.CP0 record "
                             "cluster positions, which a\ncopy changes, and are not compared. Both are opened for "
                             "reading only. Exit status 0 equal, 1 different.\n")) +
              Tr(kCommonOptions) + Tr(kExitStatus));
  Bind(sub, {nullptr, [args] { return CmdVerify(*args); }, &args->badSectors});
}

void CCommandLine::AddExtract() {
  auto args = std::make_shared<ExtractArgs>();
  CLI::App* sub = Add("extract", Tr("Write recordings' video streams out as .ts files, without restoring"));
  sub->add_option("DISK", args->disk, Tr(kDiskHelp))->required();
  sub->add_option("DIR", args->dirs, Tr("directories of the recordings (as list shows them)"));
  sub->add_flag("--all", args->all, Tr("Every recording the planner lists"));
  sub->add_option("--to", args->folder, Tr("The folder the .ts files go to (it must exist)"))
      ->required()
      ->type_name("FOLDER");
  AddBadSectorsOption(sub, args->badSectors);
  // TRANSLATORS: the file name pattern is the program's own: keep it as it is.
  sub->footer(std::string(Tr("Files are named \"YYYY-MM-DD HHMM Channel - Title.ts\"; only each stream's own "
                             "clusters are read.\nAn extracted stream plays on a computer only when the channel "
                             "was free-to-air; a recording of a\npay channel is scrambled, and its file is a "
                             "faithful copy of what the box stored.\n")) +
              Tr(kCommonOptions) + Tr(kExitStatus));
  Command command;
  command.check = [args] {
    return args->all == !args->dirs.empty() ? std::string(Tr("name recordings by DIR or give --all")) : std::string();
  };
  command.run = [args] { return CmdExtract(*args); };
  command.badSectors = &args->badSectors;
  Bind(sub, command);
}

void CCommandLine::AddConvert() {
  auto args = std::make_shared<DiskArgs>();
  CLI::App* sub = Add("convert", Tr("Convert DISK's data files to the other byte order"));
  sub->add_option("DISK", args->disk, Tr(kDiskHelp))->required();
  sub->add_flag("-y,--yes", args->yes, Tr("Take the preselected choice and confirm"));
  AddBadSectorsOption(sub, args->badSectors);
  Bind(sub, {nullptr, [args] { return CmdConvert(*args); }, &args->badSectors});
}

void CCommandLine::AddCheckUpdate() {
  auto args = std::make_shared<UpdateArgs>();
  CLI::App* sub = Add("check-update", Tr("Look for a newer release, verify it and hand it to the installer"));
  sub->add_flag("-y,--yes", args->yes, Tr("Install a newer release without asking"));
  sub->add_option("--server", args->server,
                  Tr("Update server for this run instead of the \"Server\" setting (https:// unless it says "
                     "http://); nothing is saved"))
      ->type_name("ADDRESS");
  Bind(sub, {nullptr, [args] { return CmdCheckUpdate(*args); }});
}

void CCommandLine::AddHelp() {
  auto topic = std::make_shared<std::string>();
  CLI::App* sub = Add("help", Tr("Show the help of a command"));
  sub->add_option("COMMAND", *topic, Tr("the command"));
  // "help COMMAND" is turned into "COMMAND --help" before parsing: this runs for "help" alone.
  sub->callback([this, sub] {
    std::vector<std::string> extra = m_app.remaining();
    if (!extra.empty()) {
      m_status = UsageError("help", Format(Tr("unexpected argument '%s'"), extra.front().c_str()));
      return;
    }
    printf("%s", m_app.help().c_str());
    m_status = CheckOutput(ExitStatus::Success);
  });
}

void CCommandLine::AddImageCreate() {
  struct State {
    std::string path;
    bool overwrite = false;
  };
  auto state = std::make_shared<State>();
  CLI::App* sub = Add("image-create", Tr("Create an empty .xtv image file"), kLowLevelGroup);
  sub->add_option("PATH", state->path, Tr("the new image file"))->required();
  sub->add_flag("--overwrite", state->overwrite, Tr("Replace an existing image file"));
  Bind(sub, {nullptr, [state] { return CmdImageCreate(state->path, state->overwrite); }});
}

void CCommandLine::AddPartition() {
  struct State {
    PartitionArgs args;
    std::string start, end, type;
  };
  auto state = std::make_shared<State>();
  CLI::App* sub = Add("partition", Tr("Write a one-partition table"), kLowLevelGroup);
  sub->add_option("DISK", state->args.disk, Tr(kDiskHelp))->required();
  sub->add_option("START", state->start, Tr("first sector"))->required()->check(NumberCheck(0xFFFFFFFF, Tr("a sector number")));
  sub->add_option("END", state->end, Tr("sector after the partition"))
      ->required()
      ->check(NumberCheck(0xFFFFFFFF, Tr("a sector number")));
  sub->add_option("TYPE", state->type, Tr("partition type, hexadecimal (default ff)"))->check(HexByteCheck());
  sub->add_flag("-y,--yes", state->args.yes, Tr("Write without asking"));
  Command command;
  command.check = [state] {
    state->args.start = Number(state->start);
    state->args.end = Number(state->end);
    if (!state->type.empty()) state->args.type = Number(state->type, true);
    return state->args.end <= state->args.start ? std::string(Tr("END must be greater than START")) : std::string();
  };
  command.run = [state] { return CmdPartition(state->args); };
  Bind(sub, command);
}

void CCommandLine::AddSetType() {
  struct State {
    std::string disk, type;
    bool yes = false;
  };
  auto state = std::make_shared<State>();
  CLI::App* sub = Add("set-type", Tr("Change the type of partition 1"), kLowLevelGroup);
  sub->add_option("DISK", state->disk, Tr(kDiskHelp))->required();
  sub->add_option("TYPE", state->type, Tr("partition type, hexadecimal"))->required()->check(HexByteCheck());
  sub->add_flag("-y,--yes", state->yes, Tr("Write without asking"));
  Bind(sub, {nullptr, [state] { return CmdSetType(state->disk, Number(state->type, true), state->yes); }});
}

void CCommandLine::AddDump() {
  struct State {
    DumpArgs args;
    std::string lba, count;
  };
  auto state = std::make_shared<State>();
  CLI::App* sub = Add("dump", Tr("Show sectors as hexadecimal"), kLowLevelGroup);
  sub->add_option("DISK", state->args.disk, Tr(kDiskHelp))->required();
  sub->add_option("LBA", state->lba, Tr("first sector (decimal or 0x...)"))
      ->required()
      ->check(NumberCheck(0xFFFFFFFF, Tr("a sector number")));
  sub->add_option("COUNT", state->count, Tr("sectors to show, 1 to 2048 (default 1)"))
      ->check(NumberCheck(2048, Tr("a sector count from 1 to 2048")));
  Command command;
  command.check = [state] {
    state->args.lba = Number(state->lba);
    if (!state->count.empty()) state->args.count = Number(state->count);
    return state->args.count == 0 ? std::string(Tr("COUNT: 0 is not a sector count from 1 to 2048")) : std::string();
  };
  command.run = [state] { return CmdDump(state->args); };
  Bind(sub, command);
}

int CCommandLine::Run(int argc, char** argv) {
  // "help COMMAND" is "COMMAND --help"; CLI11 would take COMMAND for a second command.
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "help" && words.size() >= 2) {
    bool known = false;
    for (const CLI::App* sub : m_app.get_subcommands([](const CLI::App*) { return true; }))
      known = known || sub->get_name() == words[1];
    // TRANSLATORS: %s is what was given for a command.
    if (!known) return UsageError("help", Format(Tr("unknown command '%s'"), words[1].c_str()));
    words = {words[1], "--help"};
  }
  try {
    std::reverse(words.begin(), words.end());
    m_app.parse(words);
  } catch (const CLI::CallForHelp&) {
    std::string name = CommandOf(m_app);
    printf("%s", name.empty() ? m_app.help().c_str() : m_app.get_subcommand(name)->help("zarmo-cli").c_str());
    return CheckOutput(ExitStatus::Success);
  } catch (const CLI::CallForVersion& e) {
    printf("%s\n", e.what());
    return CheckOutput(ExitStatus::Success);
  } catch (const CLI::ParseError& e) {
    return UsageError(CommandOf(m_app), Reason(e));
  }
  if (m_status >= 0) return m_status;
  // No command ran: name what was given instead.
  std::vector<std::string> extra = m_app.remaining();
  if (!extra.empty()) {
    const std::string& first = extra.front();
    if (first[0] != '-') return UsageError("", Format(Tr("unknown command '%s'"), first.c_str()));
    return UsageError("", first.size() > 1 ? Format(Tr("unknown option %s"), first.c_str())
                                           : Format(Tr("unexpected argument '%s'"), first.c_str()));
  }
  return UsageError("", Tr("a command is needed"));
}

}  // namespace

int RunCli(int argc, char** argv) {
  CCommandLine commandLine;
  return commandLine.Run(argc, argv);
}
