#pragma once
// What the routine documents need from the window that holds them.
//
// The routine commands (routinecommands.h), the editor windows (childform.h)
// and the Open/Save dialogs never reach into the main window directly: they
// ask this interface. TMainForm implements it; tests implement it with a small
// host window holding a tab widget.
//
// Contract for the implementer:
// - EditorPages(): the tab widget whose pages each hold exactly one TChildForm
//   (NewEditor adds the page; the page widget IS the TChildForm).
// - Session(): the one session, borrowed for the length of a command.
// - Documents(): the open routine documents. The host calls
//   ConnectDocuments(*this) (routinecommands.h) once after creating it: each
//   document added gets a page with its view, each closed one loses it.
// - SuspendTimers()/RestoreTimers(): counted bracket; every command pairs them
//   on all exit paths.
// - MRU(): the recently-used list (closing adds names, loading removes them).
// - CurrentRoutineType()/SetCurrentRoutineType(): the program-wide type that
//   preselects the Open and Save As type boxes.
// - StartListLoading(): reload the routine list (after a naming changed a
//   name, type or location).
// - EditorSettings()/ShowSpecialChars(): applied to every new editor with
//   ApplyEditorSettings; ColourScheme(): its colours are copied into each
//   window's own highlighter.
// - Debugger(): the breakpoint mark list (marks/oskeldebugger.h). The host
//   calls ConnectDebugger(*this) (routinecommands.h) once after creating it:
//   that sets the default database (NameSpace in upper case) and the two
//   events that repaint and re-mark the routine's window after a toggle.
// - WindowMenu()/WindowListAction(): window items are inserted into the
//   Window menu just above WindowListAction() (nullptr: appended).
// - ClosePageLater(page): frees the page once the event handler that asked
//   has returned (never inside the page's own handlers).
// - SetCloseDecision(0): Close All was cancelled; closing the program stops.
// - CompileAfterSave(window): compile-on-save hook, called after a write when
//   the CompileOnSave option is set and the type is not "INC".
// - ConnectionLost(): the CheckUpdate tick saw the connection fail; the host
//   stops its server timers (CheckUpdate) until Reconnect succeeds, so the
//   error is reported once and not every two seconds.
// - Command hooks the editor popup forwards (Compile, Search, Replace): the
//   default implementations do nothing.
// - The output area below the editors, for compile and search:
//   OutputList(page) is the Compile or Search list, ShowOutputPage(page)
//   makes the area visible (with its View item and toolbar button) on that
//   page, CurrentOutputPage() is the page shown. TerminalOutput(text) writes
//   server text to the Compile list and TerminalLog() is what it holds.
// - Settings(): the settings the search commands update as they store them.
// - FocusEditorLater(window): focus the window's editor once the current
//   event has been handled (after a jump from another control).
// - Navigation(): the jump and local histories and the navigation actions;
//   the routine commands call its hooks (navigationactions.h) when present.

#include <QByteArray>
#include <QString>

class QAction;
class QListWidget;
class QMenu;
class QTabWidget;
class TChildForm;
class TMRUList;
class TNavigationActions;
class TOskConnect;
class TOskelDebugger;
class TRoutineDocumentManager;
class TColourScheme;
struct TEditorSettings;
struct TTerminalLog;

class TRoutineHost {
public:
    virtual ~TRoutineHost() = default;

    virtual TOskConnect &Session() = 0;
    virtual TRoutineDocumentManager &Documents() = 0;
    virtual QTabWidget &EditorPages() = 0;

    virtual void SuspendTimers() = 0;
    virtual void RestoreTimers() = 0;

    virtual TMRUList &MRU() = 0;
    virtual QString CurrentRoutineType() const = 0;
    virtual void SetCurrentRoutineType(const QString &type) = 0;
    virtual void StartListLoading() = 0;

    virtual const TEditorSettings &EditorSettings() const = 0;
    virtual bool ShowSpecialChars() const = 0;
    virtual TColourScheme &ColourScheme() = 0;
    virtual TOskelDebugger &Debugger() = 0;

    virtual QMenu *WindowMenu() = 0;
    virtual QAction *WindowListAction() = 0;

    virtual void ClosePageLater(QWidget *page) = 0;
    virtual void SetCloseDecision(int decision) = 0;

    virtual void CompileAfterSave(TChildForm &) {}
    virtual void ConnectionLost() {}
    // A line for the status bar's message panel (what a finished command did).
    virtual void ShowStatusText(const QString &) {}

    // Editor popup commands owned by other parts of the main window.
    virtual void CompileCurrent() {}
    virtual void SearchText() {}
    virtual void ReplaceText() {}
    // Items of the gutter's right-click menu for 1-based `line` of `window`.
    virtual void AddGutterActions(TChildForm &, int /*line*/, QMenu &) {}

    // The output area and the settings the compile and search commands use.
    enum TOutputPage { opCompile = 0, opSearch = 1 };
    virtual QListWidget &OutputList(TOutputPage page) = 0;
    virtual void ShowOutputPage(TOutputPage page) = 0;
    virtual TOutputPage CurrentOutputPage() const = 0;
    virtual void TerminalOutput(const QByteArray &text) = 0;
    virtual const TTerminalLog &TerminalLog() const = 0;
    virtual TEditorSettings &Settings() = 0;
    virtual void FocusEditorLater(TChildForm *window) = 0;

    // The navigation commands and their state (navigationactions.h); nullptr: none.
    virtual TNavigationActions *Navigation() { return nullptr; }
};
