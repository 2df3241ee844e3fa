// SPDX-License-Identifier: GPL-3.0-or-later
// The source's recordings in the grid: one row per recording under the heading row, the row
// found by its directory name (so sorting never loses it), and the row colours that show the copy
// mark and, during a job, the copy state. Workers (the planner scan, the copy) call it through
// IRecordingView; every call runs on the UI thread.
#pragma once

#include <cstdint>

#include "gui/MSFlexGrid.h"
#include "xtvfs/RecordingList.h"

extern const char kRecordingsFormat[];

// Text and background colours (0x00BBGGRR) of a row for a mark and a copy state.
struct RowColours {
  uint32_t text, background;
};
RowColours RecordingRowColours(bool copyMark, uint32_t copyState);
// The same in words ("Marked for copy", "Left out", "Copying", "Copied", "Not copied").
const char* RecordingRowState(bool copyMark, uint32_t copyState);

class IMessageBoxUi;

class CRecordingsGrid : public IRecordingView {
 public:
  explicit CRecordingsGrid(CMSFlexGrid& grid);
  CMSFlexGrid& Grid() { return m_grid; }
  // The list whose entries the rows show (the source's); nullptr when there is no source.
  void SetList(CRecordingList* list) { m_list = list; }
  CRecordingList* List() const { return m_list; }

  // Only the heading row.
  void Clear();
  int FindGridRow(const RecordingEntry& entry) const;
  void ShowInGrid(RecordingEntry& entry);
  void PaintRow(const RecordingEntry& entry, uint32_t text, uint32_t background);
  // Scrolls until the entry's row is visible; stops when scrolling no longer moves the grid or
  // no row can be seen at all (a minimised or too small window).
  void ScrollIntoView(const RecordingEntry& entry);
  void SetCopyMark(RecordingEntry& entry, bool mark);
  // The recording a row shows, by its column 0 text; nullptr for none.
  RecordingEntry* EntryOfRow(int row) const;
  // The information box of a recording.
  static void ShowRecordingInfo(const RecordingEntry& entry, IMessageBoxUi* ui);
  static std::string RecordingInfoText(const RecordingEntry& entry);

  // IRecordingView
  void ShowEntry(RecordingEntry& entry) override;
  void RemoveEntry(RecordingEntry& entry) override;  // keeps the row, detaches the entry
  void SuspendRedraw() override;
  void ResumeRedraw() override;
  void RevealEntry(RecordingEntry& entry) override;

 private:
  void Colour(const RecordingEntry& entry);
  CMSFlexGrid& m_grid;
  CRecordingList* m_list = nullptr;
};
