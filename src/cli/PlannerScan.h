// What the commands that read a planner share: the --platform option and the disk argument.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "cli/Commands.h"

// Takes "--platform N" at args[i], moving i past N. 1 taken, 0 not this option, -1 a bad value
// (printed with the usage).
int TakePlatformOption(const Args& args, size_t& i, int* platform, const char* usage);
// Parses "DISK [FLAG]... [--platform N]" of a command that reads a planner. flags pairs each flag
// name with the bool it sets; --help prints the usage line and help. Returns -1 to go on, else the
// exit status: 0 after the help, 2 on a usage error (printed).
int ParseDiskCommand(const Args& args, const char* usage, const char* help,
                     std::initializer_list<std::pair<const char*, bool*>> flags, std::string* disk,
                     int* platformOption);
// The platform to scan with: the option's value, else the saved setting or the country default.
// Nothing is saved.
int ResolvePlatform(int option);

// "little", "big", or "unknown".
const char* ByteOrderName(int order);
