// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-mount: a recorder disk or image as a read-only folder (FUSE 3): the recordings as .ts
// files in the top folder and the disk's own files under "files/". Unmount with fusermount3 -u.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/DesktopUser.h"
#include "app/Language.h"
#include "app/PlatformSetting.h"
#include "app/Utilities.h"
#include "app/RunLog.h"
#include "copy/RecordingFiles.h"
#include "mount/MountTree.h"
#include "disk/DevicePermission.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

// TRANSLATORS: the words in capitals are the command line's own names: keep them.
const char kUsage[] = N_("Usage: zarmo-mount DISK MOUNTPOINT [--platform N] [-f] [-d]\n");
const char kHelp[] = N_(
    "Shows DISK (a drive number, a block device or a .xtv image) read-only at MOUNTPOINT: each recording as\n"
    "\"YYYY-MM-DD HHMM Channel - Title.ts\" in the top folder, and the disk's own files under files/.\n"
    "Reads come straight from the disk's cluster chains. Unmount with: fusermount3 -u MOUNTPOINT\n\n"
    "  --platform N  XTV platform setting 0..7 (default: the stored setting or the country's, and when\n"
    "                its layouts do not match the planner, every platform is tried)\n"
    "  -f            stay in the foreground\n"
    "  -d            foreground with FUSE debug output\n\n"
    "A disk that a Zarmo job is copying or converting is refused.\n"
    "A recording plays on a computer only when its channel was free-to-air; a recording of a pay channel\n"
    "is scrambled, and its file is a faithful copy of what the box stored.\n");

CMountTree* g_tree = nullptr;
// Who the files are shown as, and what they let others do: the mount's own user; as root on a user's
// behalf (sudo) that user, who alone may read them.
uid_t g_owner = 0;
gid_t g_group = 0;
mode_t g_directoryMode = 0555, g_fileMode = 0444;

void FillStat(const MountNode& node, struct stat* st) {
  memset(st, 0, sizeof *st);
  st->st_mode = node.directory ? (S_IFDIR | g_directoryMode) : (S_IFREG | g_fileMode);
  st->st_nlink = node.directory ? 2 : 1;
  st->st_size = node.directory ? 0 : static_cast<off_t>(node.size);
  st->st_blksize = 4096;
  st->st_blocks = (st->st_size + 511) / 512;
  st->st_mtime = st->st_atime = st->st_ctime = node.mtime;
  st->st_uid = g_owner;
  st->st_gid = g_group;
}

int OnGetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
  const MountNode* node = g_tree->Find(path);
  if (!node) return -ENOENT;
  FillStat(*node, st);
  return 0;
}

