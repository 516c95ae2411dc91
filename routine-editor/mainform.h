#pragma once
// TMainForm: the routine editor's main window. It owns the session, the
// master highlighter (the colour scheme), the recently-used list, the routine
// list loader, the breakpoint list and the timers, and hosts the routine list,
// the editor pages, the output pages ("Compile", "Search"), the toolbar, the
// menu and the status bar.
//
// The form is a thin shell: the routine document commands are the plain
// functions of routinecommands.h, run over this window as their TRoutineHost;
// the small rules of the window (page titles, the terminal log, timer
// suspension) are plain code below that tests use directly.

#include "routine-editor/editorsettings.h"
#include "routine-editor/mrulist.h"
#include "routine-editor/routinedocument.h"
#include "routine-editor/terminallog.h"
#include "session/connection.h"
#include <QWidget>  // routinehost.h uses QWidget

#include "routine-editor/routinehost.h"

#include <QByteArray>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QKeySequence>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TChildForm;
class TDebugWiring;
class TOskConnect;
class TOskelDebugger;
class TRoutineDocumentManager;
class TRoutineListLoader;
class TColourScheme;

// The application title, also the caption's first part.
inline constexpr char kRoutineEditorTitle[] = "Oskel Routine Editor";
// Added to the message of a connection that failed.
inline constexpr char kLicenceHint[] = "\r\nCheck server is on and license is enough available.";

// The short part of a two-part hint ("Save Routine| Save current routine to
// database" -> "Save Routine") and the long part (" Save current routine to
// database", trimmed). A hint without "|" is both.
QString ShortHint(const QString &hint);
QString LongHint(const QString &hint);

class TMainForm : public QMainWindow, public TRoutineHost {
    Q_OBJECT
public:
    // `arguments`: the program's command-line arguments (without the program);
    // any argument suppresses the welcome dialog.
    explicit TMainForm(const QStringList &arguments = {}, QWidget *parent = nullptr);
    ~TMainForm() override;
    // Before the window shows: connect with `profile` instead of asking with
    // the chooser, and open `routines` once connected.
    void SetStartProfile(const TConnection &profile) { m_startProfile = profile; }
    void OpenAtStart(const QStringList &routines) { m_startRoutines = routines; }
    // Once connected, open the routine of `place` at its line and, with
    // `debug`, start debugging from there (TDebugWiring::OpenPlace).
    void StartAtPlace(const QByteArray &place, bool debug)
    {
        m_startPlace = place;
        m_startPlaceDebug = debug;
    }

    // TRoutineHost -------------------------------------------------------
    TOskConnect &Session() override { return *m_session; }
    TRoutineDocumentManager &Documents() override { return *m_documents; }
    QTabWidget &EditorPages() override { return *m_editorPages; }
    void SuspendTimers() override;
    void RestoreTimers() override;
    TMRUList &MRU() override { return m_mru; }
    QString CurrentRoutineType() const override { return m_currentRoutineType; }
    void SetCurrentRoutineType(const QString &type) override { m_currentRoutineType = type; }
    void StartListLoading() override;
    const TEditorSettings &EditorSettings() const override { return m_settings; }
    bool ShowSpecialChars() const override;
    TColourScheme &ColourScheme() override { return *m_colourScheme; }
    TOskelDebugger &Debugger() override { return *m_debugger; }
    QMenu *WindowMenu() override { return mnWindow; }
    QAction *WindowListAction() override { return miWindowList; }
    void ClosePageLater(QWidget *page) override;
    void SetCloseDecision(int decision) override { m_closeDecision = decision; }
    void CompileAfterSave(TChildForm &window) override;
    void ConnectionLost() override;
    void ShowStatusText(const QString &text) override;
    void CompileCurrent() override { miCompileCurrent->trigger(); }
    void SearchText() override { miSearch->trigger(); }
    void ReplaceText() override { miReplace->trigger(); }
    void AddGutterActions(TChildForm &window, int line, QMenu &menu) override;
    QListWidget &OutputList(TOutputPage page) override { return page == opSearch ? *lbSearch : *lbCompile; }
    void ShowOutputPage(TOutputPage page) override;
    TOutputPage CurrentOutputPage() const override;
    // Writes text to the Compile list (the session's terminal output, the compilers' lines).
    void TerminalOutput(const QByteArray &text) override;
    const TTerminalLog &TerminalLog() const override { return m_terminal; }
    TEditorSettings &Settings() override { return m_settings; }
    // Gives the window's editor the keyboard focus once the current event
    // has been handled.
    void FocusEditorLater(TChildForm *window) override;
    TNavigationActions *Navigation() override { return m_navigation; }

    // State ----------------------------------------------------------------
    // What the suspension stopped and the restore starts again (valid while
    // suspended); an operation may change one before the restore.
    struct TTimerStates {
        bool CheckUpdate = false;  // the change check
        bool ListLoading = false;  // the routine list loader's next step
    };
    TTimerStates &RememberedTimers() { return m_remembered; }
    bool TimersSuspended() const { return m_suspendCount > 0; }
    bool ShowWelcome() const { return m_showWelcome; }
    TRoutineListLoader &Loader() { return *m_loader; }
    // The Debug menu, its page and the run's host.
    TDebugWiring &DebugWiring() { return *m_debugWiring; }
    int CloseDecision() const { return m_closeDecision; }
    // True once the program was ended at start (chooser cancelled, no connection).
    bool Terminated() const { return m_terminated; }
    QLabel *StatusPanel(int index) const;
    // The page's editor window, or nullptr.
    TChildForm *Window(int page) const;
    TChildForm *ActiveWindow() const;

