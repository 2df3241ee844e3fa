// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/MountTree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/Endian.h"
#include "app/RunLog.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/DirEntry.h"

// Builds the mount's tree of nodes from a disk and answers path lookups and reads on it. Build
// puts the recordings in the top folder, then lists the disk's directories recursively under
// "files", logging what it has to leave out. Nodes refer to each other by index in one vector, so
// a pointer from Find holds only until the next Build. Reads go through a cache of fixed-size
// blocks keyed by node address, which Read guards with a mutex.
time_t FatTimeToUnix(uint16_t date, uint16_t time) {
  if (date == 0) return 0;
  struct tm t {};
  t.tm_year = 80 + (date >> 9);
  // FAT counts months from 1 and struct tm from 0. Date 0x5A21 holds year 45, month 1 and day 1,
  // so it gives 1 January 2025.
  t.tm_mon = ((date >> 5) & 0x0F) - 1;
  t.tm_mday = date & 0x1F;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 0x3F;
  // Seconds are stored halved to fit five bits, so times are even.
  t.tm_sec = (time & 0x1F) * 2;
  // Lets mktime work out whether daylight saving applied on that date.
  t.tm_isdst = -1;
  return mktime(&t);
}

namespace {

time_t EntryTime(const uint8_t* e) {
  return FatTimeToUnix(LoadLe16(e + DirField::WriteDate), LoadLe16(e + DirField::WriteTime));
}

std::string EntryName(const uint8_t* e) {
  std::string name = ShortNameText(e);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return MakeSafeFileName(name);
}

}  // namespace

// The used list belongs to one folder, so the same name may occur in different folders.
size_t CMountTree::AddNode(size_t parent, MountNode node, std::vector<std::string>& used) {
  node.name = MakeUniqueName(node.name, used);
  m_nodes.push_back(std::move(node));
  size_t index = m_nodes.size() - 1;
  // The parent is reached by index after the push, because push_back may move every node and leave
  // an earlier reference dangling.
  m_nodes[parent].children.push_back(index);
  return index;
}

bool CMountTree::AddDirectory(size_t parent, uint32_t cluster, unsigned depth, std::string* error) {
  std::vector<DirListEntry> entries;
  if (!ReadDirectoryEntries(*m_drive, cluster, &entries, error)) return false;
  std::vector<std::string> used;
  for (const DirListEntry& e : entries) {
    // Recordings count towards the limit too. Stopping returns true, so what was collected stays
    // usable, and the flag keeps the message to one line while the recursion unwinds.
    if (m_nodes.size() >= kMaxNodes) {
      if (!m_nodesCut) LogPrintf("Mount: more than %zu files and folders; the rest are left out\n", kMaxNodes);
      m_nodesCut = true;
      return true;
    }
    MountNode node;
    node.name = EntryName(e.raw);
    node.mtime = EntryTime(e.raw);
    node.first = DirEntryFirstCluster(e.raw);
    if (IsDirectoryEntry(e.raw)) {
      // Each directory is listed once, wherever else the tree points at it: a loop back to a
      // parent or entries cross-linked to one directory would otherwise list it again and again.
      if (node.first == 0 || !m_listed.insert(node.first).second) {
        LogPrintf("Mount: %s left out: its directory (cluster %08x) is listed already\n", node.name.c_str(),
                  node.first);
        continue;
      }
      if (depth >= kMaxDepth) {
        LogPrintf("Mount: %s left out: more than %u folders deep\n", node.name.c_str(), kMaxDepth);
        continue;
      }
      node.directory = true;
      size_t index = AddNode(parent, node, used);
      std::string why;
      // A failure below stays in its own text: the folder is kept without children and its
      // siblings are still listed.
      if (!AddDirectory(index, node.first, depth + 1, &why))
        LogPrintf("Mount: %s left empty: %s\n", node.name.c_str(), why.c_str());
      continue;
    }
    node.video = IsVideoStreamEntry(e.raw);
    CChainReader reader;
    std::string why;
    // Opened here only to prove the chain readable and to learn its size. This reader ends with
    // the loop pass, so a large tree does not keep one per file.
    if (!reader.Open(*m_drive, node.first, node.video, EntryDataSize(e.raw), ChainReadMode::Strict, &why)) {
      LogPrintf("Mount: %s left out: %s\n", node.name.c_str(), why.c_str());
      continue;
    }
    node.size = reader.Size();
    AddNode(parent, node, used);
  }
  return true;
}

