/*
 * Ties the debug controller to the routine editor's main window. The constructor builds the
 * actions, menu, toolbar pictures and Debug page, and follows the controller's stateChanged and
 * finished signals. The TDebugHost overrides answer the controller's requests for marks, sessions,
 * saving, entry points and showing lines. OpenDebugSession installs a RunWait as the global wait
 * handler for a run's first session, and RunFinished, a failed connect or the destructor put the
 * previous handler back. A set m_wait marks that a run's session is open. CloseWhenIdle and
 * RunFinished share m_closeAfterRun, so a window close asked for during a run is carried out after
 * the run ends.
 */
#include "routine-editor/debugwiring.h"

#include "debugger/ui/debugcontroller.h"
#include "debugger/ui/debugpage.h"
#include "marks/oskeldebugger.h"
#include "routine-editor/childform.h"
#include "routine-editor/editoricons.h"
#include "routine-core/labels.h"
#include "routine-editor/mainform.h"
#include "routine-editor/routinecommands.h"
#include "session/oskconnect.h"
#include "session/ui/messages.h"

#include <Qsci/qsciscintilla.h>

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>

#include <utility>

// While a run's program works, its session waits inside the request: the
// windows stay usable (no modal wait window; Stop ends the run) and every
// other session keeps the program's usual wait handler.
class TDebugWiring::RunWait : public TServerWaitHandler {
public:
    // Keeps the handler that was installed before, so sessions other than the run's are passed on
    // to it.
    RunWait(TOskConnect &session, TServerWaitHandler *previous) : m_session(&session), m_previous(previous) {}
    TServerWaitHandler *Previous() const { return m_previous; }

    // For the run's own session it handles pending events for up to 10 ms and returns true; other
    // sessions go to the previous handler, or get true when there is none.
    bool Waiting(TOskConnect &session, qint64 elapsedMs) override
    {
        if (&session != m_session)
            return m_previous ? m_previous->Waiting(session, elapsedMs) : true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return true;
    }
    // The run's own session opened no wait window, so only other sessions are passed on.
    void WaitEnded(TOskConnect &session) override
    {
        if (&session != m_session && m_previous)
            m_previous->WaitEnded(session);
    }

private:
    TOskConnect *m_session;
    TServerWaitHandler *m_previous;
};

QString EntryOfLine(const QStringList &lines, int caretLine, const QString &routine)
{
    if (routine.isEmpty())
        return {};
    for (int i = qMin(caretLine, int(lines.size()) - 1); i >= 0; --i) {
        const QString label = LabelPart(lines[i]);
        if (!label.isEmpty())
            return QStringLiteral("D %1^%2").arg(label, routine);
    }
    return QStringLiteral("D ^") + routine;
}

// Parented to the form, so it is destroyed together with the window.
TDebugWiring::TDebugWiring(TMainForm &form) : QObject(&form), m_form(form)
{
    setObjectName(QStringLiteral("DebugWiring"));
    m_controller = new TDebugController(*this, this);
    m_actions = BuildDebugActions(*m_controller, *this, &form);
    m_menu = BuildDebugMenu(m_actions, &form);
    // The Debug menu goes just before the Window menu.
    form.menuBar()->insertMenu(form.mnWindow->menuAction(), m_menu);
    // Pictures, so the debug buttons stay as small as the toolbar's others.
    const std::pair<QAction *, QIcon> icons[] = {
        {m_actions.Debug, ThemeIcon("debug-run", tpDebug)},
        {m_actions.Run, ThemeIcon("media-seek-forward", tpRun)},
        {m_actions.Continue, ThemeIcon("media-playback-start", tpContinue)},
        {m_actions.StepInto, ThemeIcon("debug-step-into", tpStepInto)},
        {m_actions.StepOver, ThemeIcon("debug-step-over", tpStepOver)},
        {m_actions.StepOut, ThemeIcon("debug-step-out", tpStepOut)},
        {m_actions.Stop, ThemeIcon("process-stop", tpStop)},
        {m_actions.Evaluate, ToolbarPicture(tpEvaluate)},
    };
    for (const auto &[action, icon] : icons)
        action->setIcon(icon);
    AddDebugButtons(form.ToolBar, m_actions);

    m_page = new TDebugPage(*m_controller);
    m_page->setObjectName(QStringLiteral("DebugPage"));
    m_page->setAccessibleName(tr("Debug"));
    form.OutputPages->addTab(m_page, tr("Debug"));

    // stateChanged brings the Debug page forward; finished releases the run's wait handler and
    // carries out any close that was put off.
    connect(m_controller, &TDebugController::stateChanged, this, &TDebugWiring::RunStateChanged);
    connect(m_controller, &TDebugController::finished, this, &TDebugWiring::RunFinished);
}

TDebugWiring::~TDebugWiring()
{
    // Without this, the global wait handler would point at a RunWait that has been freed.
    if (m_wait)
        TOskConnect::SetWaitHandler(m_wait->Previous());
}

void TDebugWiring::RunStateChanged()
{
    // A run's output and its stops show on the Debug page.
    if (m_controller->State() != TDebugController::dsIdle) {
        // ShowOutputPage(opCompile) runs first, and the Debug page is then made current over it.
        m_form.ShowOutputPage(TRoutineHost::opCompile);
        m_form.OutputPages->setCurrentWidget(m_page);
    }
}

void TDebugWiring::RunFinished()
{
    if (m_wait) {
        TOskConnect::SetWaitHandler(m_wait->Previous());
        m_wait.reset();
    }
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        // The close is queued with a zero delay, so it runs only after the run's frames have left
        // the stack.
        QTimer::singleShot(0, &m_form, &QWidget::close);
    }
}

