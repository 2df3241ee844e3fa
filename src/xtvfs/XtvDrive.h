// SPDX-License-Identifier: GPL-3.0-or-later
// CXtvDrive: one disk the program works on, a physical drive or a ".xtv" image file standing in
// for a whole disk, with its XTVFS volume values. Every disk access rests on R_LBA and W_LBA.
#pragma once

#include "disk/DiskHold.h"
#include "disk/SectorIo.h"
#include "job/Job.h"
#include "xtvfs/RecordingList.h"
#include "xtvfs/XtvLayout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Largest single transfer R_LBA and W_LBA issue: 24,064 sectors.
constexpr uint32_t kMaxTransferSectors = 0x5E00;

class CJobBuffers;

class CXtvDrive {
 public:
  CXtvDrive();
  ~CXtvDrive();
  CXtvDrive(const CXtvDrive&) = delete;
  CXtvDrive& operator=(const CXtvDrive&) = delete;

  // Opening and closing. Failures are logged and leave the drive closed (false).
  // A physical drive by its number in the drive list.
  bool OpenPhysicalDrive(int driveNumber, unsigned access = AccessRead | AccessWrite);
  // A physical drive by device path (/dev/sdb); driveNumber is what the drive list calls it.
  // askPassword false: a disk that needs the user's password to be opened is not opened, and
  // nobody is asked (FileOpenOptions::askPassword).
  bool OpenDevicePath(const std::string& devicePath, int driveNumber, unsigned access = AccessRead | AccessWrite,
                      bool askPassword = true);
  // An existing image file.
  bool OpenDiskFile(const std::string& path, unsigned access = AccessRead | AccessWrite);
  // A new image file holding only its signature sector; refused on FAT file systems. A file already at
  // path is an error, unless replaceExisting (tools and tests), which truncates a regular file there.
  bool CreateImageFile(const std::string& path, bool replaceExisting = false);
  // Any handle (memory disks and fault layers in tests and tools); driveNumber -1 for an image.
  void AttachIo(std::unique_ptr<ISectorIo> io, const std::string& path, int driveNumber);
  void Close();

  bool IsOpen() const { return m_io != nullptr; }
  bool IsImage() const { return driveNumber < 0; }
  // Whether sector 0 begins with the signature every .xtv image file carries (false when it
  // cannot be read).
  bool HasImageSignature();
  ISectorIo* Io() { return m_io.get(); }
  const ISectorIo* Io() const { return m_io.get(); }
  // Size of the device or image file in sectors (capped at 0xFFFFFFFF); 0 when closed.
  uint32_t DeviceSectors();
  // errno of the last failed transfer.
  int LastError() const { return m_lastError; }

  // --- the job (job/Job.h) ---
  // The job the drive works for: its stop token, its counters and its questions, on every thread
  // that works with the drive. Until one is bound, the drive's own job: no progress shown, and
  // each question takes its default (logged).
  CJob& Job() {
    CJob* job = m_job.load();
    return job ? *job : m_ownJob;
  }
  // Binds the drive to job for the job's life (bindings to the same job nest). False, logged,
  // while it is bound to another job: a drive works for one job at a time.
  bool BindJob(CJob& job);
  // Ends one binding to job; nothing when the drive is bound to another.
  void UnbindJob(CJob& job);

  // Raw transfers, no prompts. Byte count, 0 on failure.
  uint32_t R_LBA(uint32_t lba, uint32_t count, void* buffer);
  uint32_t W_LBA(uint32_t lba, uint32_t count, const void* buffer);
  // Reads count sectors of a table kept in several copies stride sectors apart, taking each
  // sector from whichever copy reads.
  uint32_t ReadFatCopies(uint32_t lba, uint32_t count, uint32_t copies, uint32_t stride, void* buffer);
  // Forces written sectors to the disk; logged on failure.
  bool Flush();

  // Transfers that isolate a failing sector and ask the user about it. Byte count, 0 on
  // failure or abort.
  uint32_t ReadFsSectors(uint32_t lba, uint32_t count, void* buffer);
  uint32_t WriteFsSectors(uint32_t lba, uint32_t count, const void* buffer);
  uint32_t ReadFileClusters(uint32_t cluster, uint32_t count, void* buffer);
  uint32_t WriteFileClusters(uint32_t cluster, uint32_t count, const void* buffer);
  uint32_t ReadVideoSectors(uint32_t lba, uint32_t count, void* buffer);
  uint32_t WriteVideoSectors(uint32_t lba, uint32_t count, const void* buffer);
  uint32_t ReadVideoClusters(uint32_t cluster, uint32_t count, void* buffer);
  uint32_t WriteVideoClusters(uint32_t cluster, uint32_t count, const void* buffer);

