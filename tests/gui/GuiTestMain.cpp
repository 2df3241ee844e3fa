// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the window tests: one QApplication on the offscreen platform unless another is
// chosen, with the settings, state and log folders in a private temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "ZARMO_LOG_DIR"})
    qputenv(variable, (home.path() + "/" + variable).toUtf8());
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
