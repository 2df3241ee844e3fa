// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/HelpLauncher.h"

#include "app/Paths.h"
#include "app/RunLog.h"
#include "app/Utilities.h"
#include "app/WebAddresses.h"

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

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The viewer the user guide shows in while the program runs as root.
class CHelpViewer : public QDialog {
 public:
  CHelpViewer(QWidget* parent, const QString& path) : QDialog(parent) {
    setWindowTitle(tr("Zarmo Help"));
    // Closing the window deletes it; OpenHelp holds it through a QPointer, which then turns null.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("helpViewer");
    auto* layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName("helpText");
    m_browser->setAccessibleName(tr("User guide"));
    // With this off the browser loads nothing by itself on a click, and the handler below decides
    // for each link.
    m_browser->setOpenLinks(false);
    m_browser->setSource(QUrl::fromLocalFile(path));
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      // Web links leave for the user's browser, and local or relative ones load in this viewer. A
      // link of another scheme, such as mailto, does nothing.
      if (url.scheme() == "http" || url.scheme() == "https")
        OpenWebAddress(this, url.toString());
      else if (url.isLocalFile() || url.isRelative())
        m_browser->setSource(url);
    });
    layout->addWidget(m_browser);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(720, 560);
  }

 private:
  QTextBrowser* m_browser;
};

void ShowUrlFailure(QWidget* parent, const QString& address, long code, const QString& detail) {
  // The three texts are filled in by one call, so a %20 inside the address is not mistaken for a
  // place marker by a later replacement.
  QString text = QObject::tr("Unable to open URL %1\n%2\n\n%3")
                     .arg(address, QString::fromStdString(ShellExecuteErrorText(code)), detail);
  LogPrintf("%s\n", text.toLocal8Bit().constData());
  QMessageBox::critical(parent, "Zarmo", text);
}

}  // namespace

// Starts from the program's own environment and replaces what names the user. The variables of
// sudo and pkexec and the XDG folders are removed, so that the started program does not write its
// settings into another account's folders.
QProcessEnvironment LaunchUserEnvironment(const DesktopUser& user) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromLocal8Bit(user.home));
  env.insert("USER", QString::fromLocal8Bit(user.name));
  env.insert("LOGNAME", QString::fromLocal8Bit(user.name));
  for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID", "SUDO_USER", "SUDO_COMMAND", "XDG_CONFIG_HOME",
                           "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "MAIL"})
    env.remove(name);
  // pkexec keeps only the display; the user's runtime folder and session bus are found by their uid.
  QString runtime = QString("/run/user/%1").arg(user.uid);
  // Without this folder XDG_RUNTIME_DIR stays unset, as removed above.
  if (QFileInfo(runtime).isDir()) {
    env.insert("XDG_RUNTIME_DIR", runtime);
    // A bus address already present is kept; otherwise one is set only if the user's bus socket
    // exists.
    if (!env.contains("DBUS_SESSION_BUS_ADDRESS") && QFileInfo::exists(runtime + "/bus"))
      env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus");
  }
  return env;
}

