// SPDX-License-Identifier: GPL-3.0-or-later
// A test's hands on the disk service, run as whichever user the test chooses (setpriv):
//   zarmo-udisks-probe open DEVICE r|rw [excl] [direct] [write TEXT]
//   zarmo-udisks-probe scan [ask [wait]]
//   zarmo-udisks-probe agent PID yes|cancel
// opens DEVICE through UDisksOpenDevice, never asking for a password, and prints the answer
// ("Opened", "NeedsPassword", "PasswordNotGiven", "Refused", "Failed <errno name>", "NoService").
// Once opened it prints the first 8 bytes of sector 0, with "write" writes TEXT at the start of
// sector 1 through the descriptor, and with "excl" asks the service for a second exclusive open
// of the same device, printing "second: <answer>", which must fail while the first holds it.
// "scan" runs the drive scan without repair offers, with the desktop's password prompt, and prints
// a line "PATH ROLE" for each disk ("PATH permission" for one that needs it); with "ask" the disks
// that need permission are read after one request, and the lines of the list made before it come
// first, after a line "listed"; with "wait" it prints "pid PID" and waits for a line on its input
// before it scans (for the agent to be registered). "agent" (as root) stands in for the desktop's
// polkit agent of process PID (TestAgent.h).
#include "devices/DiskDevices.h"
#include "disk/DevicePermission.h"
#include "disk/SectorIo.h"
#include "disk/UDisksClient.h"
#include "session/DriveScan.h"
#include "TestAgent.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string AnswerText(const UDisksOpenResult& result) {
  switch (result.answer) {
    case UDisksAnswer::Opened:
      return "Opened";
    case UDisksAnswer::NoService:
      return "NoService";
    case UDisksAnswer::NeedsPassword:
      return "NeedsPassword";
    case UDisksAnswer::PasswordNotGiven:
      return "PasswordNotGiven";
    case UDisksAnswer::Refused:
      return "Refused";
    case UDisksAnswer::Failed:
      return std::string("Failed ") + strerrorname_np(result.error);
  }
  return "?";
}

void PrintDisks(const DriveScanResult& result) {
  for (const ScannedDisk& d : result.disks) printf("%s %s\n", d.path.c_str(), d.access == DiskAccess::NeedsPermission ? "permission" : d.role.c_str());
}

int Scan(bool ask, bool wait) {
  SetPasswordPrompt(PasswordPrompt::Desktop);
  if (wait) {
    printf("pid %ld\n", static_cast<long>(getpid()));
    fflush(stdout);
    char line[64];
    if (!fgets(line, sizeof line, stdin)) return 1;
  }
  DriveScanOptions options;
  options.offerRepair = false;
  options.pauseMs = 0;
  options.askPermission = ask;
  options.listed = [](const DriveScanResult& result) {
    printf("listed\n");
    PrintDisks(result);
  };
  CDiskDevices devices;
  DriveScanResult result = ScanDrives(devices, options);
  if (ask) printf("read\n");
  PrintDisks(result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "scan")
    return Scan(argc >= 3 && std::string(argv[2]) == "ask", argc >= 4 && std::string(argv[3]) == "wait");
  if (argc == 4 && std::string(argv[1]) == "agent") return RunTestAgent(atoi(argv[2]), std::string(argv[3]) == "yes");
  if (argc < 4 || std::string(argv[1]) != "open") {
    fprintf(stderr, "usage: %s open DEVICE r|rw [excl] [direct] [write TEXT]\n", argv[0]);
    return 2;
  }
  const std::string device = argv[2];
  const unsigned access = std::string(argv[3]) == "rw" ? AccessRead | AccessWrite : AccessRead;
  int flags = 0;
  const char* text = nullptr;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "excl") flags |= O_EXCL;
    else if (arg == "direct") flags |= O_DIRECT;
    else if (arg == "write" && i + 1 < argc) text = argv[++i];
  }
  UDisksOpenResult result = UDisksOpenDevice(device, access, flags, false);
  printf("%s\n", AnswerText(result).c_str());
  if (result.answer != UDisksAnswer::Opened) return 1;
  void* buffer = nullptr;
  if (posix_memalign(&buffer, 4096, 4096) != 0) return 1;
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (pread(result.fd, buffer, 4096, 0) != 4096) {
    printf("read: %s\n", strerror(errno));
    return 1;
  }
  printf("sector 0:");
  for (int i = 0; i < 8; ++i) printf(" %02x", bytes[i]);
  printf("\n");
  if (text) {
    memcpy(bytes + 512, text, strlen(text));
    if (pwrite(result.fd, buffer, 4096, 0) != 4096 || fsync(result.fd) != 0) {
      printf("write: %s\n", strerror(errno));
      return 1;
    }
    printf("written\n");
  }
  if (flags & O_EXCL) {
    UDisksOpenResult second = UDisksOpenDevice(device, AccessRead, O_EXCL, false);
    printf("second: %s\n", AnswerText(second).c_str());
    if (second.fd >= 0) close(second.fd);
  }
  free(buffer);
  close(result.fd);
  return 0;
}
