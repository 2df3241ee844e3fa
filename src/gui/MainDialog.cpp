// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MainDialog.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSizeGrip>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/DesktopUser.h"
#include "app/Language.h"
#include "app/PlatformSetting.h"
#include "app/RunLog.h"
#include "app/Settings.h"
#include "convert/ConversionDialog.h"
#include "devices/DiskDevices.h"
#include "gui/StatusLine.h"
#include "gui/UiThread.h"
#include "session/CopyConfirmation.h"
#include "session/JobReport.h"
#include "gui/WaitDialog.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/XtvLayout.h"

// The window's long texts, English (marked for the catalog); shown translated.
const char kMainTitle[] = QT_TR_NOOP("Zarmo Sky+ / XTV Drive Copy Utility");
const char kTermsText[] =
    N_("Zarmo copies recorder disks at your own risk. It only reads the source disk and never writes "
       "to it, but it overwrites the destination disk or image file completely.\n\n"
       "Keep your recorder's own disk safe until you have checked the copy in your box.\n\n"
       "Press OK to accept these terms, or Cancel to close Zarmo.");
const char kSourceHelpText[] = N_(
    "Please check your source disk is correctly connected and seen by the system (lsblk, or GNOME Disks).\n\n"
    "Reading a disk needs your permission: Zarmo asks for your password when it first reads the disks "
    "(your desktop's own password prompt, as the disk service UDisks2 requires). Backup image files (.xtv) "
    "need no permission.");
const char kDestinationHelpText[] = N_(
    "Please check your destination disk is correctly connected and seen by the system (lsblk, or GNOME Disks).\n\n"
    "To be recognised by Zarmo the chosen disk must hold no partition: if it was formatted or used in a "
    "satellite box before, delete its partitions first (GNOME Disks, or 'sudo wipefs -a /dev/sdX' for the "
    "right disk only).\n"
    "Writing a disk needs your permission: Zarmo asks for your password before it opens the disk.\n\n"
    "Then restart Zarmo or click the 'Refresh' button to detect your drive.");

namespace {
const char kNoRootText[] = QT_TR_NOOP(
    "Some disks need your permission to be read: choose one, or click 'Refresh', to be asked for your password.");
// The menu's indexes run from 0 to 6; one index both picks the display name and goes to the
// session as the platform.
constexpr int kPlatformItems = 7;
constexpr int kPathRole = Qt::UserRole + 1;         // a drive item's device path
constexpr int kDescriptionRole = Qt::UserRole + 2;  // its description (path, model, size, serial, bus)

QIcon ListIcon(int icon) {
  switch (icon) {
    case kIconDrive: return QIcon(":/icons/drive.svg");
    case kIconHelp: return QIcon(":/icons/help.svg");
    case kIconImage: return QIcon(":/icons/image.svg");
    default: return QIcon(":/icons/prompt.svg");
  }
}

QLabel* Label(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // The letter marked with & in the label's text then moves the focus to the buddy control.
  label->setBuddy(buddy);
  return label;
}
}  // namespace

// Runs one choice at a time. A handler can open modal dialogs, whose event loops let another
// choice arrive midway; that one is queued and run by the outer call once the first is done. If B
// and C arrive during A, the order is A, B, C. A queued handler runs after its caller has
// returned, so it must capture its values by copy.
template <class F>
void CMainDialog::Serialised(F&& handle) {
  if (m_handlingChoice) {
    m_pendingChoices.emplace_back(std::forward<F>(handle));
    return;
  }
  m_handlingChoice = true;
  handle();
  while (!m_pendingChoices.empty()) {
    // The handler is moved out and erased before it runs, because it may itself queue another one
    // and make the vector reallocate.
    auto next = std::move(m_pendingChoices.front());
    m_pendingChoices.erase(m_pendingChoices.begin());
    next();
  }
  m_handlingChoice = false;
}

CMainDialog::CMainDialog(WindowHooks hooks, WindowOptions options, QWidget* parent)
    : QDialog(parent), m_hooks(std::move(hooks)), m_options(std::move(options)), m_session(this) {
  setWindowTitle(tr(kMainTitle));
  setWindowIcon(QIcon(":/icons/zarmo.svg"));
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  if (auto* grip = findChild<QSizeGrip*>()) grip->setAccessibleName(tr("Resize the window"));
  setMinimumSize(650, 400);
  m_boxUi.SetParent(this);
  m_boxUi.SetHelpHandler(m_hooks.help);
  m_session.SetMessageBoxUi(&m_boxUi);
  // The order matters: BuildControls creates m_recordings, which the next line hands to the
  // session, and the menu button to which BuildMenus attaches the system menu.
  BuildControls();
  m_session.SetRecordingView(m_recordings.get());
  BuildMenus();
  // After a modal dialog or menu of the window closes, the control that had the focus gets it back.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now->window() == this) m_lastFocus = now;
  });
  // The filter sits on the application so that it sees dialogs and menus of this window being
  // hidden. It goes in after the controls are built, since eventFilter reads m_grid.
  qApp->installEventFilter(this);
  // The time line is the window's own (UpdateJobTime), not the job's raw estimate.
  m_progress = std::make_unique<CQtProgressDisplay>(m_current, m_overall, nullptr, m_status);
  m_jobClock = new QTimer(this);
  // One tick a second refreshes the time line; SetControlsForJob starts and stops the clock.
  m_jobClock->setInterval(1000);
  connect(m_jobClock, &QTimer::timeout, this, &CMainDialog::UpdateJobTime);
  m_session.SetProgressDisplay(m_progress.get());
  OpenRunLog();
  resize(980, 600);
}

CMainDialog::~CMainDialog() {
  // The filter goes first, because it uses controls that are about to be destroyed. Then the
  // worker is stopped and joined before the session loses its view, so that no job is left to call
  // into a half destroyed window.
  qApp->removeEventFilter(this);
  m_session.Stop();
  m_session.Wait();
  m_session.SetView(nullptr);
  // The source's recordings list still points at m_recordings as its view, and the pointer must
  // not outlive it.
  if (CXtvDrive* source = m_session.Source()) source->planner.recordings.SetView(nullptr);
}

