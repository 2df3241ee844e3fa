// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli extract: write recordings' video streams out of a disk or image as .ts files, without
// restoring the disk.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "session/ExtractJob.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

void PrintReadProblem(const DiskReadProblem& problem) {
  if (problem.check == DiskReadCheck::OpenFailed && problem.reason == CSession::PermissionProblem(problem.disk, EACCES))
    fprintf(stderr, "zarmo-cli: %s\n", problem.reason.c_str());
  else if (problem.check == DiskReadCheck::OpenFailed)
    fprintf(stderr, Tr("zarmo-cli: cannot open %s: %s\n"), problem.disk.c_str(), problem.reason.c_str());
  else if (problem.check == DiskReadCheck::InUse)
    PrintHeld(problem.disk, problem.reason);
  else
    fprintf(stderr, "zarmo-cli: %s: %s\n", problem.disk.c_str(), problem.reason.c_str());
}

int CmdExtract(const ExtractArgs& args) {
  const std::string& folder = args.folder;
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, Tr("zarmo-cli: %s is not a folder\n"), folder.c_str());
    return 1;
  }
  // --bad-sectors skip or abort answers the failing-sector problems of the job (its policy).
  CSession session;
  PrepareSession(session);
  SourceScanResult scan;
  if (!OpenAndScanSource(session, args.disk, AccessRead, &scan)) return 1;
  if (!scan.Ok()) {
    fprintf(stderr, "zarmo-cli: %s: %s\n", args.disk.c_str(), CommandLineScanMessage(scan, session.Platform()).c_str());
    return 1;
  }
  // The recordings by their directories (as the copy's marks take them), or every one the planner lists.
  CRecordingList& list = *session.Recordings();
  std::vector<const RecordingEntry*> chosen;
  for (const std::string& dir : args.dirs) {
    const RecordingEntry* entry = list.Find(dir);
    if (!entry) {
      fprintf(stderr, Tr("zarmo-cli: no recording in directory %s\n"), dir.c_str());
      return 2;
    }
    chosen.push_back(entry);
  }
  if (args.all)
    for (size_t i = 0; i < list.Size(); ++i) chosen.push_back(&list[i]);

  ExtractJobResult result;
  CCliJobRunner runner;
  if (runner.Run(session, [&] { return session.StartSourceExtraction(chosen, folder, &result); }) != 0) return 1;
  for (const std::string& path : result.written) printf("%s\n", path.c_str());
  for (const std::string& f : result.notSaved) fprintf(stderr, Tr("zarmo-cli: could not extract %s\n"), f.c_str());
  if (result.aborted) fputs(Tr("Extraction aborted.\n"), stderr);
  return result.Ok() ? 0 : 1;
}
