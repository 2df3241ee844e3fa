// SPDX-License-Identifier: GPL-3.0-or-later
// The places where the window's companions plug in: the dialogs and checks other parts of the
// program provide (about box, tip of the day, disk management, update check, thank-you dialog,
// conversion choice, help). The program's main fills them; while one is unset its menu item is
// disabled and its job-end call does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "planner/PlannerFormat.h"

class CDiskDevices;
class CWorkerTask;
class CXtvDrive;
class QWidget;

struct WindowHooks {
  // System menu: "About Zarmo...", "Tip of the day...", "Disk Management...".
  std::function<void(QWidget* parent)> about, tipOfTheDay, diskManagement;
  // "Check for updates..." (atStartup false) and the check at start-up, on the UI thread; the check
  // runs its worker through runBehindWaitDialog and shows its own messages. True when the
  // installer was started: the window then closes.
  using RunBehindWaitDialog = std::function<bool(std::function<bool(CWorkerTask&)>)>;
  std::function<bool(QWidget* parent, bool atStartup, const RunBehindWaitDialog& runBehindWaitDialog)> checkForUpdates;
  // After the first drive scan: show the tip of the day if the user wants it at start-up.
  std::function<void(QWidget* parent)> tipAtStartUp;
  // The thank-you dialog after a successful job, with its caption and message (the job's summary,
  // the conversion's notes), on the UI thread.
  std::function<void(QWidget* parent, const std::string& caption, const std::string& message)> thankYou;
  // The conversion choice for a drive, preset a byte order or 0; returns the byte order to
  // convert to, ByteOrderUnknown for none (UI thread).
  std::function<ByteOrder(QWidget* parent, const CXtvDrive& drive, int preset)> chooseConversion;
  // The Help button of a message box (its help id).
  std::function<void(uint32_t helpId)> help;
};

// What a test or the program may change about the window's work.
struct WindowOptions {
  // The disks the drive scan lists; the system's by default.
  std::function<std::unique_ptr<CDiskDevices>()> devices;
  int scanPauseMs = 0;                  // pause after each disk of a scan (none: nothing to read there)
  uint32_t partitionWaitMs = 10000;     // the copy's pause after writing the partition table
  bool showTerms = true;                // the terms of use at start-up
  std::string supportUrl = "https://zarmo.org/support";
  std::string donateUrl = "https://zarmo.org/donate";
  // The folder "Save as video file..." writes into ("" when the user cancels); unset, a folder
  // dialog (QFileDialog::getExistingDirectory) asks.
  std::function<std::string(QWidget* parent)> chooseVideoFolder;
};
