#pragma once
// The global editor's main window: the name box, the tree of the global, the
// value box and the commands over them. The window owns the session; the
// tree's logic is TGlobalTree (globaltree.h). CreateActions builds every
// menu command in one place, grouped by menu, each wired to the member
// function that does it; those commands live in globaleditorcommands.cpp,
// the layout and the wiring in globaleditorwindow.cpp.

#include "global-editor/globaltree.h"
#include "session/connection.h"
#include "session/oskconnect.h"

#include <QComboBox>
#include <QMainWindow>
#include <QPersistentModelIndex>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolButton;
class QTreeView;
class TJobsWindow;
class TLocksWindow;

// The name box: an editable combo box whose list is filled when it drops
// down; Enter is reported instead of being handled, and neither the arrow keys
// nor the wheel walk the list.
class TNameBox : public QComboBox {
    Q_OBJECT
public:
    explicit TNameBox(QWidget *parent = nullptr);
    void showPopup() override;

signals:
    void DropDown();
    void EnterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

class TGlobalEditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TGlobalEditorWindow(QWidget *parent = nullptr);
    ~TGlobalEditorWindow() override;

    TOskConnect &Session() { return m_session; }
    TGlobalTree &Tree() { return m_tree; }

    // Program start after the window is made: the connection chooser (or
    // the stored profile `profileName`, when there is one), then the
    // session. False when the program should end without showing the
    // window (chooser cancelled, no connection, login refused); a failed
    // connection has shown its message.
    bool StartSession(const QString &profileName = QString());
    // Set when a failed Reconnect ended the program.
    bool Terminated() const { return m_terminated; }

    // Controls (objectNames equal these names).
    QWidget *pnlName;           // top: the name box and its buttons
    QLabel *lblGlobalName;      // "&Global Name:"
    TNameBox *cbGlobals;
    QToolButton *sbReload;
    QToolButton *sbNext;
    QSplitter *splTreeValue;    // the tree above, the value pages below
    QTreeView *TreeView;
    QWidget *pnlValue;          // bottom: the value pages and Write/Kill
    QTabWidget *pcValue;
    QWidget *tsAsString;        // page "As String"
    QPlainTextEdit *MemoString;
    QToolButton *sbWrite;
    QToolButton *sbKill;

    // File menu
    QAction *miReconnect;
    QAction *miOptions;
    QAction *miFont;
    QAction *miExit;
    // Data menu (the buttons trigger the same actions)
    QAction *miReload;
    QAction *miNext;
    QAction *miWrite;
    QAction *miKill;
    // Server menu: the environment's locks and jobs, each in a window of its
    // own made at its first use
    QAction *miLocks;
    QAction *miJobs;
    TLocksWindow *LocksWindow();
    TJobsWindow *JobsWindow();
    // Help menu
    QAction *miHelp;
    QAction *miAbout;

    // Opens the help document; replaceable for tests (returns whether opened).
    std::function<bool()> OpenHelp;

    // --- Commands ---
    // File
    void Reconnect();
    void ShowDataOptions();
    void ChooseFont();
    // Data
    void Reload();           // also Enter in the name box and a name picked from its list
    void FetchNext();
    void WriteData();
    void KillData();
    // Help
    void ShowHelp();
    void ShowAbout();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void CreateActions();
    void ConnectControls();
    // After the first show: the stored font; then, queued, the stored data
    // settings and window geometry.
    void ApplyStoredFont();
    void LoadStoredSettings();
    void StoreSettings();

    // The name box's list drops down: the names of all globals.
    void FillNameList();
    void OpenListedName(int index);
    // Events of the tree view.
    void RowClicked(const QModelIndex &index);
    void CurrentRowChanged(const QModelIndex &current);
    void RowDoubleClicked(const QModelIndex &index);
    void RowExpanded(const QModelIndex &index);

    // Runs a command that talks to the server: errors reach the message layer,
    // and the view's selection follows the tree's afterwards. Nothing runs
    // while a request of the session is still waiting for its reply (a click
    // or key handled during that wait is dropped, not queued into the reply).
    void Run(const std::function<void()> &command);
    void SyncSelection();
    // Tells the view of the current row set by SyncSelection and scrolls to
    // the row the tree asked for, once, when the event loop runs.
    void ShowCurrentInView();
    TGlobalRow *TopVisibleRow() const;
    bool OpenFromProfile(const TConnection &profile);
    bool ChooseConnection(TConnection &profile);
    void Terminate();

    TOskConnect m_session;
    TGlobalTree m_tree;
    bool m_syncing = false;
    // The view's update after a command, pending until the event loop runs:
    // the current row before it, and the row to scroll to.
    bool m_viewPending = false;
    QPersistentModelIndex m_viewPrevious;
    QPersistentModelIndex m_scrollTo;
    bool m_shown = false;
    bool m_terminated = false;
    TGlobalRow *m_currentAtPress = nullptr;  // the selected row when the mouse went down
    TLocksWindow *m_locksWindow = nullptr;
    TJobsWindow *m_jobsWindow = nullptr;
};