bool CMountTree::Build(CXtvDrive& drive, const std::vector<DiskRecording>& recordings, std::string* error) {
  m_drive = &drive;
  m_nodes.clear();
  MountNode top, files;
  top.directory = files.directory = true;
  files.name = "files";
  m_nodes.push_back(top);
  // Takes the name in advance, so that a recording called "files" cannot hide the folder.
  std::vector<std::string> used = {"files"};
  // This must be the second node pushed: the child link below and the AddDirectory call at the end
  // both rely on index 1.
  m_nodes.push_back(files);
  m_nodes[0].children.push_back(1);
  for (const DiskRecording& r : recordings) {
    MountNode node;
    node.name = r.fileName;
    node.first = r.streamFirst;
    node.video = true;
    node.mtime = EntryTime(r.streamEntry);
    node.stream = std::make_shared<CChainReader>();
    std::string why;
    if (!OpenRecordingStream(drive, r, ChainReadMode::Strict, node.stream.get(), &why)) {
      LogPrintf("Mount: %s left out: %s\n", r.fileName.c_str(), why.c_str());
      continue;
    }
    node.size = node.stream->Size();
    AddNode(0, node, used);
  }
  // The root counts as listed from the start, so an entry pointing back at it is left out.
  m_listed = {drive.RootCluster()};
  m_nodesCut = false;
  return AddDirectory(1, drive.RootCluster(), 0, error);
}

const MountNode* CMountTree::Find(const std::string& path) const {
  if (m_nodes.empty()) return nullptr;
  size_t at = 0, pos = 0;
  // Slashes are skipped wherever they stand, so "" and "/" both give node 0. For "/files/A" the
  // parts are "files" and then "A", each matched exactly, including case.
  while (pos < path.size()) {
    if (path[pos] == '/') {
      ++pos;
      continue;
    }
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    pos = end;
    if (!m_nodes[at].directory) return nullptr;
    bool found = false;
    for (size_t child : m_nodes[at].children)
      if (m_nodes[child].name == part) {
        at = child;
        found = true;
        break;
      }
    if (!found) return nullptr;
  }
  return &m_nodes[at];
}

// Call with m_mutex held, and use the result before the next call, which may evict it.
const std::vector<uint8_t>* CMountTree::Block(const MountNode& node, uint64_t block) {
  const auto key = std::make_pair(&node, block);
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
    if (it->first == key) {
      // Splicing moves the entry to the front without copying its bytes, which keeps the list in
      // order of use.
      m_cache.splice(m_cache.begin(), m_cache, it);
      return &m_cache.front().second;
    }
  CChainReader* reader = node.stream.get();
  std::unique_ptr<CChainReader>& fileReader = m_readers[&node];
  if (!reader && fileReader) reader = fileReader.get();
  if (!reader) {
    fileReader = std::make_unique<CChainReader>();
    reader = fileReader.get();
    if (!reader->Open(*m_drive, node.first, node.video, node.size, ChainReadMode::Strict, nullptr)) {
      // Clears the slot so that a later read tries to open the chain again.
      fileReader.reset();
      return nullptr;
    }
  }
  std::vector<uint8_t> data(kCacheBlockBytes);
  int64_t got = reader->ReadAt(data.data(), data.size(), block * kCacheBlockBytes);
  if (got < 0) return nullptr;
  // The last block of a file may be shorter; Read relies on this size to see where the data ends.
  data.resize(static_cast<size_t>(got));
  if (m_cache.size() >= kCacheBlocks) m_cache.pop_back();
  m_cache.emplace_front(key, std::move(data));
  return &m_cache.front().second;
}

ssize_t CMountTree::Read(const MountNode& node, char* buffer, size_t size, off_t offset) {
  if (node.directory) return -EISDIR;
  if (offset < 0) return -EINVAL;
  // Held for the whole read, since Block changes the cache and the reader map and the copy uses
  // bytes the cache owns.
  std::lock_guard<std::mutex> lock(m_mutex);
  uint64_t pos = static_cast<uint64_t>(offset);
  size_t done = 0;
  // With 256 KiB blocks, 1000 bytes from offset 262000 take 144 from block 0 and 856 from block 1.
  while (done < size && pos < node.size) {
    const uint64_t block = pos / kCacheBlockBytes;
    const std::vector<uint8_t>* data = Block(node, block);
    // Bytes already copied are reported first; the error comes back only if the very first block
    // fails.
    if (!data) return done > 0 ? static_cast<ssize_t>(done) : -EIO;
    const size_t within = static_cast<size_t>(pos % kCacheBlockBytes);
    // A block that ends early stops the read; without this an empty block would loop forever.
    if (within >= data->size()) break;
    const size_t take = std::min(size - done, data->size() - within);
    memcpy(buffer + done, data->data() + within, take);
    done += take;
    pos += take;
  }
  return static_cast<ssize_t>(done);
}
