// SPDX-License-Identifier: GPL-3.0-or-later
// The session's side of resuming a copy: finding the journal of an unfinished copy to the chosen
// destination, offering it when the same copy is started again, and putting the unfinished copy's
// partial image back in place of the new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "app/DesktopUser.h"
#include "app/JournalFile.h"
#include "app/Language.h"
#include "app/Paths.h"
#include "app/RunLog.h"
#include "disk/DiskNames.h"
#include "disk/PartialImage.h"
#include "session/Session.h"
#include "session/UnfinishedCopy.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/XtvDrive.h"

namespace {

void RemoveJournal(const std::string& path, const char* why) {
  CUserFileAccess asUser;
  if (asUser.Ok() && unlink(path.c_str()) == 0) LogPrintf("Removed the copy journal %s: %s\n", path.c_str(), why);
}

// How long ago the unfinished copy last wrote: "under a minute ago", "5 min ago", "3 h ago", "2 days ago".
std::string Ago(int64_t seconds) {
  if (seconds < 60) return Tr("under a minute ago");
  // TRANSLATORS: how long ago the unfinished copy last wrote, in minutes, in hours and in days.
  if (seconds < 3600) return Format(Tr("%ld min ago"), static_cast<long>(seconds / 60));
  if (seconds < 48 * 3600) return Format(Tr("%ld h ago"), static_cast<long>(seconds / 3600));
  const long days = static_cast<long>(seconds / 86400);
  return Format(TrN("%ld day ago", "%ld days ago", static_cast<unsigned long>(days)), days);
}

// The unfinished copy whose journal is at path; none when there is no journal, when --restart
// starts it over, or when it records no chain (those journals are removed).
std::unique_ptr<UnfinishedCopy> ReadUnfinished(const std::string& path, bool restart) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return nullptr;
  if (restart) {
    // An image's partial files are then removed as abandoned.
    RemoveJournal(path, "the copy starts over (--restart)");
    return nullptr;
  }
  auto copy = std::make_unique<UnfinishedCopy>();
  copy->journalPath = path;
  auto journal = std::make_shared<CopyJournal>();
  const int read = ReadCopyJournal(path, journal.get(), &copy->damage);
  // Its opening records are flushed before anything is copied: without them nothing was, and
  // without a chain there is nothing to resume.
  if (read == 0 || (read > 0 && journal->chains.empty())) {
    RemoveJournal(path, "it records no chain");
    return nullptr;
  }
  if (read > 0) copy->journal = journal;
  return copy;
}

}  // namespace

