// SPDX-License-Identifier: GPL-3.0-or-later
#include "SourceDisk.h"

#include <cstring>

#include "PlannerImage.h"
#include "VolumeTestUtil.h"
#include "copy/CopySetup.h"
#include "copy/DirectoryCopy.h"
#include "planner/PlannerFormat.h"
#include "xtvfs/JobBuffers.h"
#include "xtvfs/VolumeFormat.h"

// Builds small XTVFS volumes, runs backups of them and checks video content. The constructor
// formats the volume; the Add methods then allocate clusters and return the numbers or entries
// that directories refer to. SetRoot writes the top-level entries, and Finish comes last,
// committing the tables and returning the image bytes for OpenVolume or RunBackup. VideoMatches
// recomputes the pattern AddVideo wrote, so no copy of the source data has to be kept.
CSourceDisk::CSourceDisk(uint32_t cylinders, const XtvLayout* layout, const std::string& imagePath) {
  if (imagePath.empty()) {
    auto io = std::make_unique<CMemorySectorIo>(512);
    // The drive takes ownership of the sector store; this raw pointer is kept to read the bytes
    // back, and stays null for an image file, which is how Finish tells the two apart.
    m_memory = io.get();
    m_drive.AttachIo(std::move(io), "source.xtv", -1);
  } else {
    m_drive.CreateImageFile(imagePath);
  }
  m_drive.planner.layout = layout;
  m_drive.volume.partitionStart = 63;
  // The end is exclusive: the volume's last sector is partitionEnd - 1.
  m_drive.volume.partitionEnd = 63 + cylinders * kCylinderSectors;
  m_drive.volume.diskSize = m_drive.volume.partitionEnd;
  m_drive.BuildBootRecord();
  m_drive.CreatePartition(0xFF);
  m_drive.LockDriveVolumes(true);
  m_drive.CalcDriveInfo();
  // Makes the root a chain of one cluster, the amount SetRoot writes.
  m_drive.volume.ffatImage[m_drive.RootCluster()] = kFatEnd;
}

uint32_t CSourceDisk::AddFile(const std::vector<uint8_t>& bytes) {
  // Rounds up, so one byte beyond a full cluster takes a second one. Empty input allocates nothing
  // and gives 0.
  uint32_t clusters = static_cast<uint32_t>((bytes.size() + kFileClusterBytes - 1) / kFileClusterBytes);
  if (clusters == 0) return 0;
  uint32_t first = m_drive.AllocFileChain(clusters);
  std::vector<uint8_t> data(static_cast<size_t>(clusters) * kFileClusterBytes, 0);
  memcpy(data.data(), bytes.data(), bytes.size());
  m_drive.W_FFatChain(first, data.data(), clusters);
  return first;
}

uint8_t VideoPatternByte(uint8_t tag, uint32_t index, size_t offset) {
  // offset * 7 alone repeats every 256 bytes, so the offset >> 9 term is what makes neighbouring
  // sectors differ. For tag 1, index 2, offset 513: 3591 + 13 + 62 + 101 = 3767, which leaves 183
  // in the low byte.
  return static_cast<uint8_t>((offset * 7 + (offset >> 9) * 13 + index * 31 + tag * 101) & 0xFF);
}

