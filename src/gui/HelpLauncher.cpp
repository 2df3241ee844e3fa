// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/HelpLauncher.h"

#include "app/Language.h"
#include "app/Paths.h"
#include "app/RunLog.h"
#include "app/Spawn.h"
#include "app/Utilities.h"
#include "app/WebAddresses.h"
#include "uimodel/DocumentTexts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>


#include <unistd.h>

namespace {

// The viewer the user guide shows in while the program runs as root.
class CHelpViewer : public QDialog {
 public:
  // Deletes itself on close, so it must be made with new; OpenHelp holds it through a QPointer for
  // that reason.
  CHelpViewer(QWidget* parent, const QString& path) : QDialog(parent) {
    setWindowTitle(tr("Zarmo Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("helpViewer");
    auto* layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName("helpText");
    m_browser->setAccessibleName(tr("User guide"));
    // Stops the browser from following links itself. Each click arrives at the handler below,
    // which sends web addresses to OpenWebAddress, loads local or relative ones here and ignores
    // other schemes.
    m_browser->setOpenLinks(false);
    m_browser->setSource(QUrl::fromLocalFile(path));
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      if (url.scheme() == "http" || url.scheme() == "https")
        OpenWebAddress(this, url.toString());
      else if (url.isLocalFile() || url.isRelative())
        m_browser->setSource(url);
    });
    layout->addWidget(m_browser);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close"));
    // A Close button has the reject role, so its click arrives as rejected. Going through close
    // lets WA_DeleteOnClose take effect.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(720, 560);
  }

 private:
  QTextBrowser* m_browser;
};

// Logs and shows the same text. The strings go into one arg call, which fills the markers in a
// single pass; with chained calls, a %20 inside an address could be taken for a marker.
void ShowUrlFailure(QWidget* parent, const QString& address, long code, const QString& detail) {
  QString text = QObject::tr("Unable to open URL %1\n%2\n\n%3")
                     .arg(address, QString::fromStdString(ShellExecuteErrorText(code)), detail);
  LogPrintf("%s\n", text.toLocal8Bit().constData());
  QMessageBox::critical(parent, "Zarmo", text);
}

}  // namespace

// Resolves the program, decides which user it runs as, then spawns it. A name that starts with a
// slash is used as it stands, and others are searched for in PATH. The reason for a failure goes
// to errorText when the caller gave one.
bool StartDesktopProgram(const QString& program, const QStringList& arguments, QString* errorText) {
  QString executable = program.startsWith('/') ? program : QStandardPaths::findExecutable(program);
  if (executable.isEmpty()) {
    if (errorText) *errorText = QObject::tr("%1 is not installed.").arg(program);
    return false;
  }
  DesktopUser user = FindDesktopUser();
  // This one decision sets environment, folder and user together: either all three belong to the
  // other user, or the program keeps the current environment, starts in "/" and gets no user.
  const bool switchUser = user.ForAnother();
  SpawnRequest request;
  request.argv.push_back(QFile::encodeName(executable).toStdString());
  for (const QString& a : arguments) request.argv.push_back(a.toLocal8Bit().toStdString());
  request.environment = switchUser ? UserEnvironment(user, CurrentEnvironment()) : CurrentEnvironment();
  request.folder = switchUser ? user.home : "/";
  // Points at the local user, which must stay alive until SpawnProgram returns.
  request.user = switchUser ? &user : nullptr;
  const int error = SpawnProgram(request).error;
  // Kept in a variable so that the pointers handed to the log calls below stay valid.
  QByteArray exe = executable.toLocal8Bit();
  if (error) {
    std::string reason = FormatSystemError(error);
    if (errorText) *errorText = QString::fromStdString(reason);
    LogPrintf("Could not start %s (%s)\n", exe.constData(), reason.c_str());
    return false;
  }
  if (switchUser)
    LogPrintf("Started %s as %s\n", exe.constData(), user.name.c_str());
  else
    LogPrintf("Started %s\n", exe.constData());
  return true;
}