namespace {

// Starts executable detached (its own session, reparented to init) with standard streams on /dev/null and
// no other descriptor inherited; as user when given. Everything the child needs is prepared here, so that
// between fork and exec it only makes system calls. Returns 0 or the errno of the step that failed.
int SpawnDetached(const QString& executable, const QStringList& arguments, const QProcessEnvironment& environment,
                  const QString& folder, const DesktopUser* user) {
  // argv and envp hold pointers into these byte arrays, so both stores are filled completely
  // before any pointer is taken and must not change afterwards.
  std::vector<QByteArray> argStore{QFile::encodeName(executable)};
  for (const QString& a : arguments) argStore.push_back(a.toLocal8Bit());
  std::vector<QByteArray> envStore;
  for (const QString& e : environment.toStringList()) envStore.push_back(e.toLocal8Bit());
  std::vector<char*> argv, envp;
  for (QByteArray& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (QByteArray& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  QByteArray dir = QFile::encodeName(folder);
  std::vector<gid_t> groups;
  if (user) {
    // getgrouplist fails when the user has more than 256 groups. The list is then emptied, so the
    // program starts with only the user's primary group and not with the groups of the running
    // process.
    groups.resize(256);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user->name.c_str(), user->gid, groups.data(), &count) < 0) count = 0;
    groups.resize(count);
  }

  int report[2];
  // The pipe tells the parent how the exec went. Its write end closes on a successful exec, so the
  // parent reads end of file; any failing step writes its errno there instead.
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t child = fork();
  if (child < 0) {
    int e = errno;
    close(report[0]);
    close(report[1]);
    return e;
  }
  if (child == 0) {
    // errno is saved before write can change it. _exit skips the exit handlers and stdio buffers
    // copied from the parent, which would otherwise run or be written twice.
    auto fail = [&]() {
      int e = errno;
      (void)!write(report[1], &e, sizeof e);
      _exit(127);
    };
    // The new session cuts the tie to the terminal. The second fork leaves a process that is not
    // the session leader, so it cannot gain a controlling terminal by opening one.
    setsid();
    pid_t grandchild = fork();
    if (grandchild < 0) fail();
    if (grandchild > 0) _exit(0);  // the grandchild runs on; the parent reaps this one
    // A blocked signal mask and ignored signals survive exec, so both are reset for the new
    // program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaction(sig, &dfl, nullptr);
    int null = open("/dev/null", O_RDWR);
    if (null < 0) fail();
    // dup2 leaves the copies without the close-on-exec flag, so streams 0 to 2 stay open in the
    // new program. Descriptors from 3 up are only marked, not closed, as fail() still needs the
    // pipe.
    for (int fd = 0; fd < 3; ++fd)
      if (dup2(null, fd) < 0) fail();
    // Open disks and the log stay with the program: every other descriptor closes on exec.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 65536; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (user) {
      // The order matters: once setuid has given up root, the groups could no longer be changed.
      if (setgroups(groups.size(), groups.data()) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0) fail();
      // Confirms that the switch took hold and is final: if becoming root again succeeds, the
      // start is abandoned with EPERM.
      if (getuid() != user->uid || geteuid() != user->uid || setuid(0) == 0) {
        errno = EPERM;
        fail();
      }
    }
    // Done after the change of user, so the folder is entered with that user's rights; the root
    // folder is the fallback.
    if (chdir(dir.constData()) != 0 && chdir("/") != 0) fail();
    // execve returns only when it fails, so the line after it needs no condition.
    execve(argv[0], argv.data(), envp.data());
    fail();
  }
  // The parent must drop its own write end, or the read below would never see end of file.
  close(report[1]);
  int status = 0;
  // This waits for the short-lived first child only, which leaves no zombie behind. A signal
  // merely restarts the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int childError = 0;
  ssize_t got;
  // Blocks until the grandchild has either started the program or reported an error.
  while ((got = read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // A complete integer means a reported failure. A reported 0 becomes ECHILD, so that it cannot
  // pass for success.
  if (got == static_cast<ssize_t>(sizeof childError)) return childError ? childError : ECHILD;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ECHILD;
  return 0;
}

}  // namespace

// An absolute path is taken as it is; a bare name is searched for in PATH. True means that the
// program was started, not that it went on to do its work.
bool StartDesktopProgram(const QString& program, const QStringList& arguments, QString* errorText) {
  QString executable = program.startsWith('/') ? program : QStandardPaths::findExecutable(program);
  if (executable.isEmpty()) {
    if (errorText) *errorText = QString("%1 is not installed.").arg(program);
    return false;
  }
  DesktopUser user = FindDesktopUser();
  // The user is switched only when the program runs elevated and the desktop user is known;
  // otherwise the new program keeps the current identity and environment.
  const bool switchUser = user.elevated && user.known;
  QProcessEnvironment env = switchUser ? LaunchUserEnvironment(user) : QProcessEnvironment::systemEnvironment();
  QString home = QString::fromLocal8Bit(user.home);
  QString folder = switchUser && QFileInfo(home).isDir() ? home : QString("/");
  int error = SpawnDetached(executable, arguments, env, folder, switchUser ? &user : nullptr);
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

// Checks the address first, then picks the way by who is running: the desktop's own opener when
// not elevated, or xdg-open started as the desktop user. Each failure shows its box here, so
// callers need not report it again.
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
  // Success only means that xdg-open was started; whether a browser then showed the page is not
  // known here.
  if (StartDesktopProgram("xdg-open", {address}, &error)) return true;
  ShowUrlFailure(parent, address, 2, error);
  return false;
}

// The name is appended without a separator, so the data folder must end in a slash. An empty
// result means the guide is missing.
QString HelpFilePath() {
  QString path = QString::fromStdString(GetDataFolder()) + "help/index.html";
  return QFileInfo::exists(path) ? path : QString();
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
  // An elevated run skips the desktop's opener, and a failed opening falls through; both end in
  // the built-in viewer.
  if (!FindDesktopUser().elevated && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  // One viewer serves all calls: a second request brings the open one to the front. It keeps the
  // parent of the call that made it, and is made anew once it has been closed.
  static QPointer<CHelpViewer> viewer;
  if (!viewer) viewer = new CHelpViewer(parent, path);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

// In order of preference: the first one installed is used.
QStringList DiskManagementPrograms() { return {"gnome-disks", "partitionmanager"}; }

void OpenDiskManagement(QWidget* parent) {
  for (const QString& program : DiskManagementPrograms()) {
    // Only a missing program leads on to the next. If an installed one fails to start, its error
    // is shown and the search ends.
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
