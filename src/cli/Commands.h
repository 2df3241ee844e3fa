// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line front end's commands. Arguments are parsed by CliApp (CLI11) into the option
// structs below; each command returns the exit status: 0 success, 1 failure, 2 usage error,
// 3 declined or aborted.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/Language.h"

#include "app/SizeText.h"
#include "planner/PlannerFormat.h"

class CXtvDrive;
class CSession;
struct SourceScanResult;
struct DiskReadProblem;

namespace ExitStatus {
constexpr int Success = 0, Failure = 1, Usage = 2, Declined = 3;
}

// How a job's progress is shown: a line redrawn in place (a terminal), plain lines, one JSON
// object per update, or nothing but errors and the result.
enum class ProgressMode { Auto, Plain, Json, Quiet };

// Options that every command takes, before or after the command's name.
struct GlobalOptions {
  int platform = -1;  // --platform N; -1: the saved setting or the country's, and every platform is tried
  bool quiet = false;
  ProgressMode progress = ProgressMode::Auto;
};
const GlobalOptions& Globals();
void SetGlobals(const GlobalOptions& options);

// "zarmo-cli: cannot open DISK: <error>", with the root hint for a refused raw disk when rootHint.
void PrintOpenError(const std::string& disk, int error, bool rootHint);
// PrintOpenError for a source the session could not open, naming the job that holds an image.
void PrintSourceOpenError(const CSession& session, const std::string& disk, bool rootHint);
// "zarmo-cli: DISK is in use by HOLDER; try again when that job has ended".
void PrintHeld(const std::string& disk, const std::string& holder);
// The terminal's report of a disk an extraction or verification could not open or read, as
// "zarmo-cli: cannot open DISK: <reason>" or "zarmo-cli: DISK: <reason>".
void PrintReadProblem(const DiskReadProblem& problem);
// Parses a decimal or 0x-prefixed number; false when it is not one or does not fit.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* value);

// Opens DISK as the session's source and scans it with the --platform option (every platform
// is tried when it was not given). False when DISK could not be opened (printed); a failed scan
// is left in *scan for the caller (CommandLineScanMessage).
bool OpenAndScanSource(CSession& session, const std::string& disk, unsigned access, SourceScanResult* scan);
// The platform tried first: --platform, else the saved setting or the country's.
int FirstPlatform();
// The terminal's wording of a failed scan (remedies on the command line, not in the window).
std::string CommandLineScanMessage(const SourceScanResult& scan, int platform);
// "<name> (platform N, <how it was chosen>)"; "" without a layout.
std::string LayoutText(const CSession& session, const SourceScanResult& scan);
// "Layout: " and the same ("Layout: none" without a layout).
std::string LayoutLine(const CSession& session, const SourceScanResult& scan);

// --bad-sectors retry|skip|abort of a command that reads a disk: skip and abort answer the failing-sector
// problems of every job of the command, and without a terminal a failing sector is retried a few
// times before the job ends.
void ApplyBadSectorsOption(const std::string& value);
// The policy of a command without --bad-sectors: every question asked.
void ClearJobPolicy();
// What every session of the running command gets: the terminal's message boxes (RunPrompt) and the
// jobs' policy from --bad-sectors. A command that runs a job writes a run log of its own.
void PrepareSession(CSession& session);

struct PartitionArgs {
  std::string disk;
  unsigned long long start = 0, end = 0, type = 0xFF;
  bool yes = false;
};
struct DumpArgs {
  std::string disk;
  unsigned long long lba = 0, count = 1;
};
struct DiskArgs {
  std::string disk, badSectors = "retry";
  bool json = false, verbose = false, yes = false;
};
struct DrivesArgs {
  bool json = false, repair = false;
};
struct CopyArgs {
  std::string source, destination;
  long long sizeGb = -1;
  std::vector<std::string> omit, only;
  int convert = -1;  // 1 --convert, 0 --no-convert, -1 neither
  bool yes = false, overwrite = false, verify = false;
  bool restart = false;  // --restart: an unfinished copy to DEST starts over instead of resuming
  std::string badSectors = "retry";
};
struct ExtractArgs {
  std::string disk, folder, badSectors = "retry";
  std::vector<std::string> dirs;
  bool all = false;
};
struct VerifyArgs {
  std::string source, copy, badSectors = "retry";
};
struct UpdateArgs {
  bool yes = false;
  std::string server;
};

int CmdImageCreate(const std::string& path, bool overwrite);
int CmdPartition(const PartitionArgs& args);
int CmdSetType(const std::string& disk, unsigned long long type, bool yes);
int CmdDump(const DumpArgs& args);
int CmdDrives(const DrivesArgs& args);
int CmdInfo(const DiskArgs& args);
int CmdList(const DiskArgs& args);
int CmdConvert(const DiskArgs& args);
int CmdCopy(const CopyArgs& args);
int CmdCheckUpdate(const UpdateArgs& args);
int CmdVerify(const VerifyArgs& args);
int CmdExtract(const ExtractArgs& args);

// The conversion choice for drive on the terminal, with preset (a byte order, 0 "same box"), and
// the confirmation (unless yes). Returns the byte order to convert to, ByteOrderUnknown for none
// (*cancelled when declined or when yes cannot choose).
ByteOrder ChooseConversionOnTerminal(const CXtvDrive& drive, int preset, bool yes, bool* cancelled,
                                     bool destination = false);

// The byte order in the user's words ("little", "big" or "unknown" in English).
const char* ByteOrderWord(int order);
// "little", "big", or "unknown".
const char* ByteOrderName(int order);
// "1:02:03" or "2:03".
std::string FormatElapsed(int64_t seconds);
// The project's address, for the thank-you line.
extern const char kProjectAddress[];
// How to give the permission to read disks, after "cannot be read without permission": through the
// disk service when it runs, else by starting it or running as root.
const char* NeedsPermissionRemedy();