void CMainDialog::BuildControls() {
  m_menuButton = new QToolButton(this);
  m_menuButton->setObjectName("zarmoMenu");
  m_menuButton->setIcon(QIcon(":/icons/zarmo.svg"));
  m_menuButton->setIconSize(QSize(32, 32));
  m_menuButton->setAutoRaise(true);
  // A click (or Space, or a screen reader's Press) opens the menu; an instant popup would leave the
  // accessibility action "ShowMenu" doing nothing.
  m_menuButton->setPopupMode(QToolButton::DelayedPopup);
  connect(m_menuButton, &QToolButton::clicked, m_menuButton, &QToolButton::showMenu);
  m_menuButton->setAccessibleName(tr("Zarmo menu"));
  m_menuButton->setToolTip(tr("Zarmo menu"));

  m_sourceList = new CIconList(this);
  m_sourceList->setObjectName("sourceList");
  m_sourceList->setAccessibleName(tr("Source drive"));
  m_sourceList->SetTooltipText(tr("Selects the source drive or backup file for the copy"));
  m_destList = new CIconList(this);
  m_destList->setObjectName("destinationList");
  m_destList->setAccessibleName(tr("Destination drive"));
  m_destList->SetTooltipText(tr("Selects the destination drive or backup file for the copy"));
  m_formatList = new CIconList(this);
  m_formatList->setObjectName("formatList");
  m_formatList->setAccessibleName(tr("Format"));
  m_formatList->SetTooltipText(tr("Converts the source disk for use in a different make or model of satellite box"));
  // The order of the two items is fixed by arithmetic elsewhere: row 0 stands for ByteOrder value
  // 1 and row 1 for value 2.
  m_formatList->addItem(tr("Little Endian CPU"));
  m_formatList->addItem(tr("Big Endian CPU"));
  // Adding the first item to an empty list selects it; -1 leaves the list blank until a source's
  // format is known.
  m_formatList->setCurrentIndex(-1);
  m_formatList->setEnabled(false);

  m_size = new QSpinBox(this);
  m_size->setObjectName("size");
  m_size->setAccessibleName(tr("Size (GB)"));
  m_size->setRange(0, 0);
  // A spin box shows its special text while it is at its minimum, so the range 0 to 0 with a space
  // looks empty.
  m_size->setSpecialValueText(" ");
  m_size->setEnabled(false);
  // Without tracking, typing 500 reports one value when the entry is finished, not 5 and 50 on the
  // way.
  m_size->setKeyboardTracking(false);

  m_refresh = new CIconButton(tr("&Refresh"), this);
  m_refresh->setObjectName("refresh");
  m_refresh->setAccessibleName(tr("Refresh"));
  m_refresh->SetFlat(false);
  m_refresh->SetTooltipText(tr("Refreshes the drives displayed in the source and destination lists"));
  // In a dialog a push button otherwise takes over Enter while it has the focus; this leaves Start
  // Copy as the default.
  m_refresh->setAutoDefault(false);
  m_start = new CIconButton(tr("Start Copy"), this);
  m_start->setObjectName("start");
  m_start->setAccessibleName(tr("Start Copy"));
  m_start->SetFlat(false);
  m_start->SetAlign(CIconButton::IconRight);
  m_start->SetIcon(QIcon(":/icons/start.svg"), 32, 32);
  m_start->setDefault(true);
  m_start->setEnabled(false);
  // As wide as its widest state, so that the lists beside it keep their width during a job.
  m_start->setText(tr("Cancel"));
  // Both texts are measured with the icon already set, as the icon adds to the size hint.
  const int cancelWidth = m_start->sizeHint().width();
  m_start->setText(tr("Start Copy"));
  m_start->setMinimumWidth(qMax(cancelWidth, m_start->sizeHint().width()));
  m_helpButton = new CIconButton(QString(), this);
  m_helpButton->setObjectName("support");
  m_helpButton->SetIcon(QIcon(":/icons/support.svg"), 32, 32, CIconButton::Darker);
  m_helpButton->SetTooltipText(tr("Ways to get help and support for Zarmo"));
  m_helpButton->setAccessibleName(tr("Help and support"));
  m_helpButton->SetURL(QString::fromStdString(m_options.supportUrl));
  m_helpButton->setAutoDefault(false);
  m_donateButton = new CIconButton(QString(), this);
  m_donateButton->setObjectName("donate");
  m_donateButton->SetIcon(QIcon(":/icons/donate.svg"), 32, 32, CIconButton::Darker);
  m_donateButton->SetTooltipText(tr("Make a donation via PayPal"));
  m_donateButton->setAccessibleName(tr("Donate"));
  m_donateButton->SetURL(QString::fromStdString(m_options.donateUrl));
  m_donateButton->setAutoDefault(false);

  m_grid = new CMSFlexGrid(this);
  m_grid->Widget()->setObjectName("recordings");
  m_grid->Widget()->setAccessibleName(tr("Recordings"));
  m_grid->Widget()->setContextMenuPolicy(Qt::CustomContextMenu);
  m_recordings = std::make_unique<CRecordingsGrid>(*m_grid);

  m_status = new CStatusLine(this);
  m_status->setObjectName("status");
  m_status->setAccessibleDescription(tr("What Zarmo is doing or waiting for"));
  m_time = new QLabel(this);
  m_time->setObjectName("timeRemaining");
  m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_time->setAccessibleDescription(tr("Estimated time until the job ends"));
  m_current = new QProgressBar(this);
  m_current->setObjectName("currentProgress");
  m_current->setAccessibleName(tr("Current item"));
  m_current->setTextVisible(false);
  m_current->setValue(0);
  m_overall = new QProgressBar(this);
  m_overall->setObjectName("overallProgress");
  m_overall->setAccessibleName(tr("Overall"));
  m_overall->setTextVisible(false);
  m_overall->setValue(0);

  // Lists widen, the grid grows both ways, status and bars widen, the right column moves.
  auto* top = new QGridLayout;
  top->addWidget(m_menuButton, 0, 0, 2, 1, Qt::AlignTop);
  top->addWidget(Label(tr("&Source Drive:"), m_sourceList, this), 0, 1);
  top->addWidget(m_sourceList, 0, 2);
  top->addWidget(Label(tr("F&ormat:"), m_formatList, this), 0, 3);
  top->addWidget(m_formatList, 0, 4);
  top->addWidget(m_refresh, 0, 5);
  top->addWidget(Label(tr("&Destination Drive:"), m_destList, this), 1, 1);
  top->addWidget(m_destList, 1, 2);
  top->addWidget(Label(tr("Si&ze (GB):"), m_size, this), 1, 3);
  top->addWidget(m_size, 1, 4);
  top->addWidget(m_start, 1, 5);
  auto* links = new QVBoxLayout;
  links->addWidget(m_helpButton);
  links->addWidget(m_donateButton);
  top->addLayout(links, 0, 6, 2, 1);
  // Column 2 holds the source and destination lists and gets the spare width; the other columns
  // keep their natural size.
  top->setColumnStretch(2, 1);
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(m_status, 1);
  statusRow->addWidget(m_time);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_grid->Widget(), 1);
  layout->addLayout(statusRow);
  layout->addWidget(m_current);
  layout->addWidget(m_overall);

  // Each call places its second control directly after its first, so the pairs have to form one
  // chain in this order.
  setTabOrder(m_menuButton, m_sourceList);
  setTabOrder(m_sourceList, m_formatList);
  setTabOrder(m_formatList, m_refresh);
  setTabOrder(m_refresh, m_destList);
  setTabOrder(m_destList, m_size);
  setTabOrder(m_size, m_start);
  setTabOrder(m_start, m_helpButton);
  setTabOrder(m_helpButton, m_donateButton);
  setTabOrder(m_donateButton, m_grid->Widget());

  // The activated signal comes from a user's choice and not from setCurrentIndex, so code can move
  // a list back to its first item without opening a disk. It also comes when the same item is
  // chosen again, which allows another try.
  connect(m_sourceList, QOverload<int>::of(&QComboBox::activated), this, &CMainDialog::OnSourceSelected);
  connect(m_destList, QOverload<int>::of(&QComboBox::activated), this, &CMainDialog::OnDestinationSelected);
  connect(m_formatList, QOverload<int>::of(&QComboBox::activated), this, &CMainDialog::OnFormatSelected);
  // Unlike activated, valueChanged also fires for changes made in code, so SizeChanged blocks the
  // signals while it sets the box.
  connect(m_size, QOverload<int>::of(&QSpinBox::valueChanged), this, &CMainDialog::OnSizeEdited);
  connect(m_refresh, &QPushButton::clicked, this, &CMainDialog::RefreshDrives);
  connect(m_start, &QPushButton::clicked, this, &CMainDialog::OnStartClicked);
  connect(m_grid, &CMSFlexGrid::DblClick, this, &CMainDialog::OnGridDoubleClick);
  connect(m_grid, &CMSFlexGrid::MouseUp, this, &CMainDialog::OnGridMouseUp);
  // A scroll area reports this position in its viewport's coordinates, so it is mapped from the
  // viewport.
  connect(m_grid->Widget(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    ShowGridMenu(m_grid->Widget()->viewport()->mapToGlobal(pos));
  });
  // The keyboard's menu key and Shift+F10 open the grid's menu at the focused row; Space toggles
  // that row's mark.
  m_grid->Widget()->installEventFilter(this);
  m_grid->Widget()->viewport()->installEventFilter(this);
  connect(m_grid, &CMSFlexGrid::RowCheckToggled, this, [this](int row, bool checked) {
    RecordingEntry* entry = m_recordings->EntryOfRow(row);
    if (!entry) return;
    if (m_jobActive) m_recordings->SetCopyMark(*entry, entry->copyMark);  // marks are fixed during a job
    else MarkRows(row, row, checked ? -1 : 0);
  });
  connect(m_grid->Widget(), &QTableWidget::itemActivated, this, [this] {
    // Enter on a row: the recording's details, as a double click shows them.
    if (RecordingEntry* entry = m_recordings->EntryOfRow(m_grid->Row())) CRecordingsGrid::ShowRecordingInfo(*entry, &m_boxUi);
  });
}

