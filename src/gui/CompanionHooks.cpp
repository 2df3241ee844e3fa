// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/CompanionHooks.h"

#include "gui/AboutDialog.h"
#include "gui/ConversionDialogWindow.h"
#include "gui/DonateDialog.h"
#include "gui/HelpLauncher.h"
#include "gui/TipDialog.h"
#include "gui/UpdateFlow.h"

// Fills a WindowHooks with callables that forward to the program's dialogs and launchers,
// converting std::string to QString and the conversion result to ByteOrder on the way.
WindowHooks MakeCompanionHooks(QWidget* const* helpParent) {
  WindowHooks hooks;
  hooks.about = ShowAboutDialog;
  hooks.tipOfTheDay = ShowTipOfTheDay;
  hooks.tipAtStartUp = [](QWidget* parent) { ShowTipsAtStartup(parent); };
  hooks.diskManagement = OpenDiskManagement;
  // The lambda copies the outer pointer only, so the variable it points to must outlive the hooks.
  // A null helpParent opens help without a parent; the number passed in is not used.
  hooks.help = [helpParent](uint32_t) { OpenHelp(helpParent ? *helpParent : nullptr); };
  hooks.thankYou = [](QWidget* parent, const std::string& caption, const std::string& message) {
    ShowThankYouDialog(parent, QString::fromStdString(caption), QString::fromStdString(message));
  };
  hooks.chooseConversion = [](QWidget* parent, const CXtvDrive& drive, int preset) {
    return static_cast<ByteOrder>(RunConversionDialog(parent, drive, preset));
  };
  hooks.checkForUpdates = [](QWidget* parent, bool atStartup, const WindowHooks::RunBehindWaitDialog& run) {
    return RunUpdateCheck(parent, atStartup, run);
  };
  return hooks;
}
