// SPDX-License-Identifier: GPL-3.0-or-later
// The file a copy writes beside DEST until it succeeds: "DEST.zarmo-partial-PID" (PID the process that
// writes it, "-N" added when that name is taken), which takes DEST's name only at the end. Its writer
// holds it exclusively (disk/DiskHold.h) from its creation on, so a partial file whose process no longer
// runs and which nobody holds was left by a copy that was killed: a later copy to DEST removes it (or,
// one day, resumes from it). All files here are the desktop user's and are handled with that user's
// rights (app/DesktopUser.h).
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// The name of a partial file of dest written by pid; n > 0 for the n-th other name.
std::string PartialImagePath(const std::string& dest, pid_t pid, int n = 0);

struct PartialImage {
  std::string path;
  pid_t pid = 0;
  // Its writer may still write it: the process runs, or the file is held.
  bool ownerAlive = false;
};
// The DEST a partial file was written for, and its writer's pid; "" when path is no partial file's name.
std::string PartialImageDestination(const std::string& path, pid_t* pid = nullptr);
// The partial files of dest there are (the folder's entries named "DEST's name.zarmo-partial-PID[-N]").
std::vector<PartialImage> FindPartialImages(const std::string& dest);
// Whether the writer of a partial file may still write it: process pid runs, or someone holds the file.
bool PartialImageOwnerAlive(const std::string& path, pid_t pid);
// Removes the partial files of dest whose writers are gone (each logged); returns their paths.
std::vector<std::string> RemoveAbandonedPartialImages(const std::string& dest);

// This process's own partial file while it has one ("" forgets it), with the rights it is removed with.
void NoteOwnPartialImage(const std::string& path);
// Removes that file at once; safe in a signal handler (for a signal that ends the process outside a job,
// which otherwise removes it itself when it ends).
void RemoveOwnPartialImageNow();