void CSession::FindImageCopyJournal(const std::string& imagePath) {
  m_unfinished.reset();
  const std::string path = ImageCopyJournalPath(imagePath);
  std::unique_ptr<UnfinishedCopy> copy = ReadUnfinished(path, m_restart);
  if (!copy) return;
  if (copy->journal) {
    // The partial file it wrote is the one with the journal's identity whose writer is gone (or,
    // in a window that ran it, is this process, which no longer has it open).
    bool live = false;
    for (const PartialImage& partial : FindPartialImages(imagePath)) {
      if ("image-" + FileIdentity(partial.path) != copy->journal->facts.destinationIdentity) continue;
      if (partial.ownerAlive && partial.pid != getpid()) {
        live = true;
        continue;
      }
      int fd = -1;
      {
        CUserFileAccess asUser;
        if (asUser.Ok()) fd = open(partial.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) continue;
      DiskHolder holder;
      int error = 0;
      copy->partialHold = CDiskHold::Take(fd, HoldMode::Exclusive, &holder, &error);
      close(fd);
      if (!copy->partialHold) {
        live = true;
        continue;
      }
      copy->partialPath = partial.path;
      break;
    }
    if (copy->partialPath.empty()) {
      // Another copy to DEST that runs may be writing it; without its partial file it is stale.
      if (!live) RemoveJournal(path, "the unfinished image it records is gone");
      return;
    }
    LogPrintf("Unfinished copy to %s found: %s (journal %s)\n", imagePath.c_str(), copy->partialPath.c_str(),
              path.c_str());
  }
  m_unfinished = std::move(copy);
}

void CSession::FindDiskCopyJournal(CXtvDrive& drive) {
  m_unfinished.reset();
  const std::string key = DiskCopyKey(drive);
  std::unique_ptr<UnfinishedCopy> copy = key.empty() ? nullptr : ReadUnfinished(DiskCopyJournalPath(key), m_restart);
  if (!copy) return;
  LogPrintf("Unfinished copy to %s found (journal %s)\n", drive.path.c_str(), copy->journalPath.c_str());
  m_unfinished = std::move(copy);
}

bool CSession::AskStartOver(CXtvDrive& drive) {
  // TRANSLATORS: the drive's number, its name and its size in GB.
  const std::string text =
      Format(Tr("Unfinished Zarmo copy found on drive %d: %s (%u GB).\n\nWould you like Zarmo to start over on "
                "this disk? Everything on it will be overwritten."),
             drive.driveNumber, drive.friendlyName.c_str(), drive.volume.diskSize / kSectorsPerGb);
  CMessageBoxDialog box(PromptId::StartOverUnfinished, text, kAppTitle, Mb::YesNo | Mb::IconExclamation | Mb::DefButton2);
  // The copy job writes a new table over the unfinished one; nothing is written here.
  return box.DoModal(m_boxUi) == IdYes;
}

int CSession::OfferResume() {
  if (!m_unfinished || !m_source || !m_destination) return 0;
  UnfinishedCopy& u = *m_unfinished;
  u.accepted = false;
  const std::string dest = m_imageCreated ? m_imagePath : m_destination->friendlyName;
  std::string why;
  if (!u.journal) {
    why = "its journal " + u.journalPath + " is damaged (" + u.damage + ")";
  } else {
    CopyFacts facts = CopyFactsOf(*m_source, *m_destination, m_source->planner.recordings.Unmarked());
    uint64_t sector0 = 0;
    if (m_imageCreated) {
      // The facts of the partial file it would go on with, not of the new one.
      facts.destinationIdentity = "image-" + FileIdentity(u.partialPath);
      sector0 = FileSector0Hash(u.partialPath);
    } else {
      sector0 = Sector0Hash(*m_destination);
    }
    why = ResumeRefusal(*u.journal, facts, sector0);
  }
  if (!why.empty()) {
    u.refusal = why;
    LogPrintf("The unfinished copy to %s cannot be resumed: %s\n", dest.c_str(), why.c_str());
    // TRANSLATORS: the destination, and why its unfinished copy cannot be resumed.
    const std::string text =
        Format(Tr("An unfinished copy to %s was found, but it cannot be resumed: %s.\n\nThe copy starts over."),
               dest.c_str(),
               u.journal ? Tr(why.c_str())
                         : Format(Tr("its journal %s is damaged (%s)"), u.journalPath.c_str(), u.damage.c_str()).c_str());
    CMessageBoxDialog box(text, kAppTitle, Mb::Ok | Mb::IconInformation);
    box.DoModal(m_boxUi);
    return 0;
  }
  const int64_t ago = std::max<int64_t>(0, static_cast<int64_t>(time(nullptr)) - u.journal->lastRecord);
  // TRANSLATORS: the destination, how much of the copy was done, and how long ago it last wrote.
  auto question = [&] {
    return Format(Tr("An unfinished copy of this disk to %s was found (%d %% done, %s). Resume it?"), dest.c_str(),
                  static_cast<int>(u.journal->PercentDone()), Ago(ago).c_str());
  };
  const std::string text = question();
  LogPrintf("%s\n", InEnglish(question).c_str());
  CMessageBoxDialog box(PromptId::ResumeCopy, text, kAppTitle, Mb::YesNo | Mb::IconQuestion);
  if (box.DoModal(m_boxUi) != IdYes) {
    LogPrintf("Resuming declined: the copy starts over\n");
    return -1;
  }
  if (m_imageCreated && !AdoptUnfinishedImage()) {
    u.refusal = N_("its image could not be taken up");
    CMessageBoxDialog failed(Format(Tr("An unfinished copy to %s was found, but it cannot be resumed: %s.\n\nThe copy "
                                       "starts over."),
                                    dest.c_str(), Tr(u.refusal.c_str())),
                             kAppTitle, Mb::Ok | Mb::IconInformation);
    failed.DoModal(m_boxUi);
    return 0;
  }
  u.accepted = true;
  LogPrintf("Resuming the unfinished copy to %s\n", dest.c_str());
  return 1;
}

bool CSession::AdoptUnfinishedImage() {
  UnfinishedCopy& u = *m_unfinished;
  CXtvDrive& drive = *m_destination;
  // The sizes the start checks gave the destination stay; only its file changes.
  const uint32_t diskSize = drive.volume.diskSize;
  drive.Close();
  int renamed = -1;
  {
    CUserFileAccess asUser;
    // The new, empty file under this process's name gives way to the unfinished one.
    if (asUser.Ok()) renamed = rename(u.partialPath.c_str(), m_imageWorkPath.c_str());
  }
  if (renamed != 0) LogPrintf("Could not rename %s to %s (%s)\n", u.partialPath.c_str(), m_imageWorkPath.c_str(),
                              FormatSystemError(errno).c_str());
  else
    SyncFolder(GetFolderOfPath(m_imageWorkPath));
  u.partialHold.reset();
  const bool opened = drive.OpenDiskFile(m_imageWorkPath) && drive.Hold(HoldMode::Exclusive);
  drive.volume.diskSize = diskSize;
  drive.friendlyName = m_imagePath;
  if (renamed == 0 && opened) {
    LogPrintf("The unfinished image %s goes on as %s\n", u.partialPath.c_str(), m_imageWorkPath.c_str());
    u.partialPath.clear();
    return true;
  }
  return false;
}

void CSession::DiscardUnfinishedCopy() {
  if (!m_unfinished) return;
  UnfinishedCopy& u = *m_unfinished;
  if (!u.partialPath.empty() && u.partialHold) {
    CUserFileAccess asUser;
    // Still held: no other copy has taken it meanwhile.
    if (asUser.Ok() && unlink(u.partialPath.c_str()) == 0)
      LogPrintf("Removed %s: the copy to it starts over\n", u.partialPath.c_str());
  }
  m_unfinished.reset();
}