std::vector<uint8_t> VideoPattern(uint8_t tag, uint32_t index, uint32_t clusterSectors) {
  std::vector<uint8_t> data(static_cast<size_t>(clusterSectors) * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = VideoPatternByte(tag, index, i);
  return data;
}

uint32_t CSourceDisk::AddVideo(uint32_t clusters, uint8_t tag) {
  uint32_t first = m_drive.AllocVideoChain(clusters);
  uint32_t c = first;
  for (uint32_t i = 0; i < clusters; ++i) {
    m_drive.WriteVideoClusters(c, 1, VideoPattern(tag, i, m_drive.planner.layout->VideoClusterSectors).data());
    // Follows the link instead of adding one, so the pattern index is the position in the chain,
    // as VideoMatches expects.
    c = m_drive.VideoLink(c);
  }
  return first;
}

std::vector<uint8_t> CSourceDisk::ExtentFor(uint32_t first, uint32_t clusters) const {
  const uint32_t v = m_drive.planner.layout->VideoClusterSectors;
  // Cluster numbers start at 2, so first = 5 lies three clusters past lbaVideo. The length stops
  // 100 sectors short of the chain's end, so clusters * v must exceed 100.
  uint32_t lba = m_drive.volume.lbaVideo + (first - 2) * v, length = clusters * v - 100;
  return fixture::MakeExtentFile({{0, lba}, {length, lba + length}}, false);
}

void CSourceDisk::WriteDirectory(uint32_t cluster, const std::vector<FixtureEntry>& entries) {
  // The entries must fit in this single cluster; unused slots stay zero.
  std::vector<uint8_t> dir(kFileClusterBytes, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string name = entries[i].name11;
    name.resize(11, ' ');
    FormatDirEntry(MakeDirEntry(name.c_str(), entries[i].attributes, entries[i].cluster, entries[i].size),
                   dir.data() + i * kDirEntrySize);
  }
  m_drive.W_FFatChain(cluster, dir.data(), 1);
}

uint32_t CSourceDisk::NextFileCluster() {
  uint32_t c = m_drive.AllocFileChain(1);
  // Frees the cluster again at once, so the number holds only until something else is allocated.
  m_drive.FreeFileChain(c);
  return c;
}

uint32_t CSourceDisk::AddDirectory(const std::vector<FixtureEntry>& entries, uint32_t parent, bool dots) {
  // Allocated before the entries are put together because "." has to carry the directory's own
  // cluster.
  uint32_t cluster = m_drive.AllocFileChain(1);
  std::vector<FixtureEntry> all;
  if (dots) all = {{kDotName, kAttrDotEntry, cluster, 0}, {kDotDotName, kAttrDotEntry, parent, 0}};
  all.insert(all.end(), entries.begin(), entries.end());
  WriteDirectory(cluster, all);
  return cluster;
}

FixtureEntry CSourceDisk::AddRecording(const std::string& name8, uint32_t clusters, uint8_t tag) {
  std::string n = name8;
  n.resize(8, ' ');
  uint32_t video = AddVideo(clusters, tag);
  std::vector<uint8_t> extent = ExtentFor(video, clusters);
  uint32_t extentCluster = AddFile(extent);
  // Comes after the video and the extent file, whose first clusters it records. The new directory
  // is reachable only once the caller passes the returned entry to SetRoot.
  uint32_t dir = AddDirectory({{n + "STR", kAttrVideoStream | kAttrArchive, video, clusters * 1000},
                               {n + "EXT", kAttrArchive, extentCluster, static_cast<uint32_t>(extent.size())}});
  return {n + "   ", kAttrDirectory, dir, 0};
}

void CSourceDisk::SetRoot(const std::vector<FixtureEntry>& entries) {
  std::vector<FixtureEntry> all = {{kRootSignature, kAttrVolumeLabel, 0, 0}};
  all.insert(all.end(), entries.begin(), entries.end());
  WriteDirectory(m_drive.RootCluster(), all);
}

std::vector<uint8_t> CSourceDisk::Finish() {
  // Has to precede the commit, or the links it makes would be missing from the tables written out.
  m_drive.ChainVFat();
  m_drive.CommitFatStructures();
  m_drive.SetPartitionType(0x0C);
  if (!m_memory) {
    uint8_t zero[512] = {};
    // Writing the last sector extends the image file to the full volume size; the memory image
    // gets the same through resize below.
    m_drive.W_LBA(m_drive.volume.partitionEnd - 1, 1, zero);
    m_drive.Flush();
    return {};
  }
  std::vector<uint8_t> bytes = m_memory->Data();
  bytes.resize(static_cast<size_t>(m_drive.volume.partitionEnd) * 512, 0);
  return bytes;
}

bool OpenVolume(CXtvDrive& drive, const std::vector<uint8_t>& bytes) {
  AttachMemoryDisk(drive, bytes);
  drive.planner.dataByteOrder = ByteOrderLittle;
  return drive.ProbeDrive(false) == 1;
}

RecordingEntry& ListRecording(CXtvDrive& drive, const std::string& directory, uint32_t clusters, bool mark) {
  RecordingEntry& e = drive.planner.recordings.Append();
  e.directory = directory;
  e.directory.resize(11, ' ');
  e.channel = "Channel";
  e.title = "Title " + directory;
  e.videoClusterCount = clusters;
  e.copyMark = mark;
  return e;
}

bool VideoMatches(CXtvDrive& drive, uint32_t first, uint32_t clusters, uint8_t tag) {
  CVolumeReader reader(drive);
  std::vector<uint32_t> chain = reader.VideoChain(first);
  // Also keeps chain[i] in range in the loop below.
  if (chain.size() != clusters) return false;
  const uint32_t v = drive.planner.layout->VideoClusterSectors;
  std::vector<uint8_t> data(static_cast<size_t>(v) * 512);
  for (uint32_t i = 0; i < clusters; ++i)
    if (drive.ReadVideoClusters(chain[i], 1, data.data()) == 0 || data != VideoPattern(tag, i, v)) return false;
  return true;
}

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  // i * 17 repeats every 256 bytes, and i >> 8 shifts each following block: with seed 1, byte 1 is
  // 18 but byte 257 is 19.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 17 + (i >> 8));
  return b;
}

