#pragma once
// The navigation commands of the routine editor's windows: Go to Definition
// (F12, Ctrl+click), Find References (Shift+F12), Back and Forward
// (Alt+Left/Alt+Right, also on the toolbar), the editor popup's "Compare with
// Server" and "History...", the change check's "Compare" answer and the local
// history kept before each save.
//
// TNavigationActions is the host's navigation state (the jump history, the
// local history store) and owns the four actions; the host creates one,
// hands it out through TRoutineHost::Navigation() and places Menu() and the
// Back/Forward actions. The free functions below are the hooks the routine
// commands and the editor windows call; each does nothing when the host has
// no navigation.

#include "navigation/localhistory.h"
#include "navigation/navigationhistory.h"

#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class TChildForm;
class TRoutineHost;

class TNavigationActions : public QObject {
    Q_OBJECT
public:
    // `window`: the widget whose shortcuts the actions are (the main window).
    TNavigationActions(TRoutineHost &host, QWidget &window);

    QAction *GoToDefinitionAction;
    QAction *FindReferencesAction;
    QAction *BackAction;
    QAction *ForwardAction;
    // "&Navigate": the four actions.
    QMenu *Menu() const { return m_menu; }

    TNavigationHistory &Jumps() { return m_jumps; }
    TLocalHistory &LocalHistory() { return m_localHistory; }
    void SetLocalHistory(const TLocalHistory &history) { m_localHistory = history; }

    // The commands on the active window's caret.
    void GoToDefinitionAtCaret();
    void FindReferencesAtCaret();
    void GoBack();
    void GoForward();
    // Go to Definition of the reference at `line`/`column` (0-based) of `window`.
    void GoToDefinitionAt(TChildForm &window, int line, int column);
    // Enables Back and Forward from the jump history.
    void UpdateActions();

private:
    void OpenPlace(const TNavigationPlace &place);
    // Back or Forward from the caret's place.
    void Step(std::optional<TNavigationPlace> (TNavigationHistory::*direction)(const TNavigationPlace &));
    std::optional<TNavigationPlace> CaretPlace() const;

    TRoutineHost &m_host;
    QMenu *m_menu;
    TNavigationHistory m_jumps;
    TLocalHistory m_localHistory;
};

// Creates the navigation of `window`: "&Navigate" in its menu bar before
// `before`, Back and Forward (with accessible names) at the end of `toolBar`.
// The window owns the result.
TNavigationActions *BuildNavigation(TRoutineHost &host, QMainWindow &window, QMenu &before, QToolBar &toolBar);

// A new editor window: "Compare with Server" and "History..." in its popup,
// Ctrl+click on an entry reference going to its definition.
void AttachNavigation(TRoutineHost &host, TChildForm &window);

// The save hook: keeps the server's current text of the window's routine in
// the local history before it is overwritten.
void KeepRoutineBeforeSave(TRoutineHost &host, TChildForm &window);

// The reload hook: keeps the window's own text in the local history before
// the server's text replaces it (a reload, the change check's "Yes", a
// comparison's outcome), so that History... can always bring it back.
// Throws when it cannot be kept, so that the text is not replaced.
void KeepRoutineBeforeReload(TRoutineHost &host, TChildForm &window);

// The change check's "Compare" (and "Compare with Server"): shows the server's
// text beside the window's and applies the outcome. `seenStamp`, when not
// empty, is the stamp the change check saw; a cancelled comparison takes it
// as the answer "No" does.
void CompareWindowWithServer(TRoutineHost &host, TChildForm &window, const QString &seenStamp = QString());

// "History...": the kept versions of the window's routine; a restored one
// replaces the window's text and leaves it modified.
void ShowWindowHistory(TRoutineHost &host, TChildForm &window);
