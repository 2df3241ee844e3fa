// SPDX-License-Identifier: GPL-3.0-or-later
// The window program: `zarmo [IMAGE.xtv]`. One instance per user (a second start brings it to the front);
// the image, when given, is chosen as the source after the first drive scan. --version works without a display.
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/Language.h"
#include "app/SingleInstance.h"
#include "disk/DevicePermission.h"
#include "gui/CompanionHooks.h"
#include "gui/MainDialog.h"
#include "gui/WindowLanguage.h"
#include "gui/WindowRaise.h"
#include "update/InstallerHandOff.h"
#include "update/UpdateCheck.h"

int main(int argc, char** argv) {
  InitLanguage();
  std::string image;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--version") || !strcmp(argv[i], "-V")) {
      printf("zarmo %s\n", ZARMO_VERSION);
      return 0;
    }
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(Tr("Usage: zarmo [IMAGE.xtv]\nCopies, backs up and restores recorder disks; IMAGE is chosen as the source.\n"), stdout);
      return 0;
    }
    if (argv[i][0] != '-' && image.empty()) image = argv[i];
  }
  // A disk that needs the user's password is asked for by the desktop's own polkit agent.
  SetPasswordPrompt(PasswordPrompt::Desktop);
  QApplication app(argc, argv);
  // After QApplication, which takes the whole locale from the environment: only the messages stay the user's.
  SetUpWindowLanguage();
  QApplication::setApplicationName("Zarmo");
  QApplication::setDesktopFileName("org.zarmo.Zarmo");
  QApplication::setWindowIcon(QIcon(":/icons/zarmo.svg"));
  // One window per user: a second start brings the running one to the front and ends.
  const QString socket = QString::fromStdString(SingleInstanceSocketPath());
  if (!AcquireSingleInstance()) {
    if (RaiseRunningWindow(socket)) {
      fputs(Tr("zarmo: Zarmo is already running; its window was brought to the front.\n"), stderr);
      return 0;
    }
    fprintf(stderr, Tr("zarmo: Zarmo is already running (%s is held), but its window did not answer.\n"),
            SingleInstanceLockPath().c_str());
    return 1;
  }

  // The window's companions: the dialogs, the help, the disk tool and the update check.
  QWidget* main = nullptr;
  WindowHooks hooks = MakeCompanionHooks(&main);
  CMainDialog window(hooks);
  main = &window;
  // An update's download whose installer's watcher was ended goes now (the log is open).
  RemoveAbandonedUpdateDownloads(UpdateDownloadParent());
  CWindowRaiser raiser(&window, socket);
  window.show();
  QTimer::singleShot(0, &window, [&window, image] { window.Start(image); });
  const int result = app.exec();
  return result;
}
