// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuseServe.h"

#include <fuse_lowlevel.h>

#include <cstdio>
#include <cstdlib>

// Parses the libfuse command line, then creates, mounts and loops in nested steps, so each step
// runs only after the one before it succeeded and the teardown runs in reverse order. The result
// starts at 1, so a step that fails needs no code of its own. The mount point string and the
// argument list are freed last on each path past the parse.
int ServeFuse(int argc, char** argv, const struct fuse_operations& ops, void (*usage)(const char*)) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  struct fuse_cmdline_opts opts {};
  if (fuse_parse_cmdline(&args, &opts) != 0) return 2;
  int rc = 1;
  struct fuse* fuse = nullptr;
  if (opts.show_version) {
    std::printf("FUSE library version %s\n", fuse_pkgversion());
    rc = 0;
  } else if (opts.show_help || opts.mountpoint == nullptr) {
    usage(argv[0]);
    fuse_cmdline_help();
    rc = opts.show_help ? 0 : 2;
  } else if ((fuse = fuse_new(&args, &ops, sizeof(ops), nullptr)) != nullptr) {
    if (fuse_mount(fuse, opts.mountpoint) == 0) {
      if (fuse_daemonize(opts.foreground) == 0 && fuse_set_signal_handlers(fuse_get_session(fuse)) == 0) {
        if (opts.singlethread) {
          rc = fuse_loop(fuse);
        } else {
          struct fuse_loop_config* loop = fuse_loop_cfg_create();
          // A value outside 1 to 1000 becomes 10, so both 0 and 5000 give ten threads.
          fuse_loop_cfg_set_max_threads(loop, opts.max_threads > 0 && opts.max_threads <= 1000 ? opts.max_threads : 10);
          fuse_loop_cfg_set_clone_fd(loop, static_cast<unsigned>(opts.clone_fd));
          rc = fuse_loop_mt(fuse, loop);
          fuse_loop_cfg_destroy(loop);
        }
        // The loop can also end with a signal number or a negative errno; both become 1.
        if (rc != 0) rc = 1;
        fuse_remove_signal_handlers(fuse_get_session(fuse));
      }
      fuse_unmount(fuse);
    }
    fuse_destroy(fuse);
  }
  std::free(opts.mountpoint);
  fuse_opt_free_args(&args);
  return rc;
}
