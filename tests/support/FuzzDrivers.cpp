// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzDrivers.h"

#include "MemoryVolume.h"
#include "PlannerImage.h"
#include "planner/ExtentFile.h"
#include "planner/PlannerFormat.h"
#include "planner/PlannerReader.h"
#include "uimodel/MessageBoxDialog.h"

#include <vector>

// Feeds arbitrary bytes to the planner reader and the extent parser on a small in-memory volume,
// and returns a text naming the first broken rule, or "" if all held. Both drivers cut a few
// leading bytes off as settings, use the rest as file contents, run the parser once and then check
// its result and the state it leaves behind. Input too short for the settings counts as a pass.
std::string RunPlannerInput(const uint8_t* data, size_t size, size_t* entries) {
  if (entries) *entries = 0;
  if (size < 5) return "";
  const uint8_t flags = data[0];
  const bool v3 = flags & 1;
  const int platform = (flags >> 1) & 7;
  uint32_t directorySize = LoadLe32(data + 1);
  std::vector<uint8_t> file(data + 5, data + size);
  // Unless the input asks for its own size, the directory entry tells the truth; otherwise it may
  // claim more or less than the file holds.
  if (!(flags & 0x10)) directorySize = static_cast<uint32_t>(file.size());

  CMemoryVolume volume(256, 32);
  // Both recordings on the chain from cluster 2, whose address is the same for every cluster size.
  for (const char* name : {"1000A1B2", "1000A1B3"})
    volume.AddRecording(name, {2, 3},
                        fixture::MakeExtentFile({{0, volume.VideoLba(2)}, {5000, volume.VideoLba(2) + 5000}}, false));
  uint32_t cluster = volume.AddFile(file);
  volume.AddRootEntry(CMemoryVolume::Entry(v3 ? "JOPA    DB3" : "JOPA       ", 0x20, cluster, directorySize));
  int result = ReadPlannerRecordings(volume, platform, nullptr);
  if (result < -1 || result > 1) return "result out of range";
  CRecordingList& list = volume.Drive().planner.recordings;
  if (entries) *entries = list.Size();
  // Just a result of 1 may leave recordings in the list.
  if (result != 1 && list.Size() != 0) return "entries without a planner";
  // The volume was given two recording directories, which bounds the list whatever the planner
  // file says.
  if (list.Size() > 2) return "more entries than recording directories";
  for (size_t i = 0; i < list.Size(); ++i)
    if (list[i].directory.size() != 11 || list[i].videoClusterCount == 0) return "malformed entry";
  return "";
}

// Snapshots the video table, byte order and prompt front end before the parse and compares them
// afterwards; only a repair may alter the table.
std::string RunExtentInput(const uint8_t* data, size_t size, uint32_t* result) {
  if (result) *result = 0;
  if (size < 3) return "";
  const bool big = data[0] & 1, repair = data[0] & 2;
  // Gives 3 to 64 entries. The video cluster below can be up to entries + 1, so two of its values
  // lie outside the table.
  const uint32_t entries = 3 + data[1] % 62;
  uint32_t videoCluster = data[2] % (entries + 2);
  size_t at = 3;
  CMemoryVolume volume(64, entries, 0x1000, 0x1000 + 3008 * 70);
  std::vector<uint32_t>& vfat = volume.Drive().volume.vfatImage;
  for (uint32_t i = 0; i < entries && at < size; ++i, ++at) {
    // The modulus lets links point up to four places past the table: with 3 entries, byte 8
    // becomes link 1 and byte 6 becomes link 6, which is out of range. Byte 254 makes a link to
    // the next cluster with the top bit already set.
    uint8_t b = data[at];
    vfat[i] = b == 0 ? 0 : b == 255 ? kChainEnd : b == 254 ? 0x80000000u | (i + 1) : b % (entries + 4);
  }
  std::vector<uint8_t> extent(data + at, data + size);
  uint32_t extentCluster = volume.AddFile(extent);
  const std::vector<uint32_t> before = vfat;

  ByteOrder order = big ? ByteOrderBig : ByteOrderLittle;
  volume.Drive().planner.dataByteOrder = order;
  CPromptPort& port = volume.Drive().Job().Prompts();
  // Answers the corruption question in advance, so a repair does not wait for a user.
  port.SetAnswer(PromptId::FatCorruption, IdYesToAll);
  IPromptUi* ui = port.Ui();
  uint32_t base = 0;
  uint32_t length = ParseExtentFile(repair, extentCluster, volume, static_cast<uint32_t>(extent.size()), videoCluster,
                                    0, base);
  if (result) *result = length;
  if (volume.Drive().planner.dataByteOrder != order) return "byte order changed";
  if (port.Ui() != ui) return "prompt front end changed";
  // Checked first, since the comparisons below index both tables alike.
  if (vfat.size() != before.size()) return "table resized";
  if (vfat[0] != before[0] || vfat[1] != before[1]) return "entry 0 or 1 changed";
  // Marks that came with the input are accepted; just those the parser added count.
  for (size_t i = 0; i < vfat.size(); ++i)
    if ((vfat[i] & 0x80000000u) && !(before[i] & 0x80000000u)) return "mark left in the table";
  if (!repair && vfat != before) return "table changed without repair";
  return "";
}
