// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Language.h"
#include "cli/CliApp.h"
#include "disk/DevicePermission.h"

#include <unistd.h>

int main(int argc, char** argv) {
  InitLanguage();
  // A disk that needs the user's password asks for it on the terminal (pkttyagent); without one
  // the open fails at once.
  SetPasswordPrompt(isatty(STDIN_FILENO) ? PasswordPrompt::Terminal : PasswordPrompt::None);
  const int status = RunCli(argc, argv);
  StopPasswordAgent();
  return status;
}
