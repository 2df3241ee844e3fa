/*
 * Parses the arguments shared by the commands that read a planner. ParseDiskCommand walks them
 * once, offering each to TakePlatformOption before it tries the command's flags and finally the
 * disk name. A platform option left at -1 means none was given, which ResolvePlatform turns into
 * the session's own setting.
 */
#include "cli/PlannerScan.h"

#include <cstdio>

#include "app/PlatformSetting.h"
#include "planner/PlannerFormat.h"
#include "session/Session.h"

int TakePlatformOption(const Args& args, size_t& i, int* platform, const char* usage) {
  if (args[i] != "--platform") return 0;
  unsigned long long value = 0;
  if (i + 1 >= args.size() || !ParseNumber(args[i + 1], kPlatformCount - 1, &value)) {
    fprintf(stderr, "zarmo-cli: --platform needs a platform from 0 to 7\nUsage: zarmo-cli %s\n", usage);
    return -1;
  }
  *platform = static_cast<int>(value);
  // Stops on the value, and the caller's loop steps past it: with --platform at index 1, i becomes
  // 2 and the loop goes on at 3.
  ++i;
  return 1;
}

// Tests for 0 or more because 0 is a valid platform.
int ResolvePlatform(int option) { return option >= 0 ? option : CSession::LoadPlatform(); }

const char* ByteOrderName(int order) {
  switch (order) {
    case ByteOrderLittle:
      return "little";
    case ByteOrderBig:
      return "big";
    default:
      return "unknown";
  }
}

int ParseDiskCommand(const Args& args, const char* usage, const char* help,
                     std::initializer_list<std::pair<const char*, bool*>> flags, std::string* disk,
                     int* platformOption) {
  *platformOption = -1;
  disk->clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      printf("Usage: zarmo-cli %s\n%s", usage, help);
      return 0;
    }
    int taken = TakePlatformOption(args, i, platformOption, usage);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    bool isFlag = false;
    for (const auto& [name, value] : flags)
      if (a == name) {
        *value = true;
        isFlag = true;
      }
    if (isFlag) continue;
    // Refuses a second disk, an empty name and an unknown option alike.
    if (!disk->empty() || a.empty() || a[0] == '-') {
      fprintf(stderr, "Usage: zarmo-cli %s\n", usage);
      return 2;
    }
    *disk = a;
  }
  if (disk->empty()) {
    fprintf(stderr, "Usage: zarmo-cli %s\n", usage);
    return 2;
  }
  return -1;
}
