// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the folder that keeps zeros as holes (zarmo-nodirectfs --sparse-writes) loses or changes
// bytes, keeps a stale block where zeros were written over data, or ends a file short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

TEST(SparseFolder, ZerosBecomeHolesAndEveryByteReadsBackAsWritten) {
  SparseFolder folder;
  if (!folder.ok()) GTEST_SKIP() << folder.skipReason();
  const std::string path = folder.file("f");
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::vector<char> want;
  auto write = [&](uint64_t at, const std::vector<char>& bytes) {
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    if (want.size() < at + bytes.size()) want.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), want.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const std::vector<char> data(10000, 'd'), zeros(1 << 20, 0);
  write(0, data);               // data over a block edge
  write(10000, zeros);          // zeros from the middle of a block on
  write(3 << 20, data);         // data after a gap
  write(4096, zeros);           // zeros over data already written
  write(5 << 20, zeros);        // zeros at the end still make the file that long
  write((5 << 20) + 100, {'x'});  // one byte inside those zeros
  close(fd);

  const std::string backing = folder.backingFile("f");
  EXPECT_EQ(ReadWholeFile(path), std::string(want.begin(), want.end()));
  EXPECT_EQ(ReadWholeFile(backing), std::string(want.begin(), want.end()));
  struct stat st {};
  ASSERT_EQ(stat(backing.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(want.size()));
  // Kept: block 0 (the data left of the first write), the three after the gap, the one byte's.
  EXPECT_LE(st.st_blocks * 512, 8 * 4096) << st.st_blocks;
}

}  // namespace