  // Keeps others off the disk while we work: refuses (or asks) when a partition is mounted or
  // held, then holds the whole disk exclusively. True at once for an image file.
  bool LockDriveVolumes(bool force);
  // One partition from partitionStart to partitionEnd of the given type; erases its first sector.
  bool CreatePartition(uint8_t type);
  // Changes the type of partition 1.
  bool SetPartitionType(uint8_t type);
  bool VolumeHeld() const { return m_volumeHeld; }

  // --- volume layout, recognition and destination build (xtvfs/) ---
  // Derives the volume's regions (lbaFfat ... vfatReserve) from the boot sector image, the
  // partition start, the disk size and the layout row. No I/O.
  void ComputeVolumeLayout();
  // Reads the disk's size and partition table, checks the XTVFS boot sector and loads both
  // tables: 1 valid volume, 2 empty partition table (or a new image), 0 not a single XTVFS
  // candidate, -1 error or invalid volume. With offerRepair a physical drive may, after the
  // user agrees, be initialised (no partition table) or have its boot sector rebuilt.
  int ProbeDrive(bool offerRepair);
  // The same with the two offers apart: offerInitialise for a disk without a partition table,
  // offerRepair for a damaged boot sector.
  int ProbeDrive(bool offerRepair, bool offerInitialise);
  // Whether the boot sector image is an XTVFS boot sector; logs the first failing check.
  bool ValidateBootRecord();
  // Writes the boot sector image to the partition start and its backup, after locking the disk.
  bool RepairBootRecord();
  // Writes an empty master boot record whose disk signature is the current time, and re-reads
  // the partition table.
  bool InitialiseDisk();
  // Fills the boot sector and FSInfo images for partitionStart, partitionEnd and diskSize, runs
  // ComputeVolumeLayout and sets RootClus. Always true.
  bool BuildBootRecord();
  // Corrects the total sector count to whole cylinders, runs ComputeVolumeLayout, allocates and
  // initialises fresh FFAT and VFAT images, and logs the layout. False (logged) when memory is short.
  bool CalcDriveInfo();
  // Links the free video clusters into the box's free-run list in the VFAT image. Always true.
  bool ChainVFat();
  // Writes both copies of each table, the boot and FSInfo sectors with their backups and the
  // XFS0 pair. False at the first failed write (logged); what was written stays.
  bool CommitFatStructures();
  // FFAT sectors the FFAT image holds: those of the file area under any known layout. Entries
  // past them can hold no file; a chain that leads there ends as one that leaves the table.
  uint32_t FileAreaFatSectors() const;
  // Reads the FFAT sectors the image holds, each from whichever copy reads; 0 on failure.
  uint32_t ReadFileAreaFat(uint32_t copies);
  // The boot sector image's RootClus.
  uint32_t RootCluster() const;
  void SetRootCluster(uint32_t cluster);

  // --- cluster chains (xtvfs/) ---
  // Chains live in the in-memory tables ffatImage and vfatImage; only the transfers touch the disk.
  // Every walk that follows on-disk links is bounded by the table: loops, 0 links and links
  // outside the table end it.
  static constexpr uint32_t kChainEnd = 0x0FFFFFFF;
  static constexpr uint32_t kLinkMask = 0x0FFFFFFF;
  // Clusters of a file chain (logged link by link), each counted once: a chain that loops ends
  // (logged) at the first cluster seen before; never more than the file area holds.
  uint32_t GetFFatChainLen(uint32_t first);
  // The file area: the clusters after the ones holding the VFAT (2 .. VFAT reserve + 1) up to the
  // video start. File writes land only here.
  uint32_t FileAreaStart() const;
  uint32_t FileAreaEnd() const { return FileAllocEnd(); }
  bool InFileArea(uint32_t first, uint32_t count) const;
  // Clusters of a video chain, 0 when it leaves the video clusters 2 .. VFAT clusters - 1.
  uint32_t GetVFatChainLen(uint32_t first);
  // First fit from the lowest free cluster: a chain of up to count clusters, 0 when none is free.
  // File clusters come only from the file area (wholly before the video start).
  uint32_t AllocFileChain(uint32_t count);
  uint32_t AllocVideoChain(uint32_t count);
  void FreeFileChain(uint32_t first);
  void FreeVideoChain(uint32_t first);
  // Keeps the first keep clusters, ends the chain there and frees the rest (keep 0 frees all).
  void TruncateFileChain(uint32_t first, uint32_t keep);
  // Reads count clusters along the chain: END when read to its end, else the next cluster; 0 on
  // failure (including a chain that breaks off before count clusters).
  uint32_t R_FFatChain(uint32_t first, void* buffer, uint32_t count);
  // Reads count sectors of one file cluster from sector firstSector on (firstSector + count at
  // most 64): a directory's first entries or a small file without its cluster's unused rest.
  // Byte count, 0 on failure (a cluster outside the table included); prompts as R_FFatChain does.
  uint32_t R_FFatSectors(uint32_t cluster, uint32_t firstSector, uint32_t count, void* buffer);
  // Writes count clusters along the chain: first on success, 0 on failure.
  uint32_t W_FFatChain(uint32_t first, const void* buffer, uint32_t count);
  // Copies this drive's file chain onto the destination's chain through the job's DiskBuffer
  // (allocated here when absent): the destination first cluster on success, 0 on failure or a
  // length mismatch. With count, only the chain's first count clusters are copied.
  uint32_t C_FFatChain(uint32_t first, CXtvDrive& destination, uint32_t destinationFirst, CJobBuffers& buffers,
                       uint32_t count = UINT32_MAX);
  // Whether a cluster number lies in the file area's table (a link to one outside ends a chain).
  bool IsFileCluster(uint32_t cluster) const;
  // Masked link of a video cluster, and the length of the run of consecutive clusters at first
  // (at most maxCount, all inside the video clusters). Used by the block copier's two threads.
  bool IsVideoCluster(uint32_t cluster) const;
  uint32_t VideoLink(uint32_t cluster) const { return volume.vfatImage[cluster] & kLinkMask; }
  uint32_t VideoRunLength(uint32_t first, uint32_t maxCount) const;
  // For code that writes free entries into a table directly: the next allocation scans from 2.
  void ResetChainHints();

