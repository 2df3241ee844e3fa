// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli verify: compare two disks or images (a backup and its disk, a restore and its image)
// file by file and recording by recording.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "session/Session.h"

int CmdVerify(const VerifyArgs& args) {
  CSession session;
  PrepareSession(session);
  session.SetPlatform(FirstPlatform(), false);
  session.SetPlatformSearch(Globals().platform < 0);
  const DiskReadProblem problem = session.PrepareVerification(args.source, args.copy);
  if (!problem.Ok()) {
    PrintReadProblem(problem);
    return 1;
  }
  CCliJobRunner runner;
  if (runner.Run(session, [&] { return session.StartVerification(); }) != 0) return 1;
  const VerifyOutcome& result = session.VerificationResult();
  if (!result.walked) {
    fprintf(stderr, "zarmo-cli: %s\n", result.error.shown.empty() ? Tr("verification aborted") : result.error.shown.c_str());
    return 1;
  }
  // What a copy changes on purpose, compared as the copy writes it.
  for (const SaidText& mend : result.report.mends) printf(Tr("mend of a copy: %s\n"), mend.shown.c_str());
  for (const VerifyDifference& d : result.report.differences) printf(Tr("differs: %s\n"), d.ShownLine().c_str());
  printf("%s.\n", result.report.Summary().c_str());
  return result.report.Equal() ? 0 : 1;
}
