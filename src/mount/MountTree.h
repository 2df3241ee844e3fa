// SPDX-License-Identifier: GPL-3.0-or-later
// What the read-only mount shows of a disk: the recordings as .ts files in the top folder and the
// disk's own file tree under "files/" (each directory listed once, names decoded as the box
// writes them), with reads served from the chains through a small cache.
// No FUSE here, so that it is tested on its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "copy/RecordingFiles.h"
#include "xtvfs/ChainReader.h"

class CXtvDrive;

struct MountNode {
  std::string name;
  bool directory = false;
  uint32_t first = 0;  // first cluster of a file or stream
  bool video = false;
  uint64_t size = 0;
  time_t mtime = 0;
  std::vector<size_t> children;  // node indexes, for a directory
  // A recording's stream, opened as an extraction opens it (the files under files/ open their
  // own chain at the first read).
  std::shared_ptr<CChainReader> stream;
};

class CMountTree {
 public:
  // Node 0 is the top folder: the recordings (those with a stream to read, each opened by
  // OpenRecordingStream; the others logged and left out) and files/. False with *error when the
  // disk's tree cannot be read.
  bool Build(CXtvDrive& drive, const std::vector<DiskRecording>& recordings, std::string* error);
  // The node at an absolute path ("/", "/files/OTVERT.MAP"); nullptr when there is none.
  const MountNode* Find(const std::string& path) const;
  const MountNode& Node(size_t index) const { return m_nodes[index]; }
  // Reads from a file node: the bytes read (0 at the end), or -EIO. Safe from several threads.
  ssize_t Read(const MountNode& node, char* buffer, size_t size, off_t offset);

  static constexpr size_t kCacheBlockBytes = 256 * 1024;
  static constexpr size_t kCacheBlocks = 16;
  // Bounds on what a damaged tree can cost: files and folders in all, and folders deep.
  static constexpr size_t kMaxNodes = 200000;
  static constexpr unsigned kMaxDepth = 64;

 private:
  size_t AddNode(size_t parent, MountNode node, std::vector<std::string>& used);
  bool AddDirectory(size_t parent, uint32_t cluster, unsigned depth, std::string* error);
  const std::vector<uint8_t>* Block(const MountNode& node, uint64_t block);

  CXtvDrive* m_drive = nullptr;
  std::vector<MountNode> m_nodes;
  std::unordered_set<uint32_t> m_listed;  // directory clusters already under files/
  bool m_nodesCut = false;
  std::mutex m_mutex;
  std::map<const MountNode*, std::unique_ptr<CChainReader>> m_readers;
  // Most recently used first: (node, block) and its bytes.
  std::list<std::pair<std::pair<const MountNode*, uint64_t>, std::vector<uint8_t>>> m_cache;
};

// FAT date and time words as local time.
time_t FatTimeToUnix(uint16_t date, uint16_t time);
