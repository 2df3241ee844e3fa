// SPDX-License-Identifier: GPL-3.0-or-later
// The recordings of a source disk as read from its planner, and the view that shows them
// (the GUI's grid, the CLI's table, a recorder in tests).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class IRecordingView;

// Copy states of a recording.
enum CopyState : uint32_t { CopyPending = 0, CopyInProgress = 1, CopyDone = 2, CopyNotCopied = 3 };

struct RecordingEntry {
  std::string directory;  // 11-character 8.3 form, space padded
  std::string recorded;   // "%Y/%m/%d %H:%M", local time
  std::string duration;   // "%H:%M.%S"
  std::string channel, title, description, type;
  std::string sizeText;   // "%.2f" in the grid's MB unit
  uint32_t videoStartCluster = 0;
  uint32_t videoClusterCount = 0;
  int32_t identifier = 0;
  uint32_t size = 0;  // KB
  int64_t recordedUtc = 0;       // the planner's recording start, seconds since 1970-01-01 UTC
  uint32_t durationSeconds = 0;  // the planner's duration, whole seconds (0 without the field)
  IRecordingView* view = nullptr;  // set by the view that shows the entry
  bool copyMark = true;
  uint32_t copyState = CopyPending;
  uint32_t unreadableSectors = 0;  // video sectors the copy skipped (written as zeros)
};

// Threads: calls come on the thread that reads the planner (the session's worker during a
// recording scan) or runs the copy (the job's thread, for the copy states). A window marshals
// each to its user-interface thread with a blocking queued call, since the entry may change
// once the call returns.
class IRecordingView {
 public:
  virtual ~IRecordingView() = default;
  // Shows a new entry or refreshes one already shown (entry.view tells which).
  virtual void ShowEntry(RecordingEntry& entry) = 0;
  // The entry is about to leave the list; the view drops whatever refers to it.
  virtual void RemoveEntry(RecordingEntry& entry) = 0;
  virtual void SuspendRedraw() = 0;
  virtual void ResumeRedraw() = 0;
  // Brings the entry's row into sight (the copy reveals the recording it is working on).
  virtual void RevealEntry(RecordingEntry&) {}
};

// Recordings of one list, by their entries: those a copy leaves out (CopyJobOptions::leftOut).
using RecordingSet = std::set<const RecordingEntry*>;

// Changes a recording's copy state and refreshes its row when a view shows it.
void SetCopyState(RecordingEntry& entry, uint32_t state);
// Reveals the recording's row in its view (nothing without one).
void ScrollIntoView(RecordingEntry& entry);

// An ordered list of entries owned by the source drive. Entries keep their address for as long
// as they are in the list, so views may refer to them.
class CRecordingList {
 public:
  // Last to first; leading spaces of name are ignored; case-insensitive on 11-character names.
  RecordingEntry* Find(const std::string& name) const;
  // A new entry (texts empty, numbers 0, copy mark set) at the end.
  RecordingEntry& Append();
  // Removes the entry and closes the gap; the view is told first when it shows the entry.
  void Remove(const RecordingEntry& entry);
  void Clear();
  // The entries whose copy mark is off: the recordings the user leaves out of a copy.
  std::set<const RecordingEntry*> Unmarked() const;
  // Sum of the video cluster counts of the entries a copy keeps, those not in leftOut.
  uint64_t KeptVideoClusters(const std::set<const RecordingEntry*>& leftOut) const;

  size_t Size() const { return m_entries.size(); }
  RecordingEntry& operator[](size_t i) const { return *m_entries[i]; }

  void SetView(IRecordingView* view) { m_view = view; }
  IRecordingView* View() const { return m_view; }

 private:
  std::vector<std::unique_ptr<RecordingEntry>> m_entries;
  IRecordingView* m_view = nullptr;
};
