#pragma once
// What the window hosting the debugger provides: the one interface between
// the Debug menu, the Debug page and the routine editor's windows.
//
// Wiring in the main window:
//   m_debugger = new TDebugController(*this /* a TDebugHost */, this);
//   const TDebugActions actions = BuildDebugActions(*m_debugger, this);
//   menuBar()->insertMenu(..., BuildDebugMenu(actions, this));
//   AddDebugButtons(toolBar, actions);
//   OutputPages->addTab(new TDebugPage(*m_debugger), tr("Debug"));
//   gutter right-click: MarkConditionAction(marks, db, routine, line, menu)
//   closing the window: m_debugger->Shutdown() before the session goes.

#include <QString>

#include <memory>

class TOskConnect;
class TOskelDebugger;
class QWidget;

class TDebugHost {
public:
    virtual ~TDebugHost() = default;

    // The breakpoint marks (the main window's debugger object).
    virtual TOskelDebugger &DebugMarks() = 0;
    // The database whose marks a run uses (the session's NameSpace or the
    // location of the routines): marks of other databases are left out.
    virtual QString DebugDatabase() = 0;

    // A new session to the same server as the editor's own, opened; the run
    // owns it. nullptr or an inactive one when it cannot be opened.
    virtual std::unique_ptr<TOskConnect> OpenDebugSession() = 0;
    // The editor's own session, used only to end a run's server job that
    // does not come to a stop by itself (when the session is not busy).
    virtual TOskConnect &EditorSession() = 0;

    // Offers to save modified routines before a run (the server runs the
    // saved files); false when the user cancels the run.
    virtual bool SaveModifiedRoutines() = 0;
    // The entry the run dialog offers first: "D LABEL^ROUTINE" from the
    // caret of the active routine, or empty.
    virtual QString EntryAtCaret() = 0;

    // Opens routine `routine` (or brings its page forward) with the caret on
    // 1-based `line`.
    virtual void ShowRoutineLine(const QString &routine, int line) = 0;
    // Marks the current line of a stopped run in the gutter and with its
    // background; an empty routine clears the mark.
    virtual void SetCurrentLine(const QString &routine, int line) = 0;

    // Parent for the run's dialogs.
    virtual QWidget *DialogParent() = 0;
};