 private:
  // Every cluster below lowestFree is in use, so first fit may start there. Tied to the table's
  // storage and size, so that a rebuilt table starts from 2 again.
  struct ChainHint {
    const uint32_t* table = nullptr;
    size_t size = 0;
    uint32_t lowestFree = 2;
  };
  // Transfers count clusters along a file chain, a run of consecutive clusters at a time: the
  // cluster after the last one transferred (END at the chain's end), 0 on failure.
  uint32_t TransferFileChain(uint32_t first, uint8_t* buffer, uint32_t count, bool write);
  uint32_t FileRunLength(uint32_t first, uint32_t maxCount) const;
  uint32_t FileAllocEnd() const;
  ChainHint m_fileHint, m_videoHint;

 public:

  // Identity: the path or device opened, the names the drive lists show, the drive number
  // (-1 for an image file).
  std::string path;
  std::string friendlyName;
  std::string volumeName = "<unknown>";
  int driveNumber = 0;

  // The XTVFS volume as the file-system layer found or built it: where its regions lie, its
  // boot, FSInfo and XFS0 sector images and both allocation tables in memory.
  struct Volume {
    uint32_t diskSize = 0;  // "LBA size": whole (virtual) disk in sectors
    uint32_t partitionStart = 0, partitionEnd = 0;
    uint32_t lbaFfat = 0, lbaData = 0, lbaVideo = 0, videoEnd = 0;
    uint32_t ffatSectors = 0, ffatClusters = 0;
    uint32_t vfatSectors = 0, vfatClusters = 0, vfatReserve = 0;
    bool totalSectorsCorrected = false;
    uint8_t bootSector[512] = {};
    uint8_t fsInfo[512] = {};
    uint8_t xfs0Image[512] = {};
    std::vector<uint32_t> ffatImage;
    std::vector<uint32_t> vfatImage;
  } volume;

  // What the planner reader found (planner/): the platform layout, the box data's byte order
  // and, for a source drive, the recordings the planner lists.
  struct Planner {
    // The table's first row until the planner reader finds the disk's own.
    const XtvLayout* layout = &kXtvLayouts[0];
    int32_t dataByteOrder = 0;
    CRecordingList recordings;
  } planner;

  // What the probe found, and the user's answer to its offer.
  struct ProbeFindings {
    // What is on a whole disk that is no XTVFS candidate and is therefore never offered for
    // initialising or as a destination ("a crypto_LUKS volume"); "" when none.
    std::string foreignContents;
    // The user agreed to initialise this uninitialised disk; InitialiseDisk is the first write of
    // the job that uses it, so nothing is written before the job is confirmed.
    bool initialisePending = false;
    // One partition of type 0xFF laid out as the copy job writes it: a copy that did not finish.
    bool unfinishedCopy = false;
  } probe;

  // Observers of the transfers. Empty: not called.
  struct Taps {
    // Sees the data of every ReadFileClusters and ReadVideoClusters that succeeds (the copy hashes
    // its source with it, so that a verification needs no second source read).
    std::function<void(const void* data, size_t bytes, bool video)> read;
    // Sees every WriteFileClusters that succeeds, with its first cluster (the copy's verification
    // checks the files it writes itself against it).
    std::function<void(uint32_t cluster, const void* data, size_t bytes)> fileWrite;
  } taps;

