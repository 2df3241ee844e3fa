// SPDX-License-Identifier: GPL-3.0-or-later
// Stable names of the program's prompts, so that a front end or an unattended run chooses an
// answer by what is asked, never by matching the English text.
#pragma once

enum class PromptId {
  Unnamed = 0,           // a box whose answer nobody picks automatically (errors, notices)
  AbortConfirm,          // "Abort Copy: Are you sure?"
  SlowUsbWarning,        // "Drive %ld is attached via a USB device ..."
  NotValidXtv,           // "Not a valid XTV file system for %s! ..."
  NewerEpg,              // "Sorry, but this version of Zarmo is not compatible with the new 'Darwin' EPG ..."
  LargePartitionWarning, // string 9017, partition sizes over 507GB
  OverOneTbWarning,      // "WARNING: Non-Standard disk size over 1TB detected! ..."
  PlatformMismatchWarning,  // "WARNING: Copying between different XTV platforms ..."
  CopyConfirm,           // string 9018, "You are about to begin copying your Sky+ drive. ..."
  InitialiseDisk,        // "Detected uninitalised drive ..." (the probe's offer)
  RepairBootRecord,      // the probe's offer to recreate a damaged boot record
  FileSystemReadError,   // the failing-sector prompts of file-system transfers
  FileSystemWriteError,
  VideoReadError,        // the failing-sector prompts of video chain transfers
  VideoWriteError,
  FatCorruption,         // "FAT Corruption" of the video chain repair
  SourceErrorsWarning,   // "Serious errors were detected on your source disk. ..."
  ConvertSourceConfirm,  // "You are about to convert your SOURCE disk to ..."
  VolumeInUse,           // "The volume %s appears to be in use. ..." while locking
  DestinationFull,       // "Destination disk is full"
  StartOverUnfinished,   // "Unfinished Zarmo copy found on drive ..." (a destination an aborted copy left)
  ChangePartitionTable,  // the low-level commands' question before writing a partition table or type
  FinishConversion,      // "An unfinished conversion of this disk ..." (a conversion journal was found)
};

// A short name for the log and tests ("CopyConfirm").
const char* PromptIdName(PromptId id);