void CMainDialog::BuildMenus() {
  m_systemMenu = new QMenu(this);
  m_systemMenu->setObjectName("systemMenu");
  m_platformMenu = m_systemMenu->addMenu(tr("XTV Platform"));
  m_platformGroup = new QActionGroup(this);
  m_platformGroup->setExclusive(true);
  for (int i = 0; i < kPlatformItems; ++i) {
    QAction* action = m_platformMenu->addAction(QString::fromStdString(PlatformDisplayName(i)));
    action->setCheckable(true);
    action->setData(i);
    m_platformGroup->addAction(action);
    // SetPlatform ticks the actions with setChecked, which does not emit triggered, so it cannot
    // call itself through this connection.
    connect(action, &QAction::triggered, this, [this, i] { SetPlatform(i); });
  }
  m_updateAction = m_systemMenu->addAction(tr("Check for updates..."), this, [this] { RunUpdateCheck(false); });
  m_tipAction = m_systemMenu->addAction(tr("Tip of the day..."), this, [this] {
    if (m_hooks.tipOfTheDay) m_hooks.tipOfTheDay(this);
  });
  m_diskAction = m_systemMenu->addAction(tr("Disk Management..."), this, [this] {
    if (m_hooks.diskManagement) m_hooks.diskManagement(this);
  });
  m_verifyAction = m_systemMenu->addAction(tr("Verify after copy"));
  m_verifyAction->setCheckable(true);
  // The stored value is loaded before the signal is connected; otherwise loading it would save it
  // again.
  m_verifyAction->setChecked(LoadVerifyAfterCopy());
  connect(m_verifyAction, &QAction::toggled, this, [](bool on) { SaveVerifyAfterCopy(on); });
  m_systemMenu->addSeparator();
  // F1 anywhere in the window opens the help's contents, as the menu item does.
  m_helpAction = m_systemMenu->addAction(tr("&Help contents..."), this, [this] {
    if (m_hooks.help) m_hooks.help(0);
  });
  m_helpAction->setShortcut(QKeySequence::HelpContents);
  m_helpAction->setShortcutContext(Qt::WindowShortcut);
  // An empty hook converts to false, so a command with nothing behind it is greyed out.
  m_helpAction->setEnabled(bool(m_hooks.help));
  // The action is added to the window as well, so that its shortcut works while the menu is
  // closed.
  addAction(m_helpAction);
  m_aboutAction = m_systemMenu->addAction(tr("&About Zarmo..."), this, [this] {
    if (m_hooks.about) m_hooks.about(this);
  });
  m_updateAction->setEnabled(bool(m_hooks.checkForUpdates));
  m_tipAction->setEnabled(bool(m_hooks.tipOfTheDay));
  m_diskAction->setEnabled(bool(m_hooks.diskManagement));
  m_aboutAction->setEnabled(bool(m_hooks.about));
  m_menuButton->setMenu(m_systemMenu);

  m_gridMenu = new QMenu(this);
  m_gridMenu->setObjectName("gridMenu");
  // One row per menu entry, with the mode as MarkRows takes it: -1 marks, 0 clears, 1 inverts. A
  // null text makes a separator, and all chooses between the whole grid and the selected block.
  struct Item {
    const char* text;
    int mode;
    bool all;
  } items[] = {{QT_TR_NOOP("Copy"), -1, false},     {QT_TR_NOOP("Omit"), 0, false},
               {QT_TR_NOOP("Invert Selection"), 1, false}, {nullptr, 0, false},
               {QT_TR_NOOP("Copy All"), -1, true},  {QT_TR_NOOP("Omit All"), 0, true},
               {QT_TR_NOOP("Invert All"), 1, true},  {nullptr, 0, false}};
  for (const Item& item : items) {
    if (!item.text) {
      m_gridMenu->addSeparator();
      continue;
    }
    QAction* action = m_gridMenu->addAction(tr(item.text));
    // The untranslated text is the object name, by which ShowGridMenu finds the action in any
    // language.
    action->setObjectName(item.text);
    // The item is captured by copy, since the array is gone when the action is triggered. The rows
    // are read at that moment too, not when the menu is built.
    connect(action, &QAction::triggered, this, [this, item] {
      if (item.all) MarkRows(1, m_grid->Rows() - 1, item.mode);
      else MarkRows(m_grid->Row(), m_grid->RowSel(), item.mode);
    });
  }
  m_saveVideoAction = m_gridMenu->addAction(tr("Save as video file..."));
  m_saveVideoAction->setObjectName("saveVideoFiles");
  m_saveVideoAction->setToolTip(tr("Saves the selected recordings as video files (.ts) in a folder"));
  m_saveVideoAction->setEnabled(false);
  connect(m_saveVideoAction, &QAction::triggered, this, &CMainDialog::SaveVideoFiles);
  m_gridMenu->addSeparator();
  QAction* about = m_gridMenu->addAction(tr("About..."));
  about->setObjectName("About...");
  // The focused row's details, wherever the mouse last was.
  connect(about, &QAction::triggered, this, [this] {
    if (RecordingEntry* e = m_recordings->EntryOfRow(m_grid->Row())) CRecordingsGrid::ShowRecordingInfo(*e, &m_boxUi);
  });

  // This comes after the platform group has been filled, because SetPlatform ticks one of its
  // actions.
  SetPlatform(CSession::LoadPlatform());
}

void CMainDialog::SetPlatform(int index) {
  m_session.SetPlatform(index, true);
  for (QAction* action : m_platformGroup->actions()) action->setChecked(action->data().toInt() == index);
}

// Runs the start in order: the terms if they are asked for, the update check, then the first drive
// scan, the image from the command line and the tip. Refusing the terms ends it before any disk is
// read.
void CMainDialog::Start(const std::string& initialImage) {
  m_recordings->Clear();
  if (m_options.showTerms) {
    CMessageBoxDialog terms(Tr(kTermsText), N_("Zarmo - Terms & Conditions of Use"),
                            Mb::OkCancel | Mb::IconQuestion | Mb::DefButton2);
    if (terms.DoModal(&m_boxUi) != IdOk) {
      // The close is posted, so it happens after Start has returned to the event loop.
      QTimer::singleShot(0, this, &QWidget::close);
      return;
    }
  }
  if (m_hooks.checkForUpdates) RunUpdateCheck(true);
  // The image's path is captured by copy, because the reference may be gone when this runs. The
  // scan has to come before the image: filling the lists clears them and would remove the image's
  // entry.
  QTimer::singleShot(0, this, [this, initialImage] {
    RefreshDrives();
    if (!initialImage.empty()) ChooseSourceImage(initialImage);
    if (m_hooks.tipAtStartUp) m_hooks.tipAtStartUp(this);
  });
}

// Does nothing during a job. The hook gets a function that runs its work behind a wait dialog and
// tells whether it succeeded; when the hook itself returns true, the window closes.
void CMainDialog::RunUpdateCheck(bool atStartup) {
  if (!m_hooks.checkForUpdates || m_jobActive) return;
  auto run = [this](std::function<bool(CWorkerTask&)> callback) {
    // Holding the callback by reference is enough here, since Show returns before this function
    // does.
    CWaitDialog wait(
        this, [&callback](CWaitTask& task) { return callback(task.Worker()); }, this, Tr("Please Wait.."), true);
    return wait.Show() == CWaitDialog::kSucceeded;
  };
  // The installer was started: the program ends, as a job cannot be running now.
  if (m_hooks.checkForUpdates(this, atStartup, run)) QTimer::singleShot(0, this, &QWidget::close);
}

