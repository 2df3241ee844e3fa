// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: source and destination lists, format list, size spin, Refresh and Start, the
// recordings grid, the status line, the time text and two progress bars. It drives a CSession:
// scans run behind the wait dialog, jobs on the session's worker, and every call the core makes
// back into the window (view, prompts, progress, grid) is marshalled to the UI thread.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "app/TimeEstimate.h"
#include "gui/IconWidgets.h"
#include "gui/MSFlexGrid.h"
#include "gui/QtMessageBox.h"
#include "gui/QtProgress.h"
#include "gui/RecordingsGrid.h"
#include "gui/WindowHooks.h"
#include "session/ExtractJob.h"
#include "session/Session.h"

class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QSpinBox;
class QToolButton;

extern const char kMainTitle[];
extern const char kTermsText[];  // string 9019
extern const char kSourceHelpText[];
extern const char kDestinationHelpText[];

class CMainDialog : public QDialog, public ISessionView {
  Q_OBJECT
 public:
  explicit CMainDialog(WindowHooks hooks = {}, WindowOptions options = {}, QWidget* parent = nullptr);
  ~CMainDialog() override;

  // The start-up after the window is shown: terms of use, update check, first drive scan, then
  // the image (if given) chosen as the source, and the tip of the day.
  void Start(const std::string& initialImage = "");

  // Operations of the window (also what the menu items and buttons call).
  void SetPlatform(int index);
  void RefreshDrives();
  void RescanDrives(bool clearGrid);
  void ChooseSourceImage(const std::string& path);
  void ChooseDestinationImage(const std::string& path);
  void SetStartButtonState(int state);
  void MarkRows(int first, int last, int mode);
  void SortByColumn(int column, int order);
  // "Save as video file...": the selected recordings of the source into a folder the user chooses,
  // on the session's worker; the result shows in a message box when it ends.
  void SaveVideoFiles();
  bool SavingVideoFiles() const { return m_extracting; }
  const ExtractJobResult& LastVideoFileResult() const { return m_extractResult; }

  // The time line of a running job: "Elapsed: 1 minute 5 seconds", with ", 2 minutes remaining"
  // once there is an estimate (remaining >= 0).
  static std::string JobTimeText(int64_t elapsedSeconds, int64_t remainingSeconds);
  // The time line's tick (every second while a job runs): the job clock without the time its
  // prompts were open, and the estimate from the job's bytes.
  void UpdateJobTime();

  CSession& Session() { return m_session; }
  CMSFlexGrid& Grid() { return *m_grid; }
  CRecordingsGrid& Recordings() { return *m_recordings; }
  QMenu* SystemMenu() const { return m_systemMenu; }
  QMenu* GridMenu() const { return m_gridMenu; }
  bool JobActive() const { return m_jobActive; }

  // ISessionView (any thread).
  void DriveListsChanged(const DriveScanResult& result) override;
  void SourceChanged() override;
  void DestinationChanged() override;
  void SizeChanged(const SessionSize& size) override;
  void TitleChanged(const std::string& title) override;
  void WaitProgress(const std::string& text, int percent) override;
  void JobStatus(const std::string& text) override;
  void ThankYou(const std::string& caption) override;
  void ConversionFinished(ConvertOutcome outcome) override;
  ByteOrder ChooseConversion(const CXtvDrive& drive, int preset, bool* declined) override;
  void TaskFinished(SessionTask task, bool ok) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Gives the focus back to the control that had it, once no modal dialog or menu is open.
  void RestoreFocus();
  // The end of a copy: its summary, with the thank-you and Donate after a success.
  void ShowCopySummary();
  // Closes the window when a close asked during the job that has just ended.
  void CloseIfAsked();

 private:
  void BuildControls();
  void BuildMenus();
  void OnSourceSelected(int index);
  void OnDestinationSelected(int index);
  void OnFormatSelected(int index);
  void OnStartClicked();
  void OnSizeEdited(int gb);
  void ShowGridMenu(const QPoint& globalPos);
  void OnGridDoubleClick();
  void OnGridMouseUp();
  bool RunRecordingScan();
  // A source that could not be opened: says why (the job holding it, or the system's error) and
  // rescans, so that no entry stays selected with nothing behind it.
  void SourceOpenFailed(const std::string& name);
  void RunUpdateCheck(bool atStartup);
  void SetControlsForJob(bool running);
  void FillList(CIconList* list, const std::vector<DriveListEntry>& entries, const std::vector<ScannedDisk>& disks);
  void InsertImageItem(CIconList* list, const std::string& path);
  QString ChoosePath(bool save);
  void ShowMessage(const std::string& text, uint32_t style);
  void SelectFormatOfSource();
  // The grid menu's commands that need a scanned source follow it (and are off during a job).
  void EnableSourceCommands();
  std::vector<const RecordingEntry*> SelectedEntries() const;
  void FinishSaveVideoFiles();
  // A choice made while another is being handled waits for it (never re-entered).
  template <class F>
  void Serialised(F&& handle);

  WindowHooks m_hooks;
  WindowOptions m_options;
  CSession m_session;
  CQtMessageBoxUi m_boxUi;

  QToolButton* m_menuButton = nullptr;
  QMenu* m_systemMenu = nullptr;
  QMenu* m_platformMenu = nullptr;
  QActionGroup* m_platformGroup = nullptr;
  QAction *m_updateAction = nullptr, *m_tipAction = nullptr, *m_diskAction = nullptr, *m_aboutAction = nullptr;
  QAction* m_verifyAction = nullptr;  // "Verify after copy", a setting
  QAction* m_helpAction = nullptr;    // "Help contents...", F1
  QMenu* m_gridMenu = nullptr;
  QAction* m_saveVideoAction = nullptr;  // "Save as video file..."
  CIconList *m_sourceList = nullptr, *m_destList = nullptr, *m_formatList = nullptr;
  QSpinBox* m_size = nullptr;
  CIconButton *m_refresh = nullptr, *m_start = nullptr, *m_helpButton = nullptr, *m_donateButton = nullptr;
  CMSFlexGrid* m_grid = nullptr;
  std::unique_ptr<CRecordingsGrid> m_recordings;
  QLabel *m_status = nullptr, *m_time = nullptr;
  QProgressBar *m_current = nullptr, *m_overall = nullptr;
  std::unique_ptr<CQtProgressDisplay> m_progress;
  QPointer<class CWaitDialog> m_wait;
  QPointer<QWidget> m_lastFocus;
  QTimer* m_jobClock = nullptr;  // ticks the time line while a job runs
  CTimeEstimate m_estimate;
  std::string m_thankYouCaption;  // the job's thank-you caption, shown with its summary
  class CWaitTask* m_waitTask = nullptr;

  bool m_refreshing = false, m_refreshAgain = false;
  bool m_handlingChoice = false;
  std::vector<std::function<void()>> m_pendingChoices;
  bool m_jobActive = false;
  bool m_closeAfterJob = false;  // closed during a job: closes once it has ended
  bool m_needsRootShown = false;
  int m_sortColumn = 0, m_sortOrder = 0;
  bool m_autoSized = false;
  int m_startState = 0;
  bool m_extracting = false;  // the worker runs "Save as video file..." (m_extractResult when it ends)
  ExtractJobResult m_extractResult;
  std::string m_extractFolder;
};