bool TDebugWiring::CloseWhenIdle()
{
    if (m_controller->State() == TDebugController::dsIdle)
        return true;
    // The run's frames are on the stack below this close: end the run and
    // close once it has returned.
    m_closeAfterRun = true;
    m_controller->Shutdown();
    return false;
}

void TDebugWiring::AddGutterActions(TChildForm &window, int line, QMenu &menu)
{
    QAction *condition = MarkConditionAction(m_form.Debugger(), window.Database(), window.Document().Name(), line, &window);
    // Reparented to the menu, so the action is deleted together with the menu.
    condition->setParent(&menu);
    menu.addAction(condition);
}

TOskelDebugger &TDebugWiring::DebugMarks() { return m_form.Debugger(); }

QString TDebugWiring::DebugDatabase()
{
    // The marks of the routines beside the one the user works in.
    if (TChildForm *w = m_form.ActiveWindow())
        return w->Database().toUpper();
    // With no editor window open, the session's namespace is used.
    return QString::fromUtf8(m_form.Session().NameSpace()).toUpper();
}

std::unique_ptr<TOskConnect> TDebugWiring::OpenDebugSession()
{
    TOskConnect &editor = m_form.Session();
    auto session = std::make_unique<TOskConnect>();
    // The new session copies the editor session's endpoint, namespace and time and size limits.
    session->CopyEndpoint(editor);
    session->SetNameSpace(editor.NameSpace());
    session->SetTimeOut(editor.TimeOut());
    session->SetConnectTimeout(editor.ConnectTimeout());
    session->SetReplyLimit(editor.ReplyLimit());
    // The first session of a run is the run's own; later ones only end it.
    const bool runSession = m_controller->State() == TDebugController::dsIdle && !m_wait;
    if (runSession) {
        m_wait = std::make_unique<RunWait>(*session, TOskConnect::WaitHandler());
        TOskConnect::SetWaitHandler(m_wait.get());
    }
    session->SetActive(true);
    // A failed connect leaves no run in progress, so the previous handler is put back here at
    // once.
    if (runSession && !session->Active()) {
        // The run does not start, and no finished() follows.
        TOskConnect::SetWaitHandler(m_wait->Previous());
        m_wait.reset();
    }
    return session;
}

TOskConnect &TDebugWiring::EditorSession() { return m_form.Session(); }

bool TDebugWiring::SaveModifiedRoutines()
{
    QList<TChildForm *> modified;
    for (TChildForm *w : Editors(m_form))
        if (w->Modified())
            modified.append(w);
    if (modified.isEmpty())
        return true;
    // Enter answers No: text typed by mistake into a routine is never written
    // by a key meant for something else.
    const TMsgButton answer = AskConfirmation(
        tr("Save the modified routines first? The server runs the saved routines."), mbYes | mbNo | mbCancel,
        QString(), mbNo);
    if (answer == mbCancel)
        return false;
    if (answer != mbYes)
        return true;
    try {
        for (TChildForm *w : modified) {
            // A window without a name goes through Save As after being made current, since
            // FileSaveAs is given only the form.
            if (w->Document().Name().isEmpty()) {
                m_form.EditorPages().setCurrentWidget(w);
                if (!FileSaveAs(m_form))
                    return false;
            } else if (!WriteWindow(m_form, *w)) {
                return false;
            }
        }
    } catch (...) {
        ShowCurrentException();
        return false;
    }
    return true;
}

QString TDebugWiring::EntryAtCaret()
{
    TChildForm *w = m_form.ActiveWindow();
    if (!w)
        return {};
    int line = 0, index = 0;
    // The cursor line is 0-based, which is the form EntryOfLine expects.
    w->Editor().getCursorPosition(&line, &index);
    return EntryOfLine(w->Lines(), line, w->Document().Name());
}

void TDebugWiring::ShowRoutineLine(const QString &routine, int line)
{
    TChildForm *w = FindOpenEditor(m_form, routine);
    // Loading needs the editor session, so it is skipped while that session is busy, and then
    // nothing is shown.
    if (!w && !m_form.Session().Busy()) {
        GuardHandler([&] { LoadRoutine(m_form, routine, QStringLiteral("INT"), QString()); });
        w = FindOpenEditor(m_form, routine);
    }
    if (!w)
        return;
    m_form.EditorPages().setCurrentWidget(w);
    // The line is 1-based; 0 or less only switches to the window.
    if (line > 0) {
        w->Editor().setCursorPosition(line - 1, 0);
        w->Editor().ensureLineVisible(line - 1);
    }
}

void TDebugWiring::SetCurrentLine(const QString &routine, int line)
{
    for (TChildForm *w : Editors(m_form))
        w->SetCurrentLine(!routine.isEmpty() && w->Document().Name() == routine ? line : 0);
}

QWidget *TDebugWiring::DialogParent() { return &m_form; }

void TDebugWiring::OpenPlace(const QByteArray &place, bool debug)
{
    if (m_form.Session().Busy())
        return;
    m_controller->ShowPlace(place);
    if (!debug)
        return;
    const int line = m_controller->LineOfPlace(place);
    // The routine is the text after '^'; without a '^', indexOf gives -1 and the whole place is
    // used.
    const QString routine = QString::fromLatin1(place.mid(place.indexOf('^') + 1));
    // The toggle runs only when there is no breakpoint yet, so an existing one is never removed.
    if (line > 0 && !DebugMarks().HasBreakpoint(DebugDatabase(), routine, line))
        DebugMarks().ToggleBreakpoint(DebugDatabase(), routine, line);
    m_actions.Debug->trigger();
}
