// SPDX-License-Identifier: GPL-3.0-or-later
// The mount-and-loop of the test file systems in tools/faultfs.
#pragma once

#define FUSE_USE_VERSION 312

#include <fuse.h>

// Mounts with ops and serves requests until unmounted: fuse_main() spelled out so the thread
// limit is always valid (fuse_main in libfuse 3.14 can pass an unset value and log a spurious
// warning). usage(argv[0]) prints the program's own synopsis for --help and a missing mount point.
// Returns 0 after a clean unmount, 1 on a failure, 2 on bad arguments.
int ServeFuse(int argc, char** argv, const struct fuse_operations& ops, void (*usage)(const char*));
