// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/PromptPort.h"

#include "app/Clock.h"
#include "app/Language.h"
#include "app/RunLog.h"

namespace {

constexpr uint32_t kRetryStyle = Mb::AbortRetryIgnore | Mb::IconExclamation | Mb::DefButton2;
constexpr uint32_t kVideoStyle = Mb::YesNo | Mb::NoToAll | Mb::IconExclamation;
constexpr uint32_t kWritesStyle = Mb::YesNo | Mb::IconExclamation | Mb::DefButton2;  // No is the default
// Yes (default), Yes to all, No, No to all; exclamation.
constexpr uint32_t kCorruptionStyle = Mb::YesNo | Mb::YesToAll | Mb::NoToAll | Mb::IconExclamation;

// Every question the core asks during a job or a scan. The captions are English, as the log names
// them; the box shows them translated. A failing sector's prompt presses its
// default after 10 seconds, so that an unattended copy goes on.
const Problem kProblems[] = {
    {PromptId::FileSystemReadError, N_("File System Read Error"), kRetryStyle, 10, LatchGroup::None, {0, 0}},
    {PromptId::FileSystemWriteError, N_("File System Write Error"), kRetryStyle, 10, LatchGroup::None, {0, 0}},
    {PromptId::VideoReadError, N_("Video Cluster Read Error"), kVideoStyle, 10, LatchGroup::VideoRead, {IdNoToAll, 0}},
    {PromptId::VideoWriteError, N_("Video Cluster Write Error"), kVideoStyle, 10, LatchGroup::VideoWrite, {IdNoToAll, 0}},
    {PromptId::FatCorruption, N_("FAT Corruption"), kCorruptionStyle, 0, LatchGroup::FatCorruption,
     {IdYesToAll, IdNoToAll}},
    {PromptId::InitialiseDisk, "", kWritesStyle, 0, LatchGroup::None, {0, 0}},
    {PromptId::RepairBootRecord, "", kWritesStyle, 0, LatchGroup::None, {0, 0}},
    {PromptId::VolumeInUse, "", Mb::YesNo | Mb::IconExclamation, 0, LatchGroup::None, {0, 0}},
    {PromptId::DestinationFull, "", Mb::Ok | Mb::IconExclamation, 0, LatchGroup::None, {0, 0}},
    {PromptId::LargePartitionWarning, "", kWritesStyle, 0, LatchGroup::None, {0, 0}},
    {PromptId::OverOneTbWarning, "", kWritesStyle, 0, LatchGroup::None, {0, 0}},
    {PromptId::PlatformMismatchWarning, "", kWritesStyle, 0, LatchGroup::None, {0, 0}},
    {PromptId::CopyConfirm, "", Mb::OkCancel | Mb::IconExclamation | Mb::DefButton2, 0, LatchGroup::None, {0, 0}},
};

}  // namespace

const Problem* FindProblem(PromptId id) {
  for (const Problem& p : kProblems)
    if (p.id == id) return &p;
  return nullptr;
}

int CPromptPort::Ask(PromptId id, const std::string& text) {
  PromptRequest request;
  request.id = id;
  request.text = text;
  if (const Problem* p = FindProblem(id)) {
    request.caption = p->caption;
    request.style = p->style;
    request.countdownSeconds = p->countdownSeconds;
  }
  return Ask(request);
}

int CPromptPort::Ask(const PromptRequest& request) {
  if (int standing = StandingAnswer(request.id)) {
    LogPrintf("Answered \"%s\" with %d for the job\n",
              request.caption.empty() ? PromptIdName(request.id) : request.caption.c_str(), standing);
    return standing;
  }
  // What this thread holds back in a log batch goes out before the question is asked.
  FlushLogBatch();
  int answer;
  {
    std::lock_guard<std::mutex> one(m_askMutex);
    // A question asked by the other thread meanwhile may have latched this one's answer.
    if (int standing = StandingAnswer(request.id)) return standing;
    const int64_t start = NowSeconds();
    if (m_ui) {
      answer = m_ui->Ask(request);
    } else {
      answer = ButtonsOfStyle(request.style).defaultId;
      LogPrintf("No user interface for \"%s\": answered %d\n",
                request.caption.empty() ? PromptIdName(request.id) : request.caption.c_str(), answer);
    }
    m_paused += NowSeconds() - start;
    // Latched before the next question may be shown.
    if (const Problem* p = FindProblem(request.id); p && p->latch != LatchGroup::None &&
                                                    (answer == p->latchOn[0] || answer == p->latchOn[1])) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_latched[p->latch] = answer;
    }
  }
  return answer;
}

int CPromptPort::Timed(const std::function<int()>& show) {
  FlushLogBatch();
  std::lock_guard<std::mutex> one(m_askMutex);
  const int64_t start = NowSeconds();
  const int result = show();
  m_paused += NowSeconds() - start;
  return result;
}

void CPromptPort::SetAnswer(PromptId id, int answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (answer == 0)
    m_fixed.erase(id);
  else
    m_fixed[id] = answer;
}

int CPromptPort::StandingAnswer(PromptId id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return StandingLocked(id);
}

int CPromptPort::StandingLocked(PromptId id) const {
  // A notice is never answered for the user: it has no name to be chosen by.
  if (id == PromptId::Unnamed) return 0;
  if (auto it = m_fixed.find(id); it != m_fixed.end()) return it->second;
  const Problem* p = FindProblem(id);
  if (!p || p->latch == LatchGroup::None) return 0;
  auto it = m_latched.find(p->latch);
  return it == m_latched.end() ? 0 : it->second;
}
