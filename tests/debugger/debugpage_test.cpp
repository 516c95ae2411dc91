// The Debug page and its controller against GT.M, with a host standing in
// for the routine editor: a run with a mark, its stop shown on the page and
// through the host, watches and evaluation, stepping into another routine,
// Stop of a program that never stops, a program that does not compile; the
// Debug menu's keys and the mark's condition item.

#include "fixtureroutines.h"
#include "profiles/qtapp.h"

#include "debugger/ui/debugactions.h"
#include "debugger/ui/debugcontroller.h"
#include "debugger/ui/debughost.h"
#include "debugger/ui/debugpage.h"
#include "marks/oskeldebugger.h"
#include "session/oskconnect.h"
#include "session/ui/scriptedmessages.h"
#include "support/gtmserver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>

#include <sys/types.h>

namespace {

// The windows stay alive while a request waits, as in the programs.
class PumpingWaitHandler : public TServerWaitHandler {
public:
    // Runs pending Qt events on every wait of a request, so timers and queued signals still fire
    // while a run is in progress. The 500 ms single-shot that calls Stop depends on this. It
    // returns true on each call.
    bool Waiting(TOskConnect &, qint64) override
    {
        QCoreApplication::processEvents();
        return true;
    }
    // Waiting keeps no state, so there is nothing to undo when a wait ends.
    void WaitEnded(TOskConnect &) override {}
};

// Stands in for the routine editor. It records what the controller asks of it as "ROUTINE:line"
// strings that the tests compare. Each debug session it opens goes to the test server.
class FakeHost : public TDebugHost {
public:
    // The editor session is connected here, so a test can assert host.editor.Active() before
    // anything runs. The marks' default database is "USER", the same name the tests pass to
    // ToggleBreakpoint.
    explicit FakeHost(GtmServer &server) : m_server(server)
    {
        server.connect(editor);
        marks.DefaultDatabase = [] { return QStringLiteral("USER"); };
    }
    TOskelDebugger &DebugMarks() override { return marks; }
    QString DebugDatabase() override { return QStringLiteral("user"); }
    // Every call opens a new connection and overwrites debugPid with its session id. That id is
    // the pid the tests look up among the server's jobs or send a signal to.
    std::unique_ptr<TOskConnect> OpenDebugSession() override
    {
        auto s = std::make_unique<TOskConnect>();
        m_server.connect(*s);
        // toLongLong gives 0 for an id that is not a number, which is why the Stop test asserts
        // runningPid > 0 before using it.
        debugPid = s->SessionId().toLongLong();
        return s;
    }
    TOskConnect &EditorSession() override { return editor; }
    // Counts calls and always reports success, so Start goes on to the run. The first test expects
    // exactly one save for one Start.
    bool SaveModifiedRoutines() override
    {
        ++saves;
        return true;
    }
    QString EntryAtCaret() override { return QStringLiteral("D ^DBGFIX"); }
    // Appends in call order, e.g. "DBGSUB:3", so tests read the latest place with last() and the
    // whole list where order matters.
    void ShowRoutineLine(const QString &routine, int line) override { shown.append(routine + ':' + QString::number(line)); }
    void SetCurrentLine(const QString &routine, int line) override
    {
        // An empty routine means no current line. After a finished run this leaves an empty
        // string, which the first test checks.
        current = routine.isEmpty() ? QString() : routine + ':' + QString::number(line);
    }
    QWidget *DialogParent() override { return nullptr; }

    TOskConnect editor;
    TOskelDebugger marks;
    int saves = 0;
    qint64 debugPid = 0;
    QStringList shown;
    QString current;

private:
    GtmServer &m_server;
};

class DebugPageTest : public DebuggerServerTest {
protected:
    // Any message the code under test reports as a failure becomes a test failure. The pumping
    // handler is installed for every request in the test.
    void SetUp() override
    {
        DebuggerServerTest::SetUp();
        EnsureApp();
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        TOskConnect::SetWaitHandler(&pump);
    }
    // The wait handler is global, so it is removed before the fixture that owns it is destroyed.
    void TearDown() override { TOskConnect::SetWaitHandler(nullptr); }