  // Reopens a handle that was opened for reading only for reading and writing, after making the hold
  // exclusive (Hold). True when the handle can write; false when another job holds the disk too
  // (Holder() names it) or it cannot be opened for writing.
  bool EnsureWritable();
  // Whether the handle holds the disk with O_EXCL.
  bool HeldExclusively() const { return m_exclusive; }
  // Holds the disk for the job (disk/DiskHold.h), shared while it is only read, alone once it is
  // written (mode Exclusive, or EnsureWritable later), until Close and across every reopen of the
  // handle. A block device is then also opened with O_EXCL, in the handle's access mode; with
  // deviceExclusive that must succeed (a destination), otherwise a source in use is left to
  // LockDriveVolumes, which asks unless another Zarmo reader holds it (ReadsBesideAnotherJob). False when another Zarmo program holds the disk (LastError() EBUSY,
  // Holder() names it: "zarmo-cli (process 1234)") or the hold cannot be had. True at once for a disk
  // without a handle or a descriptor (a disk in memory).
  bool Hold(HoldMode mode, bool deviceExclusive = false);
  // Whether this reader's block device is held exclusively by another Zarmo job that holds it shared
  // too (only reads it): that job's O_EXCL keeps mounts off, and both may read. Looked up afresh.
  bool ReadsBesideAnotherJob();
  // The mode the disk is held in (Shared also when not held).
  HoldMode HeldAs() const;
  const std::string& Holder() const { return m_holder; }
  // Why the last Hold failed, naming the disk: "PATH is in use by HOLDER" or "PATH cannot be held (ERROR)".
  std::string HoldRefusal() const;
  // After a new partition table on a block device: makes the kernel show partition 1 (re-read,
  // else BLKPG) and polls until its sysfs entry appears, at most maxMs. At once for an image.
  bool WaitForPartition(uint32_t maxMs);

 private:
  bool OpenPath(const std::string& newPath, int number, const FileOpenOptions& options);
  // Zarmo's own hold on the disk (disk/DiskHold.h), taken or made exclusive.
  bool HoldLock(HoldMode mode);
  std::unique_ptr<CFileSectorIo> OpenIo(const char* how, const FileOpenOptions& options);
  // logged: the caller has already logged this transfer's R_LBA/W_LBA line (with its own, in one write).
  uint32_t Transfer(uint32_t lba, uint32_t count, void* buffer, bool write, bool logged = false);
  uint32_t FsTransfer(uint32_t lba, uint32_t count, void* buffer, bool write, bool logged = false);
  uint32_t VideoTransfer(uint32_t lba, uint32_t count, void* buffer, bool write);
  bool RereadPartitionTable();
  // The numbered steps of ProbeDrive; each returns kProbeNext to go on, else the probe's result.
  static constexpr int kProbeNext = 0x7FFFFFFF;
  struct ProbeState;
  int ProbeReadPartitionTable(ProbeState& state, bool offerInitialise);  // 1, 2: size and partition list
  int ProbeCheckPartition(ProbeState& state);                          // 3: one FAT32 partition
  int ProbeCheckBootRecord(ProbeState& state, bool offerRepair);       // 4: the boot sector
  int ProbeLoadTables();                                               // 5: both tables into memory

  std::unique_ptr<ISectorIo> m_io;
  std::unique_ptr<CDiskHold> m_hold;
  CJob m_ownJob{"Drive"};
  std::atomic<CJob*> m_job{nullptr};
  int m_jobBindings = 0;  // nested bindings to m_job (the binding thread only)
  std::string m_holder;  // who holds a disk we could not hold
  DiskHolder m_sharer;   // the reader whose O_EXCL on the device kept ours off
  bool m_volumeHeld = false;
  bool m_exclusive = false;
  // A partition table written without the right to have the kernel re-read it: the disk service
  // is asked to again when the drive closes.
  bool m_rescanPending = false;
  int m_lastError = 0;
};

// Binds a drive to a job while it lives (CXtvDrive::BindJob); Ok() false when the drive works
// for another job.
class CJobBinding {
 public:
  CJobBinding(CXtvDrive& drive, CJob& job) : m_drive(drive), m_job(job), m_ok(drive.BindJob(job)) {}
  ~CJobBinding() {
    if (m_ok) m_drive.UnbindJob(m_job);
  }
  CJobBinding(const CJobBinding&) = delete;
  CJobBinding& operator=(const CJobBinding&) = delete;
  bool Ok() const { return m_ok; }

 private:
  CXtvDrive& m_drive;
  CJob& m_job;
  const bool m_ok;
};

// The access a descriptor was opened with (AccessRead, AccessWrite or both); both when unknown.
unsigned HandleAccess(int fd);

// Writes a master boot record entry's three-byte cylinder-head-sector address for an LBA
// (255 heads, 63 sectors; beyond 1024 cylinders the usual 0xFE 0xFF 0xFF).
void EncodeChs(uint32_t lba, uint8_t out[3]);
