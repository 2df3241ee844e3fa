// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/AutoAnswers.h"

#include "app/JobState.h"
#include "uimodel/MessageBoxDialog.h"

int AutoAnswer(const AutoAnswers& answers, const CMessageBoxDialog& box) {
  const PromptId id = box.Id();
  if (answers.yes) {
    switch (id) {
      case PromptId::LargePartitionWarning:
      case PromptId::OverOneTbWarning:
      case PromptId::PlatformMismatchWarning:
      case PromptId::InitialiseDisk:
      case PromptId::StartOverUnfinished:
      case PromptId::ChangePartitionTable:
      case PromptId::FinishConversion:
        return IdYes;
      case PromptId::CopyConfirm:
        return IdOk;
      default:
        break;
    }
  }
  const bool fsPrompt = id == PromptId::FileSystemReadError || id == PromptId::FileSystemWriteError;
  const bool videoPrompt = id == PromptId::VideoReadError || id == PromptId::VideoWriteError;
  if (answers.badSectors == BadSectorAnswer::Skip) {
    if (fsPrompt) return IdIgnore;
    if (videoPrompt) return IdNoToAll;
  } else if (answers.badSectors == BadSectorAnswer::Abort) {
    if (fsPrompt) return IdAbort;
    if (videoPrompt) {
      AbortRequested = true;
      return IdNo;
    }
  }
  return 0;
}

bool PromptWrites(PromptId id) {
  switch (id) {
    case PromptId::InitialiseDisk:
    case PromptId::RepairBootRecord:
    case PromptId::StartOverUnfinished:
    case PromptId::ChangePartitionTable:
    case PromptId::LargePartitionWarning:
    case PromptId::OverOneTbWarning:
    case PromptId::PlatformMismatchWarning:
    case PromptId::CopyConfirm:
    case PromptId::ConvertSourceConfirm:
    case PromptId::FinishConversion:
    case PromptId::VolumeInUse:
      return true;
    default:
      return false;
  }
}

int UnattendedAnswer(const CMessageBoxDialog& box) {
  if (!PromptWrites(box.Id())) return 0;
  for (const MessageButton& b : box.Buttons())
    if (b.id == IdNo) return IdNo;
  for (const MessageButton& b : box.Buttons())
    if (b.id == IdCancel) return IdCancel;
  return 0;
}
