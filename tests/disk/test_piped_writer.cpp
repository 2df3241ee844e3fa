// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the writer that overlaps a source's reads with the destination's writes puts a piece at
// the wrong offset, reuses a buffer still being written, writes on after a failure, or loses the
// failure's reason.
#include "disk/PipedWriter.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr size_t kPiece = 3u << 20;

// Holds every write until the test opens the gate; counts the writes that reached it.
class CGatedIo : public ISectorIo {
 public:
  explicit CGatedIo(ISectorIo& inner) : m_inner(inner) {}
  ssize_t ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) override {
    return m_inner.ReadAt(buffer, bytes, offset, error);
  }
  ssize_t WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_arrived;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
    lock.unlock();
    return m_inner.WriteAt(buffer, bytes, offset, error);
  }
  bool Flush(int* error) override { return m_inner.Flush(error); }
  uint64_t SizeBytes() override { return m_inner.SizeBytes(); }
  bool IsBlockDevice() const override { return false; }
  int Arrived() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrived;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  ISectorIo& m_inner;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_arrived = 0;
  bool m_open = false;
};

std::unique_ptr<CFileSectorIo> NewFile(const std::string& path) {
  FileOpenOptions options;
  options.create = true;
  int error = 0;
  return CFileSectorIo::Open(path, options, &error);
}

template <typename Condition>
bool PollUntil(Condition condition) {
  for (int i = 0; i < 10000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

// The second buffer is ready to fill while the first one's write is still held; both pieces land
// at their offsets once it goes on.
TEST(PipedWriter, FillsOneBufferWhileTheOtherIsWritten) {
  TempDir dir;
  auto file = NewFile(dir.file("out"));
  ASSERT_TRUE(file);
  CGatedIo gated(*file);
  CPipedWriter writer(kPiece);
  ASSERT_TRUE(writer.IsValid());
  EXPECT_EQ(writer.Buffer(), nullptr) << "nothing started";
  writer.Start(gated);
  uint8_t* first = writer.Buffer();
  ASSERT_NE(first, nullptr);
  memset(first, 0x11, kPiece);
  writer.Write(kPiece, 0);
  ASSERT_TRUE(PollUntil([&] { return gated.Arrived() == 1; }));
  uint8_t* second = writer.Buffer();  // the first write is held at the gate meanwhile
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  memset(second, 0x22, kPiece - 512);
  writer.Write(kPiece - 512, kPiece);
  EXPECT_EQ(gated.Arrived(), 1);
  gated.Open();
  int error = 0;
  ASSERT_TRUE(writer.Finish(&error)) << error;
  EXPECT_EQ(gated.Arrived(), 2);
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.file("out"), 0, 2 * kPiece);
  ASSERT_EQ(bytes.size(), 2 * kPiece - 512);
  EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + kPiece, 0x11), static_cast<ptrdiff_t>(kPiece));
  EXPECT_EQ(std::count(bytes.begin() + kPiece, bytes.end(), 0x22), static_cast<ptrdiff_t>(kPiece - 512));
}

// Pieces in turn through both buffers; a write that fails stops the writer: nothing queued after it
// is written, Buffer gives no more buffers, and Finish gives the failure's errno.
TEST(PipedWriter, AFailedWriteStopsItAndFinishGivesTheReason) {
  TempDir dir;
  auto file = NewFile(dir.file("out"));
  ASSERT_TRUE(file);
  CFaultSectorIo faults(std::move(file));
  constexpr int kPieces = 6, kFailing = 3;
  faults.AddBadWriteSector(uint64_t(kFailing) * kPiece / 512 + 100, -1, ENOSPC);
  CPipedWriter writer(kPiece);
  ASSERT_TRUE(writer.IsValid());
  writer.Start(faults);
  int queued = 0;
  for (int i = 0; i < kPieces; ++i) {
    uint8_t* buffer = writer.Buffer();
    if (!buffer) break;
    memset(buffer, 0x30 + i, kPiece);
    writer.Write(kPiece, uint64_t(i) * kPiece);
    ++queued;
  }
  int error = 0;
  EXPECT_FALSE(writer.Finish(&error));
  EXPECT_EQ(error, ENOSPC);
  // The failing piece is the last written: at most the one queued behind it was taken, not written.
  EXPECT_GE(queued, kFailing + 1);
  EXPECT_LE(queued, kFailing + 2);
  const std::vector<CFaultSectorIo::Transfer> transfers = faults.Transfers();
  ASSERT_EQ(transfers.size(), static_cast<size_t>(kFailing + 1));
  for (int i = 0; i <= kFailing; ++i) {
    EXPECT_TRUE(transfers[i].write);
    EXPECT_EQ(transfers[i].lba, uint64_t(i) * kPiece / 512);
  }
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.file("out"), 0, kPieces * kPiece);
  ASSERT_EQ(bytes.size(), kFailing * kPiece);
  for (int i = 0; i < kFailing; ++i)
    EXPECT_EQ(std::count(bytes.begin() + i * kPiece, bytes.begin() + (i + 1) * kPiece, 0x30 + i),
              static_cast<ptrdiff_t>(kPiece));

  // The next file starts afresh with the same buffers: the last one's failure is not its own.
  auto next = NewFile(dir.file("next"));
  ASSERT_TRUE(next);
  writer.Start(*next);
  uint8_t* buffer = writer.Buffer();
  ASSERT_NE(buffer, nullptr);
  memset(buffer, 0x7E, kPiece);
  writer.Write(kPiece, 0);
  ASSERT_TRUE(writer.Finish(&error)) << error;
  const std::vector<uint8_t> second = ReadFileBytes(dir.file("next"), 0, 2 * kPiece);
  EXPECT_EQ(std::count(second.begin(), second.end(), 0x7E), static_cast<ptrdiff_t>(kPiece));
}

}  // namespace