// Ignores the offset and passes 0 to fill, which makes libfuse collect the whole listing in one
// call. Passing real offsets would mean resuming from them here as well.
int OnReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
  const MountNode* node = g_tree->Find(path);
  if (!node) return -ENOENT;
  if (!node->directory) return -ENOTDIR;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (size_t child : node->children) {
    struct stat st;
    FillStat(g_tree->Node(child), &st);
    fill(buffer, g_tree->Node(child).name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int OnOpen(const char* path, struct fuse_file_info* fi) {
  const MountNode* node = g_tree->Find(path);
  if (!node) return -ENOENT;
  if (node->directory) return -EISDIR;
  // The mask keeps the access mode alone, so extra flags on a read-only open do no harm, while
  // O_WRONLY and O_RDWR are refused.
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  // The tree is fixed once built, so pages the kernel cached at an earlier open may stay.
  fi->keep_cache = 1;
  return 0;
}

// CMountTree::Read already returns a byte count or a negative errno, the convention FUSE expects,
// so its result passes through unchanged.
int OnRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  const MountNode* node = g_tree->Find(path);
  if (!node) return -ENOENT;
  return static_cast<int>(g_tree->Read(*node, buffer, size, offset));
}

// The block and file counts stay zero, so the mount reports no capacity and no free space.
int OnStatFs(const char*, struct statvfs* st) {
  memset(st, 0, sizeof *st);
  st->f_bsize = 4096;
  st->f_namemax = 255;
  return 0;
}

void* OnInit(struct fuse_conn_info*, struct fuse_config* config) {
  config->kernel_cache = 1;
  return nullptr;
}

// Why the scan found no recordings to show, in the words of a command line.
std::string ScanProblem(const SourceScanResult& scan, int platform, bool searched) {
  if (!scan.stopped.empty()) return scan.stopped;
  if (scan.probe != 1) return Tr("no XTVFS volume on the disk");
  if (scan.planner == -1) return Tr("the planner of this EPG cannot be read");
  if (!scan.candidates.empty()) {
    std::string text = Tr("the planner matches layouts of several platforms that need different disk layouts:");
    for (const XtvLayout* row : scan.candidates)
      text += "\n  --platform " + std::to_string(row->PlatformType) + "  " + row->name;
    // TRANSLATORS: --platform N stays as it is: the option and its argument.
    return text + "\n" + Tr("give the box's platform with --platform N");
  }
  if (searched) return Tr("no layout of any platform matches its planner");
  // TRANSLATORS: %d is the platform's number (0 to 7); --platform stays as it is.
  return Format(Tr("no layout of platform %d matches its planner (check --platform)"), platform);
}

// libfuse changes to the root directory when it goes into the background, where a relative path
// would lose its meaning. A path that cannot be resolved comes back as typed, so that later errors
// show the user's own words.
std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

int main(int argc, char** argv) {
  InitLanguage();
  std::vector<std::string> positional;
  int platform = -1;
  bool foreground = false, debug = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      printf("%s%s", Tr(kUsage), Tr(kHelp));
      return 0;
    } else if (a == "--version") {
      printf("zarmo-mount %s\n", GetProgramVersion().c_str());
      return 0;
    } else if (a == "--platform" && i + 1 < argc) {
      char* end = nullptr;
      long n = strtol(argv[++i], &end, 10);
      if (*end || n < 0 || n >= kPlatformCount) {
        fprintf(stderr, Tr("zarmo-mount: --platform needs a platform from 0 to 7\n%s"), Tr(kUsage));
        return 2;
      }
      platform = static_cast<int>(n);
    } else if (a == "-f") {
      foreground = true;
    } else if (a == "-d") {
      foreground = debug = true;
    } else if (!a.empty() && a[0] == '-') {
      fprintf(stderr, Tr("zarmo-mount: unknown option %s\n%s"), a.c_str(), Tr(kUsage));
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    fprintf(stderr, "%s", Tr(kUsage));
    return 2;
  }
  const std::string disk =
      positional[0].find_first_not_of("0123456789") == std::string::npos ? positional[0] : Absolute(positional[0]);
  const std::string mountPoint = Absolute(positional[1]);
  OpenRunLog();

  // The disk is opened and scanned as the window and zarmo-cli open a source.
  CSession session;
  session.SetPlatform(platform >= 0 ? platform : CSession::LoadPlatform(), false);
  session.SetPlatformSearch(platform < 0);
  struct stat st {};
  const bool blockDevice = stat(disk.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  auto fail = [](const std::string& text) {
    fprintf(stderr, "zarmo-mount: %s\n", text.c_str());
    CloseRunLog();
    return 1;
  };
  // A disk that needs the user's password asks for it on the terminal, as zarmo-cli does.
  SetPasswordPrompt(isatty(STDIN_FILENO) ? PasswordPrompt::Terminal : PasswordPrompt::None);
  const bool opened = session.OpenSource(disk, AccessRead);
  // The prompt is needed no more: nothing of it goes on into the mount's own process.
  StopPasswordAgent();
  if (!opened) {
    if (!session.LastOpenHolder().empty())
      // TRANSLATORS: the disk, then the job or program that holds it.
      return fail(Format(Tr("%s is in use by %s"), disk.c_str(), session.LastOpenHolder().c_str()));
    const std::string refusal = CSession::PermissionProblem(disk, session.LastOpenError());
    if (!refusal.empty()) return fail(refusal);
    // TRANSLATORS: the disk, then the system's reason.
    return fail(Format(Tr("cannot open %s: %s"), disk.c_str(), FormatSystemError(session.LastOpenError()).c_str()));
  }
  CXtvDrive& drive = *session.Source();
  // A job holds its block devices with O_EXCL; holding one here keeps writers off while mounted. A job
  // that only reads the disk holds it so for both.
  if (blockDevice && !drive.HeldExclusively() && !drive.ReadsBesideAnotherJob()) return fail(Format(Tr("%s is in use (by a Zarmo job or a mount)"), disk.c_str()));
  const SourceScanResult scan = session.ScanSource(false);
  if (!scan.Ok()) return fail(disk + ": " + ScanProblem(scan, session.Platform(), platform < 0));
  if (scan.platformFound)
    fprintf(stderr, Tr("zarmo-mount: %s: layout %s (platform %u), found by trying every platform\n"), disk.c_str(),
            drive.planner.layout->name, drive.planner.layout->PlatformType);
  std::vector<DiskRecording> recordings;
  std::string error;
  CMountTree tree;
  if (!ListDiskRecordings(drive, &recordings, &error) || !tree.Build(drive, recordings, &error))
    return fail(disk + ": " + error);
  g_tree = &tree;

  struct fuse_operations ops {};
  ops.getattr = OnGetAttr;
  ops.readdir = OnReadDir;
  ops.open = OnOpen;
  ops.read = OnRead;
  ops.statfs = OnStatFs;
  ops.init = OnInit;
  // FUSE lets only the mount's own user in; a mount root makes for the desktop user (sudo) lets that
  // user in too, and the kernel then checks the files' owner and modes.
  const DesktopUser user = FindDesktopUser();
  const bool forUser = user.ForAnother();
  g_owner = forUser ? user.uid : getuid();
  g_group = forUser ? user.gid : getgid();
  if (forUser) {
    g_directoryMode = 0500;
    g_fileMode = 0400;
  }
  std::vector<std::string> fuseArgs = {"zarmo-mount", mountPoint, "-o",
                                       std::string("ro,fsname=zarmo,subtype=zarmo") +
                                           (forUser ? ",allow_other,default_permissions" : "")};
  if (foreground) fuseArgs.push_back("-f");
  if (debug) fuseArgs.push_back("-d");
  std::vector<char*> fuseArgv;
  for (std::string& a : fuseArgs) fuseArgv.push_back(a.data());
  int status = fuse_main(static_cast<int>(fuseArgv.size()), fuseArgv.data(), &ops, nullptr);
  g_tree = nullptr;
  session.DropSource();
  CloseRunLog();
  return status == 0 ? 0 : 1;
}
