// SPDX-License-Identifier: GPL-3.0-or-later
// The words every prompt is made of, shared by the core that asks and the front ends that show:
// the style word (buttons, icon, default button), the button ids, the prompts' stable names, and
// one question as the core asks it. The core asks only through a job's prompt port
// (job/PromptPort.h); a front end answers through IPromptUi.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Mb {
// Button sets (style & 0x0F).
constexpr uint32_t Ok = 0x0, OkCancel = 0x1, AbortRetryIgnore = 0x2, YesNoCancel = 0x3, YesNo = 0x4,
                   RetryCancel = 0x5, CancelTryContinue = 0x6, ContinueAbort = 0x7, SkipSkipAllCancel = 0x8,
                   IgnoreIgnoreAllCancel = 0x9;
// Icons (style & 0xF0).
constexpr uint32_t IconStop = 0x10, IconQuestion = 0x20, IconExclamation = 0x30, IconInformation = 0x40;
// Default button by position (style & 0xF00).
constexpr uint32_t DefButton2 = 0x100, DefButton3 = 0x200, DefButton4 = 0x300, DefButton5 = 0x400,
                   DefButton6 = 0x500;
constexpr uint32_t SystemModal = 0x1000, Help = 0x4000, SetForeground = 0x10000, TopMost = 0x40000,
                   RightText = 0x80000, RtlReading = 0x100000, CheckDontDisplay = 0x1000000,
                   CheckDontAsk = 0x2000000, YesToAll = 0x04000000, NoToAll = 0x08000000,
                   RightButtons = 0x10000000, NoSound = 0x20000000;
}  // namespace Mb

// Button ids a prompt answers with.
enum ButtonId : int {
  IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7, IdHelp = 9,
  IdTryAgain = 10, IdContinue = 11, IdYesToAll = 14, IdNoToAll = 15, IdSkip = 16, IdSkipAll = 17,
  IdIgnoreAll = 18
};

// Stable names of the program's prompts, so that a front end, an unattended run or a job's table
// of answers chooses an answer by what is asked, never by matching the English text.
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
  ResumeCopy,            // "An unfinished copy of this disk to DEST was found ..." (a copy journal was found)
};

// A short name for the log and tests ("CopyConfirm").
const char* PromptIdName(PromptId id);

// The application title a prompt without a caption of its own shows.
extern const char kAppTitle[];

// One button of a style's set: its id and the string number of its caption (9001..9014).
struct PromptButton {
  int id;
  int stringId;
};
// The buttons a style word shows, in order, with the default (by the style's position bits) and
// the button Escape presses (-1 when none).
struct PromptButtons {
  std::vector<PromptButton> buttons;
  int defaultId = IdOk, cancelId = -1;
};
PromptButtons ButtonsOfStyle(uint32_t style);

// One question as the core asks it.
struct PromptRequest {
  PromptId id = PromptId::Unnamed;
  std::string text;
  std::string caption;        // "" for the program's title
  uint32_t style = 0;         // Mb:: buttons, icon and default button
  int countdownSeconds = 0;   // the default button is pressed after this many seconds (0: no countdown)
};

// Where a job's questions are shown: a front end's message boxes, a terminal, a test's script.
// Threads: Ask comes on the job's thread or the block copier's writer, one question at a time
// per job (the port serialises them); questions of two jobs may come at once, so a front end that
// shows one box at a time serialises them itself. Ask blocks until the question is answered.
class IPromptUi {
 public:
  virtual ~IPromptUi() = default;
  virtual int Ask(const PromptRequest& request) = 0;
};
