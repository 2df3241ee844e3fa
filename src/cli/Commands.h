// The command-line front end's commands. Each returns the exit status: 0 success, 1 failure,
// 2 usage error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "planner/PlannerFormat.h"

class CXtvDrive;

using Args = std::vector<std::string>;

// Opens DISK: a drive number, a block device path or an image file, for reading only unless
// access asks for writing. Failures are printed.
bool OpenDiskArgument(CXtvDrive& drive, const std::string& disk, unsigned access = 1 /*AccessRead*/);
// "zarmo-cli: cannot open DISK: <error>", with the root hint for a refused raw disk when rootHint.
void PrintOpenError(const std::string& disk, int error, bool rootHint);
// Parses a decimal or 0x-prefixed number; false when it is not one or does not fit.
class CSession;
// PrintOpenError for a source the session could not open, naming the job that holds an image.
void PrintSourceOpenError(const CSession& session, const std::string& disk, bool rootHint);
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* value);

// Takes --bad-sectors retry|skip|abort out of args (copy keeps it) and sets the failing-sector
// answers; false on a bad value.
bool TakeBadSectorsOption(const std::string& command, Args& args);
int CmdImageCreate(const Args& args);
int CmdPartition(const Args& args);
int CmdSetType(const Args& args);
int CmdDump(const Args& args);
int CmdDrives(const Args& args);
// The conversion choice for drive on the terminal, with preset (a byte order, 0 "same box"), and
// the confirmation (unless yes). Returns the byte order to convert to, ByteOrderUnknown for none
// (*cancelled when declined or when yes cannot choose).
ByteOrder ChooseConversionOnTerminal(const CXtvDrive& drive, int preset, bool yes, bool* cancelled,
                                     bool destination = false);
int CmdInfo(const Args& args);
int CmdCopy(const Args& args);
int CmdList(const Args& args);
int CmdConvert(const Args& args);

void PrintUsage(FILE* out);