JobRun RunBackup(const std::vector<uint8_t>& sourceBytes, const std::function<void(CXtvDrive&)>& prepare,
                 const std::function<void(CopyJobOptions&, CFaultSectorIo&, CXtvDrive&)>& configure, CJob* job) {
  JobRun run;
  CJob ownJob("Backup");
  CJob& theJob = job ? *job : ownJob;
  CXtvDrive source, destination;
  // A source that fails to probe returns the defaults: Failed with an empty error.
  if (!OpenVolume(source, sourceBytes)) return run;
  prepare(source);
  auto memory = std::make_unique<CMemorySectorIo>(512);
  CMemorySectorIo* inner = memory.get();
  auto fault = std::make_unique<CFaultSectorIo>(std::move(memory));
  // The destination owns both layers; these pointers stay usable because it lives until the
  // function returns.
  CFaultSectorIo* faults = fault.get();
  destination.AttachIo(std::move(fault), "/tmp/dest.xtv", -1);
  // The entries ListRecording unmarked are what the copy leaves out, as the session passes them.
  CCopySetup setup(source, destination, "/tmp/dest.xtv", source.planner.recordings.Unmarked());
  setup.SetFreeSpaceQuery([](const std::string&, uint64_t& a, uint64_t& t, uint64_t& f, int&) {
    // Reports 1 TiB everywhere, so the result does not depend on the space free on the machine
    // running the test.
    a = t = f = 1ull << 40;
    return true;
  });
  setup.UpdateSizeControls();
  if (setup.StartState() != 1) {
    run.error = setup.StatusText();
    return run;
  }
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.leftOut = source.planner.recordings.Unmarked();
  options.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) {
    run.sourceErrors = theJob.SourceErrors();
    // Copied out here because the source drive ends with this function and the caller receives
    // only run.
    for (size_t i = 0; i < source.planner.recordings.Size(); ++i) run.copyStates.push_back(source.planner.recordings[i].copyState);
    buffers.Release();
  };
  // Called after the defaults are set, so it can override them, and after the setup, so faults it
  // arms affect only the job.
  if (configure) configure(options, *faults, destination);
  run.result = RunCopyJob(theJob, source, destination, options, &run.error);
  // Taken whatever the result, so a test can also inspect what a failed job left behind.
  run.destinationBytes = inner->Data();
  return run;
}