// The address is checked before anything is started. After that there are three ways: without
// elevation Qt's desktop services open it, as root with no known user it is refused, and as root
// with a known user xdg-open is started through StartDesktopProgram.
bool OpenWebAddress(QWidget* parent, const QString& address) {
  if (!IsWebAddress(address.toStdString())) {
    ShowUrlFailure(parent, address, 2, QObject::tr("Only web addresses (http and https) are opened."));
    return false;
  }
  DesktopUser user = FindDesktopUser();
  if (!user.elevated) {
    if (QDesktopServices::openUrl(QUrl(address))) return true;
    ShowUrlFailure(parent, address, 31, QObject::tr("The desktop has no web browser for this address."));
    return false;
  }
  if (!user.known) {
    // Running as root with nobody else to hand over to: a browser is never started as root.
    ShowUrlFailure(parent, address, 5,
                   QObject::tr("Zarmo runs as root and does not start a web browser as root. Please open the "
                               "address in your own browser."));
    return false;
  }
  QString error;
  // Success here means that xdg-open was started; whether a page then appears is not known.
  if (StartDesktopProgram("xdg-open", {address}, &error)) return true;
  ShowUrlFailure(parent, address, 2, error);
  return false;
}

QString HelpFilePath() {
  QString path = QString::fromStdString(GetDataFolder()) + "help/index.html";
  if (!QFileInfo::exists(path)) return QString();
  // In another language the guide is made from the English one and the catalog, a paragraph at a
  // time, in the user's runtime folder; the English file is used when that cannot be written.
  const std::string language = TextLanguage();
  if (language.empty()) return path;
  QFile english(path);
  if (!english.open(QIODevice::ReadOnly)) return path;
  const std::string original = english.readAll().toStdString();
  const std::string translated = TranslateDocument(original, language);
  // An unchanged text means the catalog had nothing to add, so the installed file serves and none
  // is written.
  if (translated == original) return path;
  // The language is part of the name, so guides in different languages do not overwrite each
  // other.
  const std::string made = GetUserRuntimeFolder() + "zarmo-help-" + language + ".html";
  FILE* file = CreateUserFile(made);
  if (!file) {
    LogPrintf("The translated user guide could not be written to %s\n", made.c_str());
    return path;
  }
  const bool written = fwrite(translated.data(), 1, translated.size(), file) == translated.size();
  // Buffered data may fail to reach the disk only at fclose, so its result counts too. It stands
  // first in the condition so that the file is closed even after a short write.
  if (fclose(file) != 0 || !written) return path;
  return QString::fromStdString(made);
}

void OpenHelp(QWidget* parent) {
  QString path = HelpFilePath();
  if (path.isEmpty()) {
    LogPrintf("User guide not found in %shelp/\n", GetDataFolder().c_str());
    QMessageBox::warning(parent, "Zarmo",
                         QObject::tr("The user guide was not found in %1.")
                             .arg(QString::fromStdString(GetDataFolder()) + "help/"));
    return;
  }
  // As root the left side is false and the desktop is never asked. For an ordinary user the viewer
  // below is the fallback when the desktop cannot open the file.
  if (!FindDesktopUser().elevated && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  // At most one viewer exists at a time. The QPointer turns null once the viewer is deleted, and
  // the next call makes a new one; while it is open it is only brought to the front and keeps the
  // page it shows.
  static QPointer<CHelpViewer> viewer;
  if (!viewer) viewer = new CHelpViewer(parent, path);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

QStringList DiskManagementPrograms() { return {"gnome-disks", "partitionmanager"}; }

// Only the first installed tool is tried. If it fails to start, the user sees the reason and the
// next one is not attempted; the advice to install one appears when none is found.
void OpenDiskManagement(QWidget* parent) {
  for (const QString& program : DiskManagementPrograms()) {
    if (QStandardPaths::findExecutable(program).isEmpty()) continue;
    QString error;
    if (!StartDesktopProgram(program, {}, &error))
      QMessageBox::warning(parent, "Zarmo", QObject::tr("Could not start %1:\n%2").arg(program, error));
    return;
  }
  LogPrintf("No disk management tool found (gnome-disks, partitionmanager)\n");
  QMessageBox::information(parent, "Zarmo",
                           QObject::tr("No disk management tool was found.\n\nPlease install GNOME Disks (package "
                                       "gnome-disk-utility) or KDE Partition Manager (package partitionmanager), "
                                       "for example with:\n    sudo apt install gnome-disk-utility"));
}
