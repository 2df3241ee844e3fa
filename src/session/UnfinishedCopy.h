// SPDX-License-Identifier: GPL-3.0-or-later
// An unfinished copy to the destination the session has now, found by its journal
// (copy/CopyResume.h) when the destination is chosen and offered when the copy is started.
#pragma once

#include <memory>
#include <string>

#include "copy/CopyResume.h"
#include "disk/DiskHold.h"

struct UnfinishedCopy {
  std::string journalPath;
  std::shared_ptr<CopyJournal> journal;  // none when it could not be read
  std::string damage;                    // why it could not
  // An image's: the partial file the unfinished copy wrote, held from when it is found, so that
  // no other copy to DEST takes it for abandoned and removes it.
  std::string partialPath;
  std::unique_ptr<CDiskHold> partialHold;
  // A disk's "start over" question waits for the offer: declined, it is asked then.
  bool startOverPending = false;
  bool accepted = false;
  std::string refusal;  // why it cannot be resumed, when it cannot
};