void CMainDialog::ShowMessage(const std::string& text, uint32_t style) {
  CMessageBoxDialog box(text, "", style);
  box.DoModal(&m_boxUi);
}

// ---- Drive scan and lists

void CMainDialog::RefreshDrives() {
  // The wait dialog keeps handling events, so a second request can arrive during a scan. It sets a
  // flag and the outer call scans once more; several requests during one scan are answered by a
  // single further scan.
  if (m_refreshing) {
    m_refreshAgain = true;
    return;
  }
  m_refreshing = true;
  do {
    m_refreshAgain = false;
    m_status->setText(tr("Refreshing drive list..."));
    RescanDrives(true);
    m_current->setValue(0);
    m_overall->setValue(0);
    // The hint about permission is left standing if this scan has put it there; any other text is
    // cleared.
    if (!m_needsRootShown || m_status->text() != tr(kNoRootText)) m_status->clear();
  } while (m_refreshAgain);
  m_refreshing = false;
}

// Scans behind a wait dialog that offers no cancelling. With clearGrid false the recordings stay
// in sight, as after a job; with true they are cleared if the source list stands on anything but
// its first item.
void CMainDialog::RescanDrives(bool clearGrid) {
  if (clearGrid && m_sourceList->currentIndex() > 0) m_recordings->Clear();
  CWaitDialog wait(
      this,
      [this](CWaitTask& task) {
        DriveScanOptions options;
        options.pauseMs = m_options.scanPauseMs;
        // A blank disk is offered for preparing only when the user chooses it as the destination.
        options.offerInitialise = false;
        // Disks that need the password are listed first, then read after the desktop's one prompt.
        options.askPermission = true;
        options.report = [&task](const std::string& text, int percent) {
          task.SetText(text);
          task.SetProgress(percent);
        };
        // A factory in the options takes the place of the machine's own disk list.
        std::unique_ptr<CDiskDevices> devices =
            m_options.devices ? m_options.devices() : std::make_unique<CDiskDevices>();
        m_session.ScanDrives(*devices, options);
        return true;
      },
      this, "", false);
  // The dialog lives on the stack, so the pointer is set just for the time it is shown.
  m_wait = &wait;
  wait.Show();
  m_wait = nullptr;
}

void CMainDialog::FillList(CIconList* list, const std::vector<DriveListEntry>& entries,
                           const std::vector<ScannedDisk>& disks) {
  // Clearing and filling would otherwise send index changes for every step.
  QSignalBlocker block(list);
  list->clear();
  for (const DriveListEntry& e : entries) {
    list->addItem(QString::fromStdString(e.text), e.data);
    list->SetItemIcon(list->count() - 1, ListIcon(e.icon));
    // The device the scan probed: a choice opens that device even if the drives were renumbered since.
    for (const ScannedDisk& d : disks)
      if (e.data >= 0 && d.number == e.data) {
        // An item whose number matches no scanned disk gets no path, and the choice handlers then
        // open it by its number.
        list->setItemData(list->count() - 1, QString::fromStdString(d.path), kPathRole);
        list->setItemData(list->count() - 1, QString::fromStdString(d.description), kDescriptionRole);
      }
  }
  list->setCurrentIndex(0);
}

void CMainDialog::DriveListsChanged(const DriveScanResult& result) {
  // The lambda holds the result by reference, so it has to finish before this call returns.
  RunOnUiThread([&] {
    FillList(m_sourceList, result.sources, result.disks);
    FillList(m_destList, result.destinations, result.disks);
    m_current->setValue(0);
    m_overall->setValue(0);
    // The hint appears once in the window's lifetime, not after each later scan.
    if (result.needsRoot && !m_needsRootShown) {
      m_needsRootShown = true;
      m_status->setText(tr(kNoRootText));
    }
  });
}

void CMainDialog::WaitProgress(const std::string& text, int percent) {
  // m_waitTask is set while RunRecordingScan has its dialog open; at other times the progress is
  // dropped.
  if (m_waitTask) {
    m_waitTask->SetText(text);
    m_waitTask->SetProgress(percent);
  }
}

// ---- Source

void CMainDialog::InsertImageItem(CIconList* list, const std::string& path) {
  // The list's own image entry must be at position 1. From prompt, image entry, drive, the steps
  // make prompt, path, image entry, drive, and then remove position 2. The new item is current
  // before the removal, so the selection stays on it.
  QSignalBlocker block(list);
  list->insertItem(1, tr("XTV backup image: ") + QString::fromStdString(path), kListImage);
  list->SetItemIcon(1, ListIcon(kIconImage));
  list->setCurrentIndex(1);
  list->removeItem(2);  // the entry that was chosen, now shifted
}

