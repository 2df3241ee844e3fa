// SPDX-License-Identifier: GPL-3.0-or-later
// Small XTVFS volumes on memory disks for the chain and copier tests: the volume values are set
// directly, the tables are empty, and every transfer is recorded by a fault layer.
#pragma once

#include "TestFiles.h"
#include "app/RunLog.h"
#include "disk/SectorIo.h"
#include "xtvfs/XtvDrive.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace chaintest {

constexpr uint32_t kEnd = 0x0FFFFFFF;

struct Geometry {
  uint32_t V = 64;                  // video cluster sectors
  uint32_t ffatClusters = 512;      // FFAT numbers the file area and the video region
  uint32_t fileAreaClusters = 128;  // file clusters before the video start
  uint32_t vfatClusters = 64;       // VFAT entries describing the video region, 0 and 1 included
};

// Sector 256 is file cluster 2; sectors below it stand for the boot record and the FFAT, so a
// transfer there means a wild cluster number.
constexpr uint32_t kLbaData = 256;

inline uint32_t VideoEnd(const Geometry& g) {
  return kLbaData + g.fileAreaClusters * 64 + (g.vfatClusters > 2 ? g.vfatClusters - 2 : 0) * g.V;
}

inline size_t RoundUp128(uint32_t entries) { return (static_cast<size_t>(entries) + 127) / 128 * 128; }

// Volume values and empty tables (with room past the counted entries) for an open drive.
inline void SetVolumeValues(CXtvDrive& drive, const XtvLayout* layout, const Geometry& g) {
  drive.planner.layout = layout;
  drive.volume.lbaFfat = 32;
  drive.volume.lbaData = kLbaData;
  drive.volume.lbaVideo = kLbaData + g.fileAreaClusters * 64;
  drive.volume.videoEnd = VideoEnd(g);
  drive.volume.ffatClusters = g.ffatClusters;
  drive.volume.vfatClusters = g.vfatClusters;
  drive.volume.ffatImage.assign(RoundUp128(g.ffatClusters + 2), 0);
  drive.volume.ffatImage[0] = 0x0FFFFFF8;
  drive.volume.ffatImage[1] = kEnd;
  drive.volume.vfatImage.assign(RoundUp128(g.vfatClusters + 2), 0);
  drive.volume.partitionStart = 0;
  drive.volume.partitionEnd = drive.volume.videoEnd;
}

// Calls a function before every transfer (on the transferring thread), e.g. to request an abort
// in the middle of a copy.
class HookSectorIo : public ISectorIo {
 public:
  using Hook = std::function<void(bool write, uint64_t lba)>;
  explicit HookSectorIo(std::unique_ptr<ISectorIo> inner) : m_inner(std::move(inner)) {}
  void SetHook(Hook hook) { m_hook = std::move(hook); }
  ssize_t ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) override {
    if (m_hook) m_hook(false, offset / 512);
    return m_inner->ReadAt(buffer, bytes, offset, error);
  }
  ssize_t WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) override {
    if (m_hook) m_hook(true, offset / 512);
    return m_inner->WriteAt(buffer, bytes, offset, error);
  }
  bool Flush(int* error) override { return m_inner->Flush(error); }
  uint64_t SizeBytes() override { return m_inner->SizeBytes(); }
  bool IsBlockDevice() const override { return m_inner->IsBlockDevice(); }

 private:
  std::unique_ptr<ISectorIo> m_inner;
  Hook m_hook;
};

class ChainVolume {
 public:
  explicit ChainVolume(const Geometry& g = Geometry(), bool fillRandom = false, uint32_t seed = 1) : geometry(g) {
    uint64_t bytes = static_cast<uint64_t>(VideoEnd(g)) * 512;
    auto memory = std::make_unique<CMemorySectorIo>(bytes);
    mem = memory.get();
    if (fillRandom) {
      std::mt19937_64 random(seed);
      auto* words = reinterpret_cast<uint64_t*>(mem->Data().data());
      for (size_t i = 0; i < bytes / 8; ++i) words[i] = random();
    }
    auto hooked = std::make_unique<HookSectorIo>(std::move(memory));
    hook = hooked.get();
    auto fault = std::make_unique<CFaultSectorIo>(std::move(hooked));
    io = fault.get();
    drive.AttachIo(std::move(fault), "mem.xtv", -1);
    // Attaching closes the drive, which clears its tables: the volume values come after.
    layout = kXtvLayouts[0];
    layout.VideoClusterSectors = g.V;
    SetVolumeValues(drive, &layout, g);
  }

  uint64_t VideoLba(uint32_t c) const { return drive.volume.lbaVideo + static_cast<uint64_t>(c - 2) * geometry.V; }
  uint64_t FileLba(uint32_t c) const { return kLbaData + static_cast<uint64_t>(c - 2) * 64; }
  const uint8_t* VideoCluster(uint32_t c) const { return mem->Data().data() + VideoLba(c) * 512; }
  const uint8_t* FileCluster(uint32_t c) const { return mem->Data().data() + FileLba(c) * 512; }
  size_t VideoBytes() const { return static_cast<size_t>(geometry.V) * 512; }

  Geometry geometry;
  XtvLayout layout;
  CXtvDrive drive;
  CFaultSectorIo* io;
  HookSectorIo* hook;
  CMemorySectorIo* mem;

 private:
};

// Inclusive runs, expanded: Runs({{10, 13}, {40, 55}}).
inline std::vector<uint32_t> Runs(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
  std::vector<uint32_t> clusters;
  for (auto [first, last] : runs)
    for (uint32_t c = first; c <= last; ++c) clusters.push_back(c);
  return clusters;
}

// Links the clusters in order and ends the chain; returns the first cluster.
inline uint32_t Link(std::vector<uint32_t>& table, const std::vector<uint32_t>& chain) {
  for (size_t i = 0; i < chain.size(); ++i) table[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEnd;
  return chain.empty() ? kEnd : chain.front();
}

// The run log written into a temporary folder for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() { OpenRunLogIn(m_dir.path()); }
  ~LogCapture() { CloseRunLog(); }
  std::string Text() const { return ReadWholeFile(m_dir.file("Zarmo.log")); }
  bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }

 private:
  TempDir m_dir;
};

}  // namespace chaintest
