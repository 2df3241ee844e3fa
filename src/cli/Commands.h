// The command-line front end's commands. Each returns the exit status: 0 success, 1 failure,
// 2 usage error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CXtvDrive;

using Args = std::vector<std::string>;

// Opens DISK: a drive number, a block device path or an image file, for reading only unless
// access asks for writing. Failures are printed.
bool OpenDiskArgument(CXtvDrive& drive, const std::string& disk, unsigned access = 1 /*AccessRead*/);
// Parses a decimal or 0x-prefixed number; false when it is not one or does not fit.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* value);

int CmdImageCreate(const Args& args);
int CmdPartition(const Args& args);
int CmdSetType(const Args& args);
int CmdDump(const Args& args);
int CmdDrives(const Args& args);
// The conversion offered at the end of a copy or restore: the choice, confirmation and the job.
bool ConvertAfterCopy(CXtvDrive& destination, bool yes);
int CmdInfo(const Args& args);
int CmdCopy(const Args& args);
int CmdList(const Args& args);
int CmdConvert(const Args& args);

void PrintUsage(FILE* out);