QString CMainDialog::ChoosePath(bool save) {
  QFileDialog dialog(this, save ? tr("Save XTV image") : tr("Open XTV image"));
  dialog.setObjectName(save ? "saveImageDialog" : "openImageDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters({tr("XTV image files (*.xtv)"), tr("All files (*)")});
  // A name typed without an extension gets this one, so "disk" becomes "disk.xtv".
  dialog.setDefaultSuffix("xtv");
  dialog.selectFile("image.xtv");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Cancelling gives an empty string, which the callers take as no choice.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// Names the job that holds the source when one is known, and otherwise gives the system's reason.
// The rescan afterwards puts both lists back on their first item.
void CMainDialog::SourceOpenFailed(const std::string& name) {
  // TRANSLATORS: the source, and the job that holds it (or the system's reason).
  const std::string text =
      !m_session.LastOpenHolder().empty()
          ? LoggedText("The source %s could not be opened: it is in use by %s.\n\nChoose it again once that job has "
                       "ended.",
                       name.c_str(), m_session.LastOpenHolder().c_str())
          : LoggedText("The source %s could not be opened: %s.", name.c_str(),
                       FormatSystemError(m_session.LastOpenError()).c_str());
  ShowMessage(text, Mb::Ok | Mb::IconStop);
  // Nothing stays selected that has no disk behind it.
  RescanDrives(true);
}

void CMainDialog::OnSourceSelected(int index) {
  // The item's data is read before the handler is queued: by the time a waiting handler runs, the
  // list may have been filled again and the index may mean another disk.
  const int data = m_sourceList->itemData(index).toInt();
  const QString name = m_sourceList->itemData(index, kDescriptionRole).toString();
  const std::string path = m_sourceList->itemData(index, kPathRole).toString().toStdString();
  Serialised([this, data, name, path] {
    m_current->setValue(0);
    m_status->clear();
    m_recordings->Clear();
    m_grid->SetHighLight(true);
    // The old source goes whatever was chosen, so the help entry or a cancelled file dialog leaves
    // no source open behind an empty grid.
    m_session.DropSource();
    if (data == kListHelp) {
      m_sourceList->setCurrentIndex(0);
      ShowMessage(Tr(kSourceHelpText), Mb::Ok | Mb::IconInformation);
    } else if (data == kListImage) {
      const QString path = ChoosePath(false);
      if (path.isEmpty()) {
        m_sourceList->setCurrentIndex(0);
      } else {
        InsertImageItem(m_sourceList, path.toStdString());
        if (m_session.OpenSourceImage(path.toStdString())) RunRecordingScan();
        else SourceOpenFailed(path.toStdString());
      }
    } else if (data >= 0) {
      // Read only, as every source: only a conversion of the source reopens it for writing.
      const bool opened = path.empty() ? m_session.OpenSourceDrive(data, name.toStdString())
                                       : m_session.OpenSource(path, AccessRead, name.toStdString());
      // With no path the drive's number stands in for it. A text that is not empty means that
      // permission was refused.
      const std::string refusal =
          CSession::PermissionProblem(path.empty() ? std::to_string(data) : path, m_session.LastOpenError());
      if (opened) {
        // A refusal needs no new scan, as the disk is still there: the list goes back to its first
        // item and can be used again. Other failures go through SourceOpenFailed, which does
        // rescan.
        RunRecordingScan();
      } else if (!refusal.empty() && m_session.LastOpenHolder().empty()) {
        QSignalBlocker block(m_sourceList);
        m_sourceList->setCurrentIndex(0);
        ShowMessage(refusal, Mb::Ok | Mb::IconStop);
      } else {
        SourceOpenFailed(name.isEmpty() ? path : name.toStdString());
      }
    }
    // Every branch ends here, so the size box and the Start button also follow a choice that
    // opened nothing.
    m_session.UpdateSizeControls();
  });
}

// Does the work of the list's image entry without the file dialog; Start uses it for the image
// named on the command line.
void CMainDialog::ChooseSourceImage(const std::string& path) {
  Serialised([this, path] {
    m_current->setValue(0);
    m_status->clear();
    m_recordings->Clear();
    m_grid->SetHighLight(true);
    InsertImageItem(m_sourceList, path);
    if (m_session.OpenSourceImage(path)) RunRecordingScan();
    else SourceOpenFailed(path);
    m_session.UpdateSizeControls();
  });
}

// Reads the recordings of the open source on a worker behind a dialog that can be cancelled.
// Success sorts the grid and fits its columns; failure or Cancel rescans the drives, which puts
// the lists back.
bool CMainDialog::RunRecordingScan() {
  CWaitDialog wait(
      this,
      [this](CWaitTask& task) {
        // The task is published for WaitProgress, which passes the scan's texts and percentages on
        // to the dialog, and withdrawn before the work ends.
        m_waitTask = &task;
        const bool ok = m_session.ScanSource(true).Ok();
        m_waitTask = nullptr;
        return ok;
      },
      this, "", true);
  // Cancel stops the scan's job: a failing disk is not asked about sector by sector meanwhile.
  wait.SetOnStop([this] { m_session.RequestStop(); });
  const bool ok = wait.Show() == CWaitDialog::kSucceeded;
  if (ok) {
    // A fresh list starts in ascending order of column 1. Sorting comes before fitting, though the
    // widths do not depend on the order.
    SortByColumn(1, 1);
    // The row fits the window: no column is wider than a quarter of the grid.
    m_grid->FitColumns(qMax(120, m_grid->Widget()->viewport()->width() / 4));
  } else {
    RescanDrives(true);
  }
  return ok;
}

void CMainDialog::SourceChanged() {
  RunOnUiThread([&] {
    CXtvDrive* source = m_session.Source();
    if (source) {
      // The two are joined both ways: the list reports changes to the view, and the view reads its
      // rows from the list.
      source->planner.recordings.SetView(m_recordings.get());
      m_recordings->SetList(&source->planner.recordings);
    } else {
      // The view lets go of the old list before it is cleared, so it holds no pointer to a source
      // that has gone.
      m_recordings->SetList(nullptr);
      m_recordings->Clear();
    }
    SelectFormatOfSource();
    EnableSourceCommands();
  });
}

void CMainDialog::EnableSourceCommands() {
  CXtvDrive* source = m_session.Source();
  // Recordings can be saved only while the source has a layout and no job is active.
  m_saveVideoAction->setEnabled(source && source->planner.layout && !m_jobActive);
}

void CMainDialog::SelectFormatOfSource() {
  QSignalBlocker block(m_formatList);
  CXtvDrive* source = m_session.Source();
  const bool known = source && source->planner.layout && !m_jobActive;
  m_formatList->setEnabled(known);
  // The row is the byte order's value less one, so value 2 selects row 1. Without a known layout,
  // or during a job, nothing is selected.
  m_formatList->setCurrentIndex(known ? int(source->planner.dataByteOrder) - 1 : -1);
}

void CMainDialog::TitleChanged(const std::string& title) {
  RunOnUiThread([&] { setWindowTitle(QString::fromStdString(title)); });
}

// ---- Destination

void CMainDialog::OnDestinationSelected(int index) {
  const int data = m_destList->itemData(index).toInt();
  const QString name = m_destList->itemData(index, kDescriptionRole).toString();
  const std::string path = m_destList->itemData(index, kPathRole).toString().toStdString();
  Serialised([this, data, name, path] {
    m_current->setValue(0);
    m_status->clear();
    // The old destination is given up before the new one is opened, even if the choice then comes
    // to nothing.
    m_session.DropDestination();
    if (data == kListHelp) {
      m_destList->setCurrentIndex(0);
      ShowMessage(Tr(kDestinationHelpText), Mb::Ok | Mb::IconInformation);
    } else if (data == kListImage) {
      const QString path = ChoosePath(true);
      if (path.isEmpty()) m_destList->setCurrentIndex(0);
      else ChooseDestinationImage(path.toStdString());
    } else if (data >= 0) {
      // A blank disk is offered for preparing here (No the default), named as the list names it.
      const DestinationCheck check = path.empty() ? m_session.OpenDestinationDrive(data, true, name.toStdString())
                                                  : m_session.OpenDestination(path, true, name.toStdString());
      // Permission is looked at just when the open itself failed; for other results the last open
      // error says nothing about this disk.
      const std::string refusal =
          check == DestinationCheck::OpenFailed
              ? CSession::PermissionProblem(path.empty() ? std::to_string(data) : path, m_session.LastOpenError())
              : "";
      if (check == DestinationCheck::Declined) {
        m_destList->setCurrentIndex(0);  // the user said No: nothing to report
      } else if (!refusal.empty()) {
        // Nothing was opened, so nothing changed: the lists stay as they are.
        QSignalBlocker block(m_destList);
        m_destList->setCurrentIndex(0);
        ShowMessage(refusal, Mb::Ok | Mb::IconStop);
      } else if (check != DestinationCheck::Ok) {
        // The disk opened or was refused for another reason than permission or a No, so the lists
        // may be out of date and are read again.
        ShowMessage(Tr("Error getting destination drive info."), Mb::Ok | Mb::IconStop);
        RescanDrives(true);
      }
    }
    m_session.UpdateSizeControls();
  });
}

void CMainDialog::ChooseDestinationImage(const std::string& path) {
  // The open source image is never the new destination: creating it would empty the source.
  CXtvDrive* source = m_session.Source();
  // Equal path strings count as the same image even where SameDisk does not report a match.
  if (source && source->IsImage() && (CSession::SameDisk(path, source->path) || path == source->path)) {
    QSignalBlocker block(m_destList);
    m_destList->setCurrentIndex(0);
    ShowMessage(Tr("The destination image file is the source image file.\n\nPlease choose another file."),
                Mb::Ok | Mb::IconStop);
    return;
  }
  InsertImageItem(m_destList, path);
  // The probe has to answer 2. It is reached only after the image was created, so Destination is
  // not asked for when there is none.
  if (m_session.CreateDestinationImage(path, true) != DestinationCheck::Ok ||
      m_session.Destination()->ProbeDrive(false) != 2) {
    ShowMessage(Tr("Error opening output image."), Mb::Ok | Mb::IconStop);
    RescanDrives(true);
  }
  m_session.UpdateSizeControls();
}

void CMainDialog::DestinationChanged() {}

// ---- Size, status and Start

void CMainDialog::SizeChanged(const SessionSize& size) {
  RunOnUiThread([&] {
    {
      // Setting the range and the value would otherwise send valueChanged, and OnSizeEdited would
      // hand the figure straight back to the session.
      QSignalBlocker block(m_size);
      if (size.enabled) {
        // The special text has to go, or the box would look empty whenever the size is the
        // smallest allowed.
        m_size->setSpecialValueText(QString());
        // The range comes before the value: with the old range 0 to 0 still in force, setting 500
        // would be cut to 0.
        m_size->setRange(int(size.low), int(size.high));
        m_size->setValue(int(size.gb));
      } else {
        m_size->setRange(0, 0);
        m_size->setSpecialValueText(" ");
      }
      m_size->setEnabled(size.enabled && !m_jobActive);
    }
    // During a job the status, the time line and the button belong to the job and are left alone.
    if (m_jobActive) return;
    if (size.enabled) {
      m_status->setText(QString::fromStdString(size.status));
      m_time->clear();
    } else {
      m_time->clear();
    }
    SetStartButtonState(size.enabled ? size.startState : 0);
  });
}

void CMainDialog::OnSizeEdited(int gb) {
  // The value 0 belongs to the disabled, empty box and is not a size.
  if (m_jobActive || gb <= 0) return;
  m_session.SetSizeGb(uint32_t(gb));
}

// State 2 turns the button into Cancel, 1 makes it ready to start, and any other value leaves
// Start Copy greyed out with a tooltip that says what is needed.
void CMainDialog::SetStartButtonState(int state) {
  m_startState = state;
  if (state == 2) {
    m_start->setText(tr("Cancel"));
    m_start->setAccessibleName(tr("Cancel"));
    m_start->SetIcon(QIcon(":/icons/cancel.svg"), 32, 32);
    m_start->setEnabled(true);
    m_start->SetTooltipText(tr("Click to abort copy"));
  } else {
    m_start->setText(tr("Start Copy"));
    m_start->setAccessibleName(tr("Start Copy"));
    m_start->SetIcon(QIcon(":/icons/start.svg"), 32, 32);
    m_start->setEnabled(state == 1);
    m_start->SetTooltipText(state == 1 ? tr("Click to start copy")
                                       : tr("Choose a source and a destination with room for the recordings kept"));
  }
}

void CMainDialog::SetControlsForJob(bool running) {
  // The flag is set first, since SelectFormatOfSource and EnableSourceCommands below read it.
  m_jobActive = running;
  // The time line: elapsed from the start, the time left once there is an estimate.
  if (running) {
    // A new estimate begins with each job, so the speed of the last one does not affect the time
    // left.
    m_estimate = CTimeEstimate();
    // A remaining time of -1 means there is no estimate yet, and the line shows the elapsed time
    // alone.
    m_time->setText(QString::fromStdString(JobTimeText(0, -1)));
    m_jobClock->start();
  } else {
    m_jobClock->stop();
    UpdateJobTime();
  }
  m_sourceList->setEnabled(!running);
  m_destList->setEnabled(!running);
  m_refresh->setEnabled(!running);
  // After a job the size box comes back only if the session still has a size to offer.
  m_size->setEnabled(!running && m_session.Size().enabled);
  // Turning the highlight off also clears the selected block, so it is gone when the job ends.
  m_grid->SetHighLight(!running);
  // An update that ends the program, or another platform, in the middle of a job would leave a
  // disk that works in no box.
  m_platformMenu->setEnabled(!running);
  m_updateAction->setEnabled(!running && bool(m_hooks.checkForUpdates));
  // During a job the list is greyed out but keeps showing the format it had.
  if (running) m_formatList->setEnabled(false);
  else SelectFormatOfSource();
  EnableSourceCommands();
}

void CMainDialog::OnStartClicked() {
  // The same button starts and cancels, so a click during a job is a request to stop.
  if (m_session.JobRunning() || m_jobActive) {
    m_session.RequestAbort();
    return;
  }
  // The question comes before any control changes, so a No leaves the window as it was.
  if (!m_session.ConfirmCopy()) return;
  // The window goes into its job state before the job starts, because the job's first calls may
  // come at once. If the start fails, the state is taken back, and the size update sets the button
  // again.
  SetControlsForJob(true);
  SetStartButtonState(2);
  SessionCopyOptions options;
  options.partitionWaitMs = m_options.partitionWaitMs;
  options.offerConversion = true;
  options.verify = m_verifyAction->isChecked();
  // The window rescans itself when the job has ended (TaskFinished), over its own disk list.
  options.rescanAtEnd = false;
  if (!m_session.StartCopy(options)) {
    SetControlsForJob(false);
    m_session.UpdateSizeControls();
  }
}

void CMainDialog::OnFormatSelected(int index) {
  CXtvDrive* source = m_session.Source();
  if (!source || m_jobActive) return;
  const int target = index + 1;
  // Choosing the format the disk already has changes nothing. Row 1, for instance, gives target 2.
  if (target == int(source->planner.dataByteOrder)) return;
  const ByteOrder chosen = m_session.ChooseSourceConversion(ByteOrder(target));
  // The question may be refused, or the source may have gone meanwhile. The list already shows the
  // new choice, so it is put back to the source's real format.
  if (chosen == ByteOrderUnknown || !m_session.Source()) {
    SelectFormatOfSource();
    return;
  }
  SetControlsForJob(true);
  // A conversion does not offer Cancel on this button; it stays greyed out while the conversion
  // runs.
  m_start->setEnabled(false);
  if (!m_session.StartSourceConversion(false)) {
    SetControlsForJob(false);
    SelectFormatOfSource();
  }
}

void CMainDialog::JobStatus(const std::string& text) {
  RunOnUiThread([&] { m_status->setText(QString::fromStdString(text)); });
}

void CMainDialog::ThankYou(const std::string& caption) {
  // Shown with the job's summary once the job has ended and its figures are in.
  RunOnUiThread([&] { m_thankYouCaption = caption; });
}

void CMainDialog::ConversionFinished(ConvertOutcome outcome) {
  // A failure has shown its own box ("Error locking drive.", "Error converting files.") and an
  // abort its status line; a success ends with the notes on the viewing card.
  if (outcome != ConvertOutcome::Success) return;
  // Without a hook for the closing dialog the caption is written to the log alone.
  RunOnUiThread([&] {
    if (m_hooks.thankYou) m_hooks.thankYou(this, Tr(kConversionCompleteCaption), Tr(kConversionCompleteNotes));
    else LogPrintf("%s\n", kConversionCompleteCaption);
  });
}

// Lets a job's worker ask the user: the dialogs run on the window's thread and the answer is
// returned here. ByteOrderUnknown means no conversion, and declined tells a Cancel at the
// confirmation apart from no format having been chosen.
ByteOrder CMainDialog::ChooseConversion(const CXtvDrive& drive, int preset, bool* declined) {
  *declined = false;
  // With no dialog to ask with, nothing is converted, and this does not count as a refusal.
  if (!m_hooks.chooseConversion) return ByteOrderUnknown;
  return CallOnUiThread([&] {
    const ByteOrder chosen = m_hooks.chooseConversion(this, drive, preset);
    // The source's confirmation is the session's; the new disk of a copy has its own, as on the
    // command line: nothing is converted without its OK, and Cancel is the default.
    if (chosen == ByteOrderUnknown || &drive == m_session.Source()) return chosen;
    CMessageBoxDialog box(PromptId::ConvertSourceConfirm, DestinationConversionConfirmText(chosen, DescribeDisk(drive)),
                          kAppTitle, Mb::OkCancel | Mb::IconExclamation | Mb::DefButton2);
    if (box.DoModal(&m_boxUi) == IdOk) return chosen;
    *declined = true;
    m_status->setText(tr("Conversion cancelled: the disk was not changed."));
    return ByteOrderUnknown;
  });
}

void CMainDialog::TaskFinished(SessionTask task, bool) {
  // An extraction has its own ending, which reports the files; it is posted for the same reason as
  // the one below.
  if (task == SessionTask::Extraction && m_extracting) {
    QMetaObject::invokeMethod(this, [this] { FinishSaveVideoFiles(); }, Qt::QueuedConnection);
    return;
  }
  if (task != SessionTask::Copy && task != SessionTask::Conversion) return;
  // Posted: the worker's last call returns at once, and the window joins it afterwards.
  QMetaObject::invokeMethod(this, [this, task] {
    // The worker is joined before its results are read or its disks are dropped.
    m_session.Wait();
    SetControlsForJob(false);
    // The job end's rescan, behind the wait dialog: drops source and destination, keeps the grid.
    const QString status = m_status->text();
    RescanDrives(false);
    // The scan can put its own hint in the status line, so the job's last text is written back.
    m_status->setText(status);
    // The rescan has left no source or destination chosen, so there is nothing to start.
    SetStartButtonState(0);
    if (task == SessionTask::Copy) ShowCopySummary();
    // A close asked for during the job waits until here, so the user sees the summary first.
    CloseIfAsked();
  }, Qt::QueuedConnection);
}

void CMainDialog::ShowCopySummary() {
  const std::string text =
      JobSummaryText(m_session.LastJobSummary(), m_session.CopySummary(), m_session.VerifySummary());
  const std::string caption = m_thankYouCaption;
  // The caption is used once. If it stayed, a later job that ended without a thank you would be
  // shown as a success.
  m_thankYouCaption.clear();
  if (!caption.empty() && m_hooks.thankYou) {
    m_hooks.thankYou(this, caption, text);
    return;
  }
  // The log's form is the summary built in English (a fault's text comes as it was shown).
  LogPrintf("%s\n", InEnglish([&] {
              return JobSummaryText(m_session.LastJobSummary(), m_session.CopySummary(), m_session.VerifySummary());
            }).c_str());
  // No caption means that ThankYou was not called for this job, and the summary then appears with
  // the warning icon.
  ShowMessage(text, Mb::Ok | (caption.empty() ? Mb::IconExclamation : Mb::IconInformation));
}

void CMainDialog::UpdateJobTime() {
  const CJob* job = m_session.Job();
  if (!job || !m_session.JobRunning()) return;
  // A clock set back during the job could give a negative time, which counts as 0.
  const int64_t elapsed = std::max<int64_t>(0, job->ElapsedSeconds());
  const ProgressSnapshot s = m_progress->Snapshot();
  const uint64_t total = job->BytesTotal();
  // The job's byte counts are used when it has a total; otherwise the overall bar, index 1, stands
  // in for them. A bar from 100 to 300 at 150 counts as 50 of 200, and a position below the lower
  // end as 0.
  if (total > 0)
    m_estimate.Add(double(elapsed), job->BytesDone(), total);
  else
    m_estimate.Add(double(elapsed), s.pos[1] > s.lower[1] ? s.pos[1] - s.lower[1] : 0,
                   s.upper[1] > s.lower[1] ? s.upper[1] - s.lower[1] : 0);
  m_time->setText(QString::fromStdString(JobTimeText(elapsed, m_estimate.Remaining())));
}

std::string CMainDialog::JobTimeText(int64_t elapsedSeconds, int64_t remainingSeconds) {
  // TRANSLATORS: the time the job has taken so far ("2 minutes 5 seconds"); the time left may follow.
  std::string text = Format(Tr("Elapsed: %s"), FormatDuration(elapsedSeconds).c_str());
  if (remainingSeconds >= 0) text += ", " + FormatTimeRemaining(remainingSeconds);
  return text;
}

// ---- Close

void CMainDialog::closeEvent(QCloseEvent* event) {
  if (m_session.JobRunning() || m_jobActive || m_session.Busy()) {
    event->ignore();
    // A close during a job asks as Cancel does; Yes stops the job, and the window closes once the
    // job has really ended (its end routine has kept or removed its unfinished files).
    if (m_closeAfterJob) return;
    // The question keeps events running, so the job may end before it is answered. The flag is set
    // only if the job is still active; otherwise no ending would be left to act on it.
    if (m_session.RequestAbort() && m_jobActive) {
      m_closeAfterJob = true;
      m_status->setText(tr("Stopping the job: Zarmo closes when it has ended."));
    }
    return;
  }
  // Both disks are closed before the log, so that anything they write on closing still reaches it.
  m_session.DropSource();
  m_session.DropDestination();
  CloseRunLog();
  // Not QDialog's closeEvent: it would reject(), which closes again.
  event->accept();
}

// Escape in a dialog calls reject, which would hide the window at once; this way it passes the
// checks in closeEvent.
void CMainDialog::reject() { close(); }

// ---- Grid commands

void CMainDialog::contextMenuEvent(QContextMenuEvent* event) {
  // The window's empty area: the system menu, as the program icon's button shows it.
  m_systemMenu->popup(event->globalPos());
  event->accept();
}

void CMainDialog::RestoreFocus() {
  // With another dialog or menu still open the focus belongs there; its own closing brings a
  // further call.
  if (!isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus->window() == this) return;
  activateWindow();
  QWidget* target = m_lastFocus;
  // The last control may have been greyed out since, as the lists are during a job. Then Start is
  // tried, after it the source list, and the grid is the last resort.
  if (!target || !target->isVisible() || !target->isEnabled()) {
    target = m_grid->Widget();
    for (QWidget* w : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_sourceList)})
      if (w->isEnabled()) {
        target = w;
        break;
      }
  }
  target->setFocus(Qt::OtherFocusReason);
}

