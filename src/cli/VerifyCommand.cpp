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
  const DiskReadProblem problem = session.PrepareVerification(args.source, args.copy);
  if (!problem.Ok()) {
    PrintReadProblem(problem);
    return 1;
  }
  CCliJobRunner runner;
  if (runner.Run(session, [&] { return session.StartVerification(); }) != 0) return 1;
  const VerifyOutcome& result = session.VerificationResult();
  if (!result.walked) {
    fprintf(stderr, "zarmo-cli: %s\n", result.error.empty() ? "verification aborted" : result.error.c_str());
    return 1;
  }
  for (const VerifyDifference& d : result.report.differences) printf("differs: %s\n", d.Line().c_str());
  printf("%s.\n", result.report.Summary().c_str());
  return result.report.Equal() ? 0 : 1;
}