    template <class W>
    static W *Child(QWidget &page, const char *name)
    {
        // Looks the child up by objectName. On a miss the failure is recorded and nullptr is
        // returned, so callers that go on to use the widget first assert it is there.
        W *w = page.findChild<W *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Reads one column of the top-level items only, in tree order. Children such as the subscripts
    // under "a" are not included.
    static QStringList TopTexts(QTreeWidget *tree, int column)
    {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(column);
        return texts;
    }

    // Records the messages shown and answers dialogs. It is wired in through layer for the whole
    // life of the fixture, and tests read it back through Shown().
    TScriptedMessages messages;
    TScopedMessageLayer layer{messages};
    PumpingWaitHandler pump;
};

TEST_F(DebugPageTest, AStopShowsStackVariablesWatchesAndSteps)
{
    FakeHost host(server());
    ASSERT_TRUE(host.editor.Active());
    host.marks.ToggleBreakpoint("USER", "DBGFIX", 6);
    host.marks.SetBreakpointCondition("USER", "DBGFIX", 6, "t>10", 1);
    host.marks.ToggleBreakpoint("OTHER", "DBGFIX", 9);  // another database's mark: not used

    TDebugController controller(host);
    TDebugPage page(controller);
    QWidget window;
    // The actions are built on a separate window so their enabled state can be checked at each
    // stop.
    const TDebugActions actions = BuildDebugActions(controller, host, &window);
    controller.AddWatch("t*2");
    controller.AddWatch("$g(nosuch,\"none\")");

    int stop = 0;
    QString editorAnswer;
    // One handler drives every stop by counting awaitingCommand signals. Each branch checks the
    // page, then issues the command that leads to the next stop. An evaluation also ends in a new
    // awaitingCommand, which is why stop 2 follows the Return press at stop 1.
    QObject::connect(&controller, &TDebugController::awaitingCommand, &page, [&] {
        ++stop;
        SCOPED_TRACE(stop);
        EXPECT_TRUE(actions.Continue->isEnabled());
        EXPECT_FALSE(actions.Debug->isEnabled());
        if (stop == 1) {
            EXPECT_EQ(Child<QLabel>(page, "lblState")->text(), "Stopped at DBGFIX+5^DBGFIX: w \"t=\",t,!");
            EXPECT_EQ(host.current, "DBGFIX:6");
            auto *stack = Child<QListWidget>(page, "lwStack");
            ASSERT_EQ(stack->count(), 1);
            EXPECT_EQ(stack->item(0)->text(), "DBGFIX+5^DBGFIX");
            auto *vars = Child<QTreeWidget>(page, "tvVariables");
            EXPECT_EQ(TopTexts(vars, 0), (QStringList{"a", "i", "q", "t"}));
            // "a" shows an empty value because it has only subscripted nodes. Strings keep their
            // quotes, with inner quotes doubled.
            EXPECT_EQ(TopTexts(vars, 1), (QStringList{"", "5", "\"say \"\"hi\"\"\"", "15"}));
            QTreeWidgetItem *a = vars->topLevelItem(0);
            ASSERT_EQ(a->childCount(), 2);
            EXPECT_EQ(a->child(0)->text(0), "1");
            EXPECT_EQ(a->child(0)->child(0)->text(0), "2");
            EXPECT_EQ(a->child(0)->child(0)->text(1), "3");
            EXPECT_EQ(a->child(1)->text(0), "\"k\"");
            EXPECT_EQ(a->child(1)->text(1), "\"v\"");
            // The watches are evaluated at the stop: t*2 gives 30 with t=15, and $g falls back to
            // "none" for the undefined name.
            EXPECT_EQ(TopTexts(Child<QTreeWidget>(page, "tvWatches"), 1), (QStringList{"30", "none"}));
            EXPECT_TRUE(Child<QPlainTextEdit>(page, "memoOutput")->toPlainText().isEmpty());
            // The editor's own session is free while the run is stopped.
            editorAnswer = QString::fromLatin1(host.editor.Evaluate("$t(+3^DBGSUB)"));
            // Return in the evaluate line sends the expression. Its result is checked at stop 2,
            // after the next awaitingCommand.
            auto *evaluate = Child<QLineEdit>(page, "edtEvaluate");
            evaluate->setText("q_\"!\"");
            emit evaluate->returnPressed();
        } else if (stop == 2) {
            EXPECT_EQ(Child<QLabel>(page, "lblEvaluate")->text(), "q_\"!\" = say \"hi\"!");
            actions.StepInto->trigger();
        } else if (stop == 3) {
            EXPECT_EQ(host.current, "DBGFIX:7");
            actions.StepInto->trigger();
        } else if (stop == 4) {
            EXPECT_EQ(host.current, "DBGSUB:3");
            EXPECT_EQ(host.shown.last(), "DBGSUB:3");
            EXPECT_EQ(TopTexts(Child<QTreeWidget>(page, "tvWatches"), 1), (QStringList{"30", "none"}));
            auto *stack = Child<QListWidget>(page, "lwStack");
            ASSERT_EQ(stack->count(), 2);
            // Clicking the caller's frame makes the host show DBGFIX:7, the line of the call.
            emit stack->itemClicked(stack->item(1));  // the caller's line
            EXPECT_EQ(host.shown.last(), "DBGFIX:7");
            // Stepping out lands on DBGFIX:8, the line after the call.
            actions.StepOut->trigger();
        } else if (stop == 5) {
            EXPECT_EQ(host.current, "DBGFIX:8");
            EXPECT_EQ(Child<QPlainTextEdit>(page, "memoOutput")->toPlainText(), "t=15\nsub 30\n");
            // From here the run should end without another stop. The else branch stops a sixth
            // stop rather than letting it wait, and the count of 5 checked afterwards catches it.
            actions.Continue->trigger();
        } else {
            controller.Stop();
        }
    });
    // Start returns only when the run is over, so every check below sees the final state.
    controller.Start("D ^DBGFIX", true);

    EXPECT_EQ(stop, 5);
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(editorAnswer, "SUB(n) ; doubles n");
    EXPECT_EQ(host.current, "");
    EXPECT_EQ(controller.State(), TDebugController::dsIdle);
    EXPECT_TRUE(actions.Debug->isEnabled());
    EXPECT_FALSE(actions.Stop->isEnabled());
    // The page appends a blank line and "[finished]" after the program's own output.
    EXPECT_EQ(Child<QPlainTextEdit>(page, "memoOutput")->toPlainText(), "t=15\nsub 30\nafter sub\n\n[finished]");
    EXPECT_EQ(controller.History(), QStringList{"D ^DBGFIX"});
    EXPECT_TRUE(messages.Shown().isEmpty());
}

TEST_F(DebugPageTest, StopEndsAProgramThatNeverStopsAndLeavesNoJob)
{
    // a loop that never writes, and an untimed READ nobody answers
    for (const QString command : {"D SPIN^DBGFIX", "D WAIT^DBGREAD"}) {
        // For each command, a fresh host, controller and page are used, so the pid and ending
        // belong to this run alone.
        SCOPED_TRACE(command.toStdString());
        FakeHost host(server());
        TDebugController controller(host);
        TDebugPage page(controller);
        QString ending;
        QObject::connect(&controller, &TDebugController::finished, &page, [&](const QString &m) { ending = m; });
        qint64 runningPid = 0;
        // Fires only because the pump processes events during the request. It checks that the job
        // exists and that the controller is running, then calls Stop.
        QTimer::singleShot(500, &page, [&] {
            runningPid = host.debugPid;
            EXPECT_TRUE(server().connectionJobs().contains(runningPid));
            EXPECT_EQ(controller.State(), TDebugController::dsRunning);
            controller.Stop();
        });
        QElapsedTimer t;
        t.start();
        controller.Start(command, true);
        // Stop must end the run within 20 s, for the silent loop and for the READ nobody answers
        // alike.
        EXPECT_LT(t.elapsed(), 20000);
        EXPECT_EQ(ending, "stopped");
        ASSERT_GT(runningPid, 0);
        // Stop must also end the server job itself, not just the run on the page.
        EXPECT_TRUE(JobEnds(runningPid));
    }
}

TEST_F(DebugPageTest, TheInputLineFeedsTheProgramsReads)
{
    FakeHost host(server());
    TDebugController controller(host);
    TDebugPage page(controller);
    auto *input = Child<QLineEdit>(page, "edtInput");
    auto *output = Child<QPlainTextEdit>(page, "memoOutput");
    ASSERT_TRUE(input && output);
    // The input line is read-only while idle and opens only while a run is in progress.
    EXPECT_TRUE(input->isReadOnly());
    EXPECT_EQ(input->accessibleName(), "Program input");
    // The user answers each prompt as it shows.
    QObject::connect(&controller, &TDebugController::output, &page, [&](const QString &text) {
        // Picks the answer from the prompt that ends the output. Any other output is left
        // unanswered.
        const QString answer = text.endsWith("first? ") ? "abc" : text.endsWith("second? ") ? "d e f" : QString();
        if (answer.isEmpty())
            return;
        EXPECT_FALSE(input->isReadOnly());
        input->setText(answer);
        emit input->returnPressed();
        // Pressing Return sends the line and clears the field.
        EXPECT_TRUE(input->text().isEmpty());
    });
    controller.Start("D ^DBGREAD", false);
    // The page echoes each line it sends after its prompt. The program's own output follows.
    EXPECT_EQ(output->toPlainText(), "first? abc\nsecond? d e f\n1:abc\n2:d e f\n\n[finished]");
    EXPECT_TRUE(input->isReadOnly());

    // A line typed at a stop waits for the READ after it; a line never read is
    // reported, and the next run on a new connection starts clean.
    host.marks.ToggleBreakpoint("USER", "DBGREAD", 14);  // ONE+1: the READ's line
    // At the stop, two lines are typed. The READ after the mark takes the first; the second is
    // never read and must be reported once the run ends.
    QObject::connect(&controller, &TDebugController::awaitingCommand, &page, [&] {
        EXPECT_FALSE(input->isReadOnly());
        input->setText("typed at the stop");
        emit input->returnPressed();
        input->setText("never read");
        emit input->returnPressed();
        controller.Continue();
    });
    controller.Start("D ONE^DBGREAD(0)", true);
    // Both typed lines are echoed first, then the program's output, then the count of unread
    // lines.
    EXPECT_EQ(output->toPlainText(), "typed at the stop\nnever read\ngot:typed at the stop\n"
                                     "[1 line(s) of input not read by the program]\n\n[finished]");
    EXPECT_TRUE(messages.Shown().isEmpty());
}

TEST_F(DebugPageTest, AFailingWatchAtAnErrorStopShowsItsErrorAndTheStopStays)
{
    // Runs once as a routine and once as a direct command, both ending in a division by zero with
    // break on error on.
    for (const QString command : {"D ERR^DBGFIX", "S x=1 W 1/0"}) {
        SCOPED_TRACE(command.toStdString());
        FakeHost host(server());
        TDebugController controller(host);
        TDebugPage page(controller);
        controller.AddWatch("nosuch");
        controller.AddWatch("x");
        int stops = 0;
        // At the first stop, a failing watch shows its error text and the stop remains. A failing
        // Evaluate then leads to a second awaitingCommand, where its error is shown and the run
        // continues.
        QObject::connect(&controller, &TDebugController::awaitingCommand, &page, [&] {
            if (++stops == 1) {
                EXPECT_EQ(TopTexts(Child<QTreeWidget>(page, "tvWatches"), 1),
                          (QStringList{"<error: %GTM-E-UNDEF, Undefined local variable: nosuch>", "1"}));
                controller.Evaluate("1/0");
                return;
            }
            EXPECT_EQ(Child<QLabel>(page, "lblEvaluate")->text(), "1/0 = <error: %GTM-E-DIVZERO, Attempt to divide by zero>");
            controller.Continue();
        });
        QString ending;
        QObject::connect(&controller, &TDebugController::finished, &page, [&](const QString &m) { ending = m; });
        controller.Start(command, true);
        EXPECT_EQ(stops, 2);
        // Continuing after an error stop ends the run with that error, not with "finished".
        EXPECT_TRUE(ending.startsWith("ended by an error: ") && ending.contains("DIVZERO")) << ending.toStdString();
        // no routine of the server's own is shown as a place of the program
        for (const QString &shown : host.shown)
            EXPECT_FALSE(shown.startsWith('%')) << shown.toStdString();
        // The routine's error is placed at DBGFIX:12. The direct command has no routine place, so
        // nothing at all is shown.
        EXPECT_EQ(host.shown, command.startsWith("D") ? QStringList{"DBGFIX:12"} : QStringList{});
    }
}

TEST_F(DebugPageTest, AJobThatEndsWhileStoppedIsNotAFinishedRun)
{
    FakeHost host(server());
    host.marks.ToggleBreakpoint("USER", "DBGFIX", 6);
    TDebugController controller(host);
    TDebugPage page(controller);
    QObject::connect(&controller, &TDebugController::awaitingCommand, &page, [&] {
        // debugPid is a job on this machine, so the test can kill it while the program is stopped
        // at the mark.
        ASSERT_EQ(::kill(pid_t(host.debugPid), SIGKILL), 0);
        EXPECT_TRUE(JobEnds(host.debugPid));
        controller.Continue();
    });
    QString ending;
    QObject::connect(&controller, &TDebugController::finished, &page, [&](const QString &m) { ending = m; });
    controller.Start("D ^DBGFIX", true);
    // Continuing on a job that is gone gives this ending instead of a finished run.
    EXPECT_EQ(ending, "ended: the server job ended while the program was stopped");
}

TEST_F(DebugPageTest, TheKeyboardStaysWhereTheUserTypedWhenARunEnds)
{
    // The input line while the program runs, the evaluate line at a stop:
    // when the run ends, the keys still go there (not to the next control).
    for (const char *line : {"edtInput", "edtEvaluate"}) {
        // Each line gets its own host, controller and page.
        SCOPED_TRACE(line);
        FakeHost host(server());
        host.marks.ToggleBreakpoint("USER", "DBGFIX", 6);
        TDebugController controller(host);
        TDebugPage page(controller);
        auto *typing = Child<QLineEdit>(page, line);
        ASSERT_TRUE(typing);
        // The evaluate line is typed in at a stop, so marks are used. The input line is typed in
        // while running, so the run starts with the second Start argument false.
        const bool atStop = typing->objectName() == "edtEvaluate";
        const auto type = [&] {
            // stateChanged also fires when the run returns to idle. This guard keeps the handler
            // from acting then, and from acting twice once focus is already on the line.
            if (controller.State() == TDebugController::dsIdle || page.focusWidget() == typing)
                return;
            typing->setFocus(Qt::OtherFocusReason);
            EXPECT_EQ(page.focusWidget(), typing);
            controller.Continue();
        };
        if (atStop)
            QObject::connect(&controller, &TDebugController::awaitingCommand, &page, type);
        else
            QObject::connect(&controller, &TDebugController::stateChanged, &page, type);
        controller.Start("D ^DBGFIX", atStop);
        // Read-only or not, the line the user typed in keeps the focus when the run ends.
        EXPECT_EQ(controller.State(), TDebugController::dsIdle);
        EXPECT_EQ(page.focusWidget(), typing);
        EXPECT_TRUE(typing->isReadOnly());
    }
}

TEST_F(DebugPageTest, ARoutineThatDoesNotCompileIsReportedBeforeTheRun)
{
    FakeHost host(server());
    TDebugController controller(host);
    TDebugPage page(controller);
    bool stopped = false;
    // A routine that does not compile must be reported with no stop and exactly one error message.
    QObject::connect(&controller, &TDebugController::stopped, &page, [&] { stopped = true; });
    controller.Start("D ^BADCOMP", true);
    EXPECT_FALSE(stopped);
    ASSERT_EQ(messages.Shown().size(), 1);
    EXPECT_EQ(messages.Shown()[0].Icon, miError);
    EXPECT_TRUE(messages.Shown()[0].Text.startsWith("The program does not compile:\n")) << messages.Shown()[0].Text.toStdString();
    EXPECT_TRUE(messages.Shown()[0].Text.contains("BADCOMP"));
}

TEST_F(DebugPageTest, DebugKeysAreTheirOwnAndEveryControlIsNamed)
{
    FakeHost host(server());
    TDebugController controller(host);
    TDebugPage page(controller);
    QWidget window;
    const TDebugActions actions = BuildDebugActions(controller, host, &window);
    // The main window's and the editor's keys.
    const QStringList taken = {"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+P", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+X",
                               "Ctrl+C", "Ctrl+V", "Ctrl+A", "Ctrl+F", "Ctrl+R", "F3", "F6", "Ctrl+F9",
                               "Ctrl+F4", "F11", "Ctrl+Y", "Ctrl+T", "Ctrl+Shift+Y", "Ctrl+Shift+I",
                               "Ctrl+Shift+U", "Ctrl+Shift+N", "Ctrl+Shift+C", "Ctrl+Shift+L", "Ctrl+Shift+B",
                               "Ctrl+W", "Ctrl+K", "Shift+Insert", "Ctrl+Insert", "Shift+Del"};
    QStringList mine;
    // Each action with a key must use a free key that no other debug action has, and must have a
    // tooltip and a status tip. Actions without a key are skipped.
    for (QAction *a : actions.All()) {
        if (a->shortcut().isEmpty())
            continue;
        const QString key = a->shortcut().toString();
        EXPECT_FALSE(taken.contains(key)) << key.toStdString();
        EXPECT_FALSE(mine.contains(key)) << key.toStdString();
        mine << key;
        EXPECT_FALSE(a->toolTip().isEmpty());
        EXPECT_FALSE(a->statusTip().isEmpty());
    }
    // mine keeps the order of All(), so this also fixes which action comes where.
    EXPECT_EQ(mine, (QStringList{"F5", "Ctrl+F5", "F8", "Ctrl+F11", "F10", "Shift+F11", "Shift+F5", "Shift+F9"}));
    std::unique_ptr<QMenu> menu(BuildDebugMenu(actions, nullptr));
    for (QAction *a : actions.All())
        EXPECT_TRUE(menu->actions().contains(a)) << a->objectName().toStdString();
    // Every named child of the page needs an accessible name, except Qt's own children, whose
    // names start with "qt_".
    for (QWidget *w : page.findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
}

TEST_F(DebugPageTest, AMarksConditionAndHitCountAreSetFromItsMenuItem)
{
    TOskelDebugger marks;
    QWidget window;
    // With no mark on the line, the item exists but is disabled.
    std::unique_ptr<QAction> none(MarkConditionAction(marks, "USER", "DBGFIX", 5, &window));
    EXPECT_FALSE(none->isEnabled());
    marks.ToggleBreakpoint("USER", "DBGFIX", 5);
    std::unique_ptr<QAction> item(MarkConditionAction(marks, "USER", "DBGFIX", 5, &window));
    EXPECT_TRUE(item->isEnabled());
    // The scripted dialog sets a condition and a hit count, then accepts. Both values must reach
    // the mark.
    messages.OnDialog([](QDialog &d) {
        d.findChild<QLineEdit *>("edtCondition")->setText("i#2=1");
        d.findChild<QSpinBox *>("seHits")->setValue(2);
        return int(QDialog::Accepted);
    });
    item->trigger();
    EXPECT_EQ(marks.Breakpoint(0).Condition, "i#2=1");
    EXPECT_EQ(marks.Breakpoint(0).Hits, 2);
    // A rejected dialog must leave the stored condition as it was, even though the field was
    // edited.
    messages.OnDialog([](QDialog &d) {
        d.findChild<QLineEdit *>("edtCondition")->setText("changed");
        return int(QDialog::Rejected);
    });
    item->trigger();
    EXPECT_EQ(marks.Breakpoint(0).Condition, "i#2=1");
}

} // namespace