bool CMainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && watched != this && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // The event comes while the dialog or menu is still being hidden, so the focus is restored by
    // a posted call, after the active window has been settled.
    if (widget->isWindow() && (widget->isModal() || qobject_cast<QMenu*>(widget)))
      QTimer::singleShot(0, this, &CMainDialog::RestoreFocus);
    return false;
  }
  QTableWidget* table = m_grid->Widget();
  if (watched != table && watched != table->viewport()) return QDialog::eventFilter(watched, event);
  auto rowMenu = [this, table] {
    const int row = m_grid->Row();
    if (row <= 0) return;
    // The menu opens at the middle of the row's first cell, as a key press has no mouse position.
    const QRect cell = table->visualRect(table->model()->index(row - 1, 0));
    ShowGridMenu(table->viewport()->mapToGlobal(cell.center()));
  };
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool menuKey = key->key() == Qt::Key_Menu ||
                         (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
      rowMenu();
      return true;
    }
    // This filter is on the application and on the table as well. Returning true stops the key at
    // the first of them; a second pass would invert the mark back again. Space is swallowed during
    // a job too, so the table does not act on it.
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      if (!m_jobActive && m_grid->Row() > 0) MarkRows(m_grid->Row(), m_grid->Row(), 1);
      return true;
    }
  } else if (event->type() == QEvent::ContextMenu &&
             static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    rowMenu();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CMainDialog::ShowGridMenu(const QPoint& globalPos) {
  // After a sort no row is current, so the menu stays shut until a row is chosen.
  if (m_grid->Row() == 0 || !m_session.Source() || m_jobActive) return;
  int a = m_grid->Row(), b = m_grid->RowSel();
  QAction* about = m_gridMenu->findChild<QAction*>("About...");
  // The details belong to a single recording, so the entry is greyed out for a block of several
  // rows.
  about->setEnabled(a == b);
  if (a > b) std::swap(a, b);
  int marked = 0, unmarked = 0;
  for (int r = a; r <= b; ++r)
    if (RecordingEntry* e = m_recordings->EntryOfRow(r)) (e->copyMark ? marked : unmarked)++;
  auto action = [this](const char* name) { return m_gridMenu->findChild<QAction*>(name); };
  // The entries shown are those that would change something. With three rows marked and two not,
  // Copy, Omit and Invert Selection appear; with all five marked, just Omit.
  action("Copy")->setVisible(unmarked != 0);
  action("Omit")->setVisible(marked != 0);
  action("Invert Selection")->setVisible(marked != 0 && unmarked != 0);
  EnableSourceCommands();
  // The selection can hold rows with no recording behind them, and then there is nothing to save
  // even though the source is ready.
  if (marked + unmarked == 0) m_saveVideoAction->setEnabled(false);
  m_gridMenu->popup(globalPos);
}

std::vector<const RecordingEntry*> CMainDialog::SelectedEntries() const {
  int a = m_grid->Row(), b = m_grid->RowSel();
  if (a > b) std::swap(a, b);
  std::vector<const RecordingEntry*> entries;
  // With no current row both ends are 0, and a loop from 1 to 0 gives an empty result.
  for (int r = std::max(a, 1); r <= b; ++r)
    if (const RecordingEntry* e = m_recordings->EntryOfRow(r)) entries.push_back(e);
  return entries;
}

void CMainDialog::SaveVideoFiles() {
  CXtvDrive* source = m_session.Source();
  if (!source || !source->planner.layout || m_jobActive || m_session.Busy()) return;
  const std::vector<const RecordingEntry*> chosen = SelectedEntries();
  if (chosen.empty()) return;
  std::string folder;
  if (m_options.chooseVideoFolder) {
    folder = m_options.chooseVideoFolder(this);
  } else {
    // Root's own home is no place to look first: the desktop user's is.
    const DesktopUser user = FindDesktopUser();
    const QString start = user.known ? QString::fromLocal8Bit(user.home) : QDir::homePath();
    folder = QFileDialog::getExistingDirectory(this, tr("Save as video files in"), start,
                                               QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog)
                 .toStdString();
  }
  // The folder dialog runs its own event loop, so the source is checked again after it.
  if (folder.empty() || !m_session.Source()) return;
  m_extractResult = ExtractJobResult();
  m_extractFolder = folder;
  // Set before the job starts, because TaskFinished tests it and a very short job could end at
  // once. The results are in a member, as the worker fills them after this function has returned.
  m_extracting = true;
  SetControlsForJob(true);
  SetStartButtonState(2);
  const bool started = m_session.StartSourceExtraction(chosen, folder, &m_extractResult);
  if (!started) {
    m_extracting = false;
    SetControlsForJob(false);
    m_session.UpdateSizeControls();
  }
}

void CMainDialog::FinishSaveVideoFiles() {
  // The worker writes m_extractResult, so it is joined before the figures are read.
  m_session.Wait();
  m_extracting = false;
  SetControlsForJob(false);
  SetStartButtonState(0);
  m_session.UpdateSizeControls();
  const ExtractJobResult& r = m_extractResult;
  // The number chosen is rebuilt from the results: three files written and one failure give "3 of
  // 4".
  const size_t chosen = r.written.size() + r.notSaved.size();
  std::string text;
  if (r.aborted) text = std::string(Tr("Saving the video files was cancelled.")) + "\n\n";
  // TRANSLATORS: the recordings saved, the recordings chosen, and the folder; ":" and the files' names
  // follow when some were saved, "." when none was.
  text += Format(TrN("Saved %zu of %zu recording as video files in %s", "Saved %zu of %zu recordings as video files in %s",
                     chosen),
                 r.written.size(), chosen, m_extractFolder.c_str()) +
          (r.written.empty() ? "." : ":");
  // Just the file's name is listed, as the folder is already in the first line. With no slash,
  // rfind gives npos, adding 1 makes 0, and the whole text is kept.
  for (const std::string& path : r.written) text += "\n" + path.substr(path.rfind('/') + 1);
  if (!r.notSaved.empty()) {
    text += "\n\n" + std::string(Tr("Not saved:"));
    for (const std::string& line : r.notSaved) text += "\n" + line;
  }
  m_status->setText(r.aborted ? tr("Saving video files cancelled.")
                              : tr("Saved %1 of %2 recordings as video files.").arg(r.written.size()).arg(chosen));
  ShowMessage(text, Mb::Ok | (r.Ok() ? Mb::IconInformation : Mb::IconExclamation));
  CloseIfAsked();
}

void CMainDialog::CloseIfAsked() {
  if (!m_closeAfterJob) return;
  // The flag is cleared before the close, so if that is turned down a later close can ask again.
  m_closeAfterJob = false;
  close();
}

// Accepts the two ends in either order. Painting is held back while the rows change, and the size
// is worked out once at the end, since the marks decide how much room the copy needs.
void CMainDialog::MarkRows(int first, int last, int mode) {
  if (first > last) std::swap(first, last);
  m_grid->SetRedraw(false);
  for (int r = first; r <= last; ++r) {
    RecordingEntry* e = m_recordings->EntryOfRow(r);
    if (!e) continue;
    m_recordings->SetCopyMark(*e, mode == -1 ? true : mode == 0 ? false : !e->copyMark);
  }
  m_grid->SetRedraw(true);
  m_session.UpdateSizeControls();
}

void CMainDialog::OnGridDoubleClick() {
  if (m_grid->MouseRow() < 0) return;  // the empty area below the rows holds nothing to show or widen
  const int row = m_grid->Row();
  // The press of the double click has already made the row current, so its details are shown. A
  // double click on the heading, or on a row with no recording, goes on to widen the column.
  if (m_grid->MouseRow() != 0 && row > 0 && row < m_grid->Rows()) {
    if (RecordingEntry* e = m_recordings->EntryOfRow(row)) {
      CRecordingsGrid::ShowRecordingInfo(*e, &m_boxUi);
      return;
    }
  }
  // Widen the column under the mouse to its widest text.
  const int col = m_grid->MouseCol();
  const QFontMetrics data(m_grid->Widget()->font());
  const QFontMetrics heading(m_grid->Widget()->horizontalHeader()->font());
  int widest = 0;
  // The loop ends with row 0, the heading, which is measured in its own font.
  for (int r = m_grid->Rows() - 1; r >= 0; --r)
    widest = qMax(widest, (r ? data : heading).horizontalAdvance(m_grid->TextMatrix(r, col)));
  widest += 12;  // the cell's own margins and the sort picture
  // Rounded up so that converting back loses no pixel: at 96 DPI, 101 pixels become 1515 twips,
  // and SetColWidth turns those into 101 again.
  m_grid->SetColWidth(col, (widest * 1440 + m_grid->PixelsPerInchX() - 1) / m_grid->PixelsPerInchX());
  // The second release of the double click is still to come; this flag makes OnGridMouseUp ignore
  // it, or widening a column would also sort it.
  m_autoSized = true;
}

void CMainDialog::OnGridMouseUp() {
  if (m_autoSized) {
    m_autoSized = false;
    return;
  }
  if (m_grid->MouseRow() != 0) return;
  const int c = m_grid->MouseCol();
  // Another column starts in ascending order; the same column goes from 1 to 2 and from 2 back to
  // 1.
  if (c != m_sortColumn) m_sortOrder = 0;
  SortByColumn(c, m_sortOrder == 1 ? 2 : 1);
}

void CMainDialog::SortByColumn(int column, int order) {
  // Row 0 makes the picture calls below act on the heading. It is also left current at the end, so
  // a sort leaves no data row current.
  m_grid->SetRow(0);
  // The old column's arrow is removed while m_sortColumn still names it.
  m_grid->SetCol(m_sortColumn);
  m_grid->SetCellPicture(QPixmap());
  m_sortColumn = column;
  m_sortOrder = order;
  m_grid->SetRow(0);
  m_grid->SetCol(column);
  m_grid->Sort(order);
  const QIcon arrow(order == 1 ? ":/icons/sort-up.svg" : ":/icons/sort-down.svg");
  m_grid->SetCellPictureAlignment(7);
  m_grid->SetCellPicture(arrow.pixmap(10, 10));
}
