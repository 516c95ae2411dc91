#pragma once
// TDebugWiring: the debugger in the routine editor's main window. It builds
// the Debug menu, the toolbar buttons and the Debug page beside Compile and
// Search, and stands between the debug controller and the window
// (TDebugHost): routines open at a stop with the current line marked, the
// marks of the window's database, a second session to the same server, the
// gutter's "Breakpoint Condition..." item, and a close of the window that
// waits until a run has ended.

#include "debugger/ui/debugactions.h"
#include "debugger/ui/debughost.h"

#include <QObject>

class QMenu;
class TChildForm;
class TDebugController;
class TDebugPage;
class TMainForm;
class TServerWaitHandler;

class TDebugWiring : public QObject, public TDebugHost {
    Q_OBJECT
public:
    explicit TDebugWiring(TMainForm &form);
    ~TDebugWiring() override;

    TDebugController &Controller() const { return *m_controller; }
    const TDebugActions &Actions() const { return m_actions; }
    TDebugPage &Page() const { return *m_page; }
    QMenu &Menu() const { return *m_menu; }

    // The gutter's right-click items for 1-based `line` of `window`.
    void AddGutterActions(TChildForm &window, int line, QMenu &menu);
    // True when the window may close now; otherwise the run is ended and the
    // window is closed again once it has finished.
    bool CloseWhenIdle();
    // Opens the routine of `place` (LABEL+N^ROUTINE) at its line; with
    // `debug` also puts a breakpoint mark there (when there is none) and
    // runs Debug, whose dialog offers the line's entry.
    void OpenPlace(const QByteArray &place, bool debug);

    // TDebugHost
    TOskelDebugger &DebugMarks() override;
    QString DebugDatabase() override;
    std::unique_ptr<TOskConnect> OpenDebugSession() override;
    TOskConnect &EditorSession() override;
    bool SaveModifiedRoutines() override;
    QString EntryAtCaret() override;
    void ShowRoutineLine(const QString &routine, int line) override;
    void SetCurrentLine(const QString &routine, int line) override;
    QWidget *DialogParent() override;

private:
    class RunWait;
    void RunStateChanged();
    void RunFinished();

    TMainForm &m_form;
    TDebugController *m_controller = nullptr;
    TDebugActions m_actions;
    QMenu *m_menu = nullptr;
    TDebugPage *m_page = nullptr;
    std::unique_ptr<RunWait> m_wait;
    bool m_closeAfterRun = false;
};

// "D LABEL^ROUTINE" for the 0-based `caretLine` of `lines`: the label of the
// caret's line or of the nearest line above that has one ("D ^ROUTINE" when
// none does); empty without a routine name.
QString EntryOfLine(const QStringList &lines, int caretLine, const QString &routine);
