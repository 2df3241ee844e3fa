// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-offs to the desktop: web pages, the user guide and the disk tool. The window runs as the desktop
// user; when someone runs it as root on a user's behalf (sudo) nothing that shows web content is started
// as root: programs start as the user named by SUDO_UID (or PKEXEC_UID), and the user guide shows in the
// program's own viewer.
#pragma once

#include "app/DesktopUser.h"

#include <QString>
#include <QStringList>

class QWidget;

// Starts program (found in PATH) with its arguments, detached and without a shell (SpawnProgram,
// app/Spawn.h). As root with a known desktop user the program runs as that user, with that user's home,
// runtime folder and session bus (UserEnvironment).
// False (and errorText set) when it could not be started.
bool StartDesktopProgram(const QString& program, const QStringList& arguments, QString* errorText = nullptr);

// Opens an http or https address in the user's browser; a failure is logged and shown (parent may be
// null) as "Unable to open URL %s\n%s\n\n%s". Returns whether a browser was asked to open it.
bool OpenWebAddress(QWidget* parent, const QString& address);

// The user guide (help/index.html in the data folder): in the user's browser, or as root in the program's
// own viewer window.
void OpenHelp(QWidget* parent);
// The guide's file; "" when it is not installed.
QString HelpFilePath();

// Starts the desktop's disk tool (GNOME Disks, else KDE Partition Manager); without one, a message says
// which to install.
void OpenDiskManagement(QWidget* parent);
// The disk tools tried, in order, as program names.
QStringList DiskManagementPrograms();
