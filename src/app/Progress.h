// SPDX-License-Identifier: GPL-3.0-or-later
// The progress display: two bars (current item, overall), a time text and a status text.
// Jobs write it from their thread; front ends show it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

enum class ProgressBar { Current = 0, Overall = 1 };

// Threads: every call comes on the job's thread (CJob::AdvanceProgress also from the block
// copier's reader); each job writes its own display, or one a front end gives it. Get... must answer at once from the values last set. A window keeps the values and
// forwards each change to its widgets with a queued call (blocking, so the order is kept); the
// command line prints from the calling thread.
class IProgressDisplay {
 public:
  virtual ~IProgressDisplay() = default;
  virtual void SetRange(ProgressBar bar, uint32_t lower, uint32_t upper) = 0;
  virtual void SetPos(ProgressBar bar, uint32_t pos) = 0;
  virtual uint32_t GetPos(ProgressBar bar) const = 0;
  virtual uint32_t GetUpper(ProgressBar bar) const = 0;
  virtual void SetTimeText(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
};

struct ProgressSnapshot {
  uint32_t lower[2] = {0, 0}, upper[2] = {0, 100}, pos[2] = {0, 0};
  std::string timeText, statusText;
};

// A display that keeps the values and tells a listener after every change (on the writer's
// thread). The CLI prints from the listener; the GUI forwards to its widgets; tests inspect it.
class CProgressModel : public IProgressDisplay {
 public:
  using Listener = std::function<void(const ProgressSnapshot&)>;
  void SetListener(Listener listener);
  void SetRange(ProgressBar bar, uint32_t lower, uint32_t upper) override;
  void SetPos(ProgressBar bar, uint32_t pos) override;
  uint32_t GetPos(ProgressBar bar) const override;
  uint32_t GetUpper(ProgressBar bar) const override;
  void SetTimeText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  ProgressSnapshot Snapshot() const;

 private:
  void Changed(std::unique_lock<std::mutex>& lock);
  mutable std::mutex m_mutex;
  ProgressSnapshot m_state;
  Listener m_listener;
};
