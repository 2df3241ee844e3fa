// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-dialogs: shows one of the window's dialogs on its own, for screenshots and for looking at them
// without a recorder disk. Nothing is written: the dialog is shown, not closed through its buttons.
#include "gui/AboutDialog.h"
#include "gui/ConversionDialogWindow.h"
#include "gui/DonateDialog.h"
#include "gui/TipDialog.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const XtvLayout* Row(const char* name) {
  for (const XtvLayout& row : kXtvLayouts)
    if (strcmp(row.name, name) == 0) return &row;
  return &kXtvLayouts[0];
}

int Usage() {
  fprintf(stderr,
          "Usage: zarmo-dialogs about | tips | conversion [big|little] [PRESET] | donate [MESSAGE]\n"
          "Shows one dialog of the Zarmo window until it is closed.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zarmo");
  QApplication::setWindowIcon(QIcon(":/icons/zarmo.svg"));
  std::unique_ptr<QDialog> dialog;
  const char* which = argv[1];
  if (!strcmp(which, "about")) {
    dialog = std::make_unique<CAboutDialog>();
  } else if (!strcmp(which, "tips")) {
    dialog = std::make_unique<CTipDialog>();
  } else if (!strcmp(which, "conversion")) {
    ByteOrder order = argc > 2 && !strcmp(argv[2], "big") ? ByteOrderBig : ByteOrderLittle;
    int preset = argc > 3 ? atoi(argv[3]) : 0;
    dialog = std::make_unique<CConversionDialogWindow>(nullptr, order, *Row("UK Sky+HD EPG8.xx"), preset);
  } else if (!strcmp(which, "donate")) {
    dialog = std::make_unique<CDonateDialog>(nullptr, argc > 2 ? "Drive Conversion Complete" : "",
                                             argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
  } else {
    return Usage();
  }
  QObject::connect(dialog.get(), &QDialog::finished, &app, &QApplication::quit);
  dialog->show();
  return app.exec();
}
