// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/Prompt.h"

// Turns a prompt's id into its log name and a style word into the ordered buttons of a box.
// CPromptPort::Ask logs the name when a request has no caption, and takes the set's default button
// as the answer when the job has no user interface, so the defaults here also decide how such a
// job goes on. Both functions work from their argument alone and share no state.
const char kAppTitle[] = "Zarmo";

const char* PromptIdName(PromptId id) {
  switch (id) {
    case PromptId::Unnamed: return "Unnamed";
    case PromptId::AbortConfirm: return "AbortConfirm";
    case PromptId::SlowUsbWarning: return "SlowUsbWarning";
    case PromptId::NotValidXtv: return "NotValidXtv";
    case PromptId::NewerEpg: return "NewerEpg";
    case PromptId::LargePartitionWarning: return "LargePartitionWarning";
    case PromptId::OverOneTbWarning: return "OverOneTbWarning";
    case PromptId::PlatformMismatchWarning: return "PlatformMismatchWarning";
    case PromptId::CopyConfirm: return "CopyConfirm";
    case PromptId::InitialiseDisk: return "InitialiseDisk";
    case PromptId::RepairBootRecord: return "RepairBootRecord";
    case PromptId::FileSystemReadError: return "FileSystemReadError";
    case PromptId::FileSystemWriteError: return "FileSystemWriteError";
    case PromptId::VideoReadError: return "VideoReadError";
    case PromptId::VideoWriteError: return "VideoWriteError";
    case PromptId::FatCorruption: return "FatCorruption";
    case PromptId::SourceErrorsWarning: return "SourceErrorsWarning";
    case PromptId::ConvertSourceConfirm: return "ConvertSourceConfirm";
    case PromptId::FinishConversion: return "FinishConversion";
    case PromptId::ResumeCopy: return "ResumeCopy";
    case PromptId::VolumeInUse: return "VolumeInUse";
    case PromptId::DestinationFull: return "DestinationFull";
    case PromptId::StartOverUnfinished: return "StartOverUnfinished";
    case PromptId::ChangePartitionTable: return "ChangePartitionTable";
  }
  // The switch has no default label, so a compiler that checks enum switches can report an
  // enumerator without a name; a value outside the enumeration ends here.
  return "Unnamed";
}

PromptButtons ButtonsOfStyle(uint32_t style) {
  struct Entry {
    int id, stringId;
    bool isDefault, isCancel;
  };
  std::vector<Entry> set;
  switch (style & 0x0F) {
    case 1: set = {{IdOk, 9001, true, false}, {IdCancel, 9002, false, true}}; break;
    case 2: set = {{IdAbort, 9003, true, false}, {IdRetry, 9004, false, false}, {IdIgnore, 9005, false, false}}; break;
    // YesNo (4) is YesNoCancel (3) without Cancel, so it leaves cancelId at -1. The optional
    // buttons shift the positions: with YesToAll, DefButton2 means Yes to all, not No.
    case 3:
    case 4:
      set.push_back({IdYes, 9007, true, false});
      if (style & Mb::YesToAll) set.push_back({IdYesToAll, 9008, false, false});
      set.push_back({IdNo, 9009, false, false});
      if (style & Mb::NoToAll) set.push_back({IdNoToAll, 9010, false, false});
      if ((style & 0x0F) == 3) set.push_back({IdCancel, 9002, false, true});
      break;
    case 5: set = {{IdRetry, 9004, true, false}, {IdCancel, 9002, false, true}}; break;
    case 6: set = {{IdCancel, 9002, true, true}, {IdTryAgain, 9004, false, false}, {IdContinue, 9011, false, false}}; break;
    case 7: set = {{IdContinue, 9011, true, false}, {IdAbort, 9003, false, false}}; break;
    case 8: set = {{IdSkip, 9012, true, false}, {IdSkipAll, 9013, false, false}, {IdCancel, 9002, false, true}}; break;
    case 9: set = {{IdIgnore, 9005, true, false}, {IdIgnoreAll, 9006, false, false}, {IdCancel, 9002, false, true}}; break;
    // Style 0 and the unlisted values 10 to 15 get a lone OK, which Escape presses too.
    default: set = {{IdOk, 9001, true, true}}; break;
  }
  // Added last, so that it moves no other button's position.
  if (style & Mb::Help) set.push_back({IdHelp, 9014, false, false});
  PromptButtons result;
  for (const Entry& e : set) {
    result.buttons.push_back({e.id, e.stringId});
    if (e.isDefault) result.defaultId = e.id;
    if (e.isCancel) result.cancelId = e.id;
  }
  // 0x100 picks the second button, 0x200 the third, ... when that many exist.
  unsigned position = (style & 0x0F00) >> 8;
  // Position 0 or one past the set keeps the set's own default. Example: AbortRetryIgnore with
  // DefButton2 gives position 1, so Retry replaces Abort.
  if (position >= 1 && position <= 5 && position < result.buttons.size())
    result.defaultId = result.buttons[position].id;
  return result;
}
