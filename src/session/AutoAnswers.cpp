// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/AutoAnswers.h"

#include "job/Job.h"
#include "uimodel/MessageBoxDialog.h"

// Decides by prompt id what is answered on the user's behalf. AutoAnswer goes by YesAnswers and
// UnattendedAnswer by PromptWrites, and both return 0 when they have no answer to give.
// ApplyJobPolicy works ahead of the questions instead, storing fixed answers or a retry count in a
// job. An id missing from either switch yields false, so a new prompt gets no automatic answer
// until it is added.
bool YesAnswers(PromptId id) {
  switch (id) {
    case PromptId::LargePartitionWarning:
    case PromptId::OverOneTbWarning:
    case PromptId::PlatformMismatchWarning:
    case PromptId::InitialiseDisk:
    case PromptId::StartOverUnfinished:
    case PromptId::ChangePartitionTable:
    case PromptId::FinishConversion:
    case PromptId::ResumeCopy:
    case PromptId::CopyConfirm:
    case PromptId::ConvertSourceConfirm:
      return true;
    default:
      return false;
  }
}

int AutoAnswer(const AutoAnswers& answers, const CMessageBoxDialog& box) {
  const PromptId id = box.Id();
  if (!answers.yes || !YesAnswers(id)) return 0;
  // Only ids that YesAnswers accepts get here; the two confirmations are answered with OK, the
  // others with Yes.
  return id == PromptId::CopyConfirm || id == PromptId::ConvertSourceConfirm ? IdOk : IdYes;
}

void ApplyJobPolicy(const JobPolicy& policy, CJob& job) {
  CPromptPort& port = job.Prompts();
  if (policy.badSectors == BadSectorAnswer::Skip) {
    port.SetAnswer(PromptId::FileSystemReadError, IdIgnore);
    port.SetAnswer(PromptId::FileSystemWriteError, IdIgnore);
    port.SetAnswer(PromptId::VideoReadError, IdNoToAll);
    port.SetAnswer(PromptId::VideoWriteError, IdNoToAll);
  } else if (policy.badSectors == BadSectorAnswer::Abort) {
    // The video prompts have no Abort button: the transfers take a fixed Abort as the job's end.
    for (PromptId id : {PromptId::FileSystemReadError, PromptId::FileSystemWriteError, PromptId::VideoReadError,
                        PromptId::VideoWriteError})
      port.SetAnswer(id, IdAbort);
  } else if (policy.badSectorRetries > 0) {
    // Reached only under Ask with a positive count; with 0 the job is left as it was.
    job.SetBadSectorRetries(policy.badSectorRetries, policy.retryAdvice);
  }
}

// Covers each id YesAnswers accepts, plus RepairBootRecord and VolumeInUse, which AutoAnswer
// leaves unanswered.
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
    case PromptId::ResumeCopy:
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
  // Cancel counts only after no button proved to be No, so a box with both gives No whatever their
  // order.
  for (const MessageButton& b : box.Buttons())
    if (b.id == IdCancel) return IdCancel;
  return 0;
}
