#pragma once
// The Debug menu and toolbar: actions built once over a controller and its
// host, enabled as the run's state changes.
//
//   F5 Debug, Ctrl+F5 Run without breaking, F8 Continue, Ctrl+F11 Step Into,
//   F10 Step Over, Shift+F11 Step Out, Shift+F5 Stop, Shift+F9 Evaluate
// (F11 is the Window List's, Ctrl+F9 Compile's.)

#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QToolBar;
class QWidget;
class TDebugController;
class TDebugHost;
class TOskelDebugger;

struct TDebugActions {
    QAction *Debug = nullptr;           // run with the marks as breakpoints
    QAction *Run = nullptr;             // run without breaking
    QAction *Continue = nullptr;
    QAction *StepInto = nullptr;
    QAction *StepOver = nullptr;
    QAction *StepOut = nullptr;
    QAction *Stop = nullptr;
    QAction *Evaluate = nullptr;
    QAction *BreakOnError = nullptr;    // checked: M errors stop the run
    QList<QAction *> All() const;
};

// Builds the actions (owned by `parent`) and connects them to `controller`;
// Debug and Run ask for the entry to run first.
TDebugActions BuildDebugActions(TDebugController &controller, TDebugHost &host, QWidget *parent);
// The "&Debug" menu with every action.
QMenu *BuildDebugMenu(const TDebugActions &actions, QWidget *parent);
// The toolbar buttons (all but Break on Error), after a separator.
void AddDebugButtons(QToolBar *toolBar, const TDebugActions &actions);

// Asks for a text in a dialog with an editable history list: the entry to
// run (D LABEL^ROUTINE) or an expression. False when cancelled.
bool AskDebugText(const QString &caption, const QString &label, const QStringList &history,
                  QString &text, QWidget *parent);

// The mark's right-click item "Breakpoint Condition...": edits the condition
// and hit count of the mark on `line`; disabled when the line has no mark.
QAction *MarkConditionAction(TOskelDebugger &marks, const QString &database, const QString &routine,
                             int line, QWidget *parent);
