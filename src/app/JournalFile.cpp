// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JournalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/DesktopUser.h"
#include "app/Paths.h"
#include "app/RunLog.h"

// Makes a journal durable by following its writes with fsync, and a new file's creation with an
// fsync of its folder. Create or Append opens the descriptor that Write then uses, closing an
// earlier one first. Opening and deleting take the desktop user's rights, while writing needs just
// the open descriptor. The path outlives Close, so Remove also works on a closed journal.
bool SyncFolder(const std::string& folder) {
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool ok = fsync(dir) == 0;
  close(dir);
  return ok;
}

// Clears text first, so a false return leaves it empty. An empty file still gives true, and a torn
// last line is handed over as it stands.
bool ReadJournalText(const std::string& path, std::string* text) {
  text->clear();
  CUserFileAccess asUser;
  if (!asUser.Ok()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

CJournalFile::~CJournalFile() { Close(); }

void CJournalFile::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool CJournalFile::Create(const std::string& path, const std::string& text) {
  Close();
  if (!EnsureFolder(GetFolderOfPath(path))) {
    LogPrintf("Cannot make the folder of the %s %s\n", m_what.c_str(), path.c_str());
    return false;
  }
  {
    CUserFileAccess asUser;
    if (asUser.Ok()) m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (m_fd < 0) {
    LogPrintf("Cannot create the %s %s: %s\n", m_what.c_str(), path.c_str(), strerror(errno));
    return false;
  }
  m_path = path;
  if (!Write(text)) return false;
  // The new file's name must be durable too before anything it records is done.
  SyncFolder(GetFolderOfPath(path));
  return true;
}

bool CJournalFile::Append(const std::string& path) {
  Close();
  {
    // Needs read access too, for the newline search below; without O_CREAT a missing journal is a
    // failure.
    CUserFileAccess asUser;
    if (asUser.Ok()) m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (m_fd < 0) {
    LogPrintf("Cannot open the %s %s: %s\n", m_what.c_str(), path.c_str(), strerror(errno));
    return false;
  }
  m_path = path;
  // A torn last line would become a record once the next one follows it: cut it off.
  struct stat st {};
  // Walks back to the last newline: with "a\nbc" end goes from 4 to 2, and "bc" is cut.
  off_t end = fstat(m_fd, &st) == 0 ? st.st_size : 0;
  char c = 0;
  while (end > 0 && pread(m_fd, &c, 1, end - 1) == 1 && c != '\n') --end;
  if (end != st.st_size && (ftruncate(m_fd, end) != 0 || fsync(m_fd) != 0)) {
    LogPrintf("Cannot mend the %s %s: %s\n", m_what.c_str(), path.c_str(), strerror(errno));
    Close();
    return false;
  }
  // There is no O_APPEND and pread leaves the offset at 0, so without this seek the next write
  // would land on the first lines.
  if (lseek(m_fd, 0, SEEK_END) < 0) {
    Close();
    return false;
  }
  return true;
}

bool CJournalFile::Write(const std::string& text) {
  if (m_fd < 0) return false;
  size_t off = 0;
  // write may take part of the text; a failure midway can leave a torn line for the next Append to
  // cut.
  while (off < text.size()) {
    ssize_t n = write(m_fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      LogPrintf("Cannot write the %s %s: %s\n", m_what.c_str(), m_path.c_str(), strerror(errno));
      return false;
    }
    off += static_cast<size_t>(n);
  }
  if (fsync(m_fd) != 0) {
    LogPrintf("Cannot flush the %s %s: %s\n", m_what.c_str(), m_path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

void CJournalFile::Remove() {
  Close();
  if (m_path.empty()) return;
  CUserFileAccess asUser;
  if (!asUser.Ok()) return;
  if (unlink(m_path.c_str()) != 0 && errno != ENOENT)
    LogPrintf("Cannot remove the %s %s: %s\n", m_what.c_str(), m_path.c_str(), strerror(errno));
}