    // The mask box's history (its items) after a mask was entered.
    QStringList MaskHistory() const;

    // Components --------------------------------------------------------------
    QToolBar *ToolBar;
    QWidget *RouListPanel;
    QTreeWidget *lwRoutines;
    QComboBox *cbRoutineMask;
    QSplitter *MainSplitter;
    QSplitter *EditorSplitter;
    QTabWidget *OutputPages;
    QListWidget *lbCompile;
    QListWidget *lbSearch;
    QComboBox *cbLabel;
    QMenu *pmRoutines;
    QMenu *pmOutput;

    QTimer *CheckUpdate;  // every 2 s: open routines changed on the server?

    // Menu items (objectName = member name).
    QMenu *mnFile, *mnEdit, *mnView, *mnCompile, *mnWindow, *mnHelp, *mnRecentlyUsed, *mnImport, *mnExport;
    QAction *miNew, *miOpen, *miSave, *miSaveAs, *miSaveAll, *miImportRoutines, *miImportGlobals,
        *miExportRoutines, *miExportGlobals, *miReconnect, *miPrint, *miExit;
    QAction *miUndo, *miRedo, *miCut, *miCopy, *miPaste, *miSelectAll, *miSearch, *miSearchInFiles, *miReplace,
        *miSearchAgain;
    QAction *miToolbar, *miOutputWindow, *miStatusBar, *miRoutinesList, *miOtherSource, *miShowSpecialChars,
        *miOptions, *miShowHints;
    QAction *miCompileCurrent, *miCompileAll;
    QAction *miClose, *miCloseAll, *miWindowList;
    QAction *miHelp, *miAbout;
    // Toolbar buttons that have no menu item of their own.
    QAction *sbTools, *sbReload, *sbPrint;
    // Popup items.
    QAction *miRoutineOpen, *miRoutineReload, *miRoutineDelete;
    QAction *miOutputCopyAll, *miOutputCopyLine, *miOutputGoToLine, *miOutputClear;

public slots:
    // Start-up: the chooser and the connection; then, once it is gone, the
    // welcome dialog, the caption, the change check and the routine list.
    void FormShow();
    void StartWorking();
    void CheckUpdateTimer();
    // Editor pages.
    void EditorPagesCloseClick(int index);
    void EditorPagesChange(int index);

public:
    // For the commands of the window (viewcommands.h, listcommands.h,
    // sessioncommands.h).
    void ApplyHistoryLimit();
    void ApplyListFonts(int fontStyle);
    void SetConnectedCaption();
    void StartChangeCheck();
    // The output list the output popup was opened on (Compile by default).
    QListWidget *PopupList() const;
    void ClearTerminalLog() { m_terminal.Clear(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildActions();
    QAction *MakeAction(const char *name, const QString &caption, const QKeySequence &shortcut, const QString &hint,
                        std::function<void()> command);
    void BuildFileActions();
    void BuildEditActions();
    void BuildSearchActions();
    void BuildViewActions();
    void BuildCompileActions();
    void BuildWindowActions();
    void BuildHelpActions();
    void BuildListActions();
    void BuildMenu();
    void BuildToolBar();
    void BuildWorkArea();
    void BuildStatusBar();
    // Status panel 0 (caret, 0-based input) and panel 1 (typing mode).
    void ShowCaret(int line, int column);
    void ShowEditMode(bool overwrite);
    // The routine list loader runs one step per event-loop pass, without a
    // pause between steps, and waits while the timers are suspended.
    void ScheduleListStep();
    void RunListStep();
    void ReadSettings();
    void RebuildRecentlyUsed();
    void Terminate();
    void SetRoutineListHeader(const QString &text);

    QStringList m_arguments;
    TConnection m_startProfile;  // Name empty: the chooser asks
    QStringList m_startRoutines;
    QByteArray m_startPlace;
    bool m_startPlaceDebug = false;
    std::unique_ptr<TOskConnect> m_session;
    std::unique_ptr<TRoutineDocumentManager> m_documents;
    std::unique_ptr<TColourScheme> m_colourScheme;
    std::unique_ptr<TOskelDebugger> m_debugger;
    std::unique_ptr<TRoutineListLoader> m_loader;
    TDebugWiring *m_debugWiring = nullptr;
    TMRUList m_mru{10};
    TEditorSettings m_settings;
    TTerminalLog m_terminal;
    QTabWidget *m_editorPages = nullptr;
    QLabel *m_panels[5] = {};
    QActionGroup *m_windowItems = nullptr;
    TNavigationActions *m_navigation = nullptr;  // a child of this window

    TTimerStates m_remembered;
    int m_suspendCount = 0;
    bool m_showWelcome = true;
    bool m_shown = false;
    bool m_terminated = false;
    bool m_listStepQueued = false;
    QList<QMetaObject::Connection> m_activeEditorLinks;
    static constexpr int kBusyRetryMs = 50;
    int m_closeDecision = 0;
    QString m_currentRoutineType = QStringLiteral("INT");
};
