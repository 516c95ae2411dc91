// The server's debugger routine against GT.M, driven byte for byte: stops at
// breakpoints, stepping, the stopped frame's variables, error stops, and
// ending a run without leaving a job behind.

#include "debugwire.h"
#include "fixtureroutines.h"

#include "debugger/debugtext.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

// Every helper opens its own DebugWire connection to the fixture's server port, so each run gets a
// job of its own.
class DebugServerTest : public DebuggerServerTest {
protected:

    // Answers in order; after the last, "go".
    static std::function<QByteArray(const QByteArray &)> Script(QList<QByteArray> answers)
    {
        // The queue is held by a shared_ptr so every copy of the std::function pops from one list.
        // Each call ignores the payload and takes the next answer. Once the answers are used up,
        // "go" lets the run go on to its end.
        auto queue = std::make_shared<QList<QByteArray>>(std::move(answers));
        return [queue](const QByteArray &) { return queue->isEmpty() ? QByteArray("go") : queue->takeFirst(); };
    }

    // Starts `command` under the debugger, checks that its job is still busy
    // after a while, and ends the job from another connection.
    void EndBusyRun(const QByteArray &command)
    {
        // The run is sent as a bare "t" packet without waiting for an answer. The 300 ms pause
        // lets the job start before its pid is looked for among the server's connection jobs. A
        // second connection must get "0" for the stop expression, and then the job must end.
        DebugWire wire(server().port());
        wire.send(DebugWire::Packet("t", RunCommand(command, true)));
        QThread::msleep(300);
        ASSERT_TRUE(server().connectionJobs().contains(wire.pid()));
        DebugWire other(server().port());
        EXPECT_EQ(other.evaluate(StopJobExpression(wire.pid())), "0");
        EXPECT_TRUE(JobEnds(wire.pid()));
    }

    // Each breakpoint is set with an "x" request that must answer "<OK>" before the run starts,
    // because the marks belong to this connection's job.
    DebugWire::Run Debug(const QList<QByteArray> &breakpoints, const QByteArray &command, bool onError,
                         const QList<QByteArray> &answers)
    {
        DebugWire wire(server().port());
        for (const QByteArray &b : breakpoints)
            EXPECT_EQ(wire.request("x", b), QByteArray("<OK>")) << b.constData();
        return wire.terminal(RunCommand(command, onError), Script(answers));
    }

};

// Shorthand for parsing one stop-time payload.
TDebugMessage Msg(const QByteArray &payload) { return ParseDebugMessage(payload); }

TEST_F(DebugServerTest, StopsAtABreakpointWithTheFramesLocals)
{
    // Five answers give six payloads: the stop, then one reply each to vars, three prints and
    // stack, after which Script answers "go".
    const auto run = Debug({BreakpointCommand("DBGFIX+5^DBGFIX", "", 1)}, "D ^DBGFIX", true,
                           {"vars", PrintAnswer("t*2"), PrintAnswer("q"), PrintAnswer("nosuch"), "stack"});
    ASSERT_EQ(run.payloads.size(), 6);
    const TDebugMessage stop = Msg(run.payloads[0]);
    EXPECT_EQ(stop.Kind, TDebugMessage::dmStop);
    EXPECT_EQ(stop.Reason, "break");
    EXPECT_EQ(stop.Place, "DBGFIX+5^DBGFIX");
    EXPECT_EQ(stop.Source, " w \"t=\",t,!");

    const TDebugMessage vars = Msg(run.payloads[1]);
    EXPECT_EQ(vars.Kind, TDebugMessage::dmVars);
    // The locals of the stopped frame include a subscripted array and a string with doubled quotes
    // as M writes it. No line may start with "%osk", so the debugger's own variables stay hidden.
    for (const char *line : {"t=15", "i=5", "a(\"k\")=\"v\"", "a(1,2)=3", "q=\"say \"\"hi\"\"\""})
        EXPECT_TRUE(vars.Lines.contains(line)) << line << " in " << run.payloads[1].constData();
    for (const QByteArray &line : vars.Lines)
        EXPECT_FALSE(line.startsWith("%osk")) << line.constData();

    EXPECT_EQ(Msg(run.payloads[2]).Value, "30");
    // A print gives the raw value, not the quoted M form shown by vars.
    EXPECT_EQ(Msg(run.payloads[3]).Value, "say \"hi\"");
    const TDebugMessage bad = Msg(run.payloads[4]);
    EXPECT_EQ(bad.Kind, TDebugMessage::dmError);
    EXPECT_TRUE(bad.Status.contains("UNDEF")) << bad.Status.constData();
    EXPECT_EQ(Msg(run.payloads[5]).Lines, QList<QByteArray>{"DBGFIX+5^DBGFIX"});

    // Output before and after the stop, nothing of the dialogue in it.
    EXPECT_EQ(run.output, "t=15\nsub 30\nafter sub\n");
    EXPECT_EQ(run.end, QByteArray("<OK>"));
}

TEST_F(DebugServerTest, StepsIntoOverAndOutOfCalls)
{
    struct Case {
        const char *name;
        QByteArray place;  // of the breakpoint
        QList<QByteArray> answers;
        QList<QByteArray> places;  // of the stops, in order
        QByteArray stackAtSecond;  // when not empty: a "stack" asked at the second stop
    };
    const QList<Case> cases = {
        {"into another routine, then over, then out", "DBGFIX+6^DBGFIX",
         {"into", "over", "outof"},
         {"DBGFIX+6^DBGFIX", "SUB^DBGSUB", "SUB+1^DBGSUB", "DBGFIX+7^DBGFIX"}, {}},
        {"over a DO", "DBGFIX+6^DBGFIX", {"over"}, {"DBGFIX+6^DBGFIX", "DBGFIX+7^DBGFIX"}, {}},
        {"stack inside the call", "DBGFIX+6^DBGFIX", {"into", "stack"}, {"DBGFIX+6^DBGFIX", "SUB^DBGSUB"}, "SUB^DBGSUB\nDBGFIX+6^DBGFIX"},
        {"each line of the call", "DBGFIX+6^DBGFIX", {"into", "into", "into"},
         {"DBGFIX+6^DBGFIX", "SUB^DBGSUB", "SUB+1^DBGSUB", "SUB+2^DBGSUB"}, {}},
        {"stepping off the program's end finishes", "DBGFIX+8^DBGFIX", {"into", "into"}, {"DBGFIX+8^DBGFIX"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = Debug({BreakpointCommand(c.place, "", 1)}, "D ^DBGFIX", true, c.answers);
        QList<QByteArray> places;
        // Only stop and stack messages are collected. A stack message is expected only in the case
        // that asks for one, and must list SUB^DBGSUB above its caller.
        for (const QByteArray &p : run.payloads) {
            const TDebugMessage m = Msg(p);
            if (m.Kind == TDebugMessage::dmStop) {
                places.append(m.Place);
            } else if (m.Kind == TDebugMessage::dmStack) {
                EXPECT_EQ(m.Lines, c.stackAtSecond.split('\n'));
            }
        }
        EXPECT_EQ(places, c.places);
        // Stepping must not change what the program writes.
        EXPECT_EQ(run.output, "t=15\nsub 30\nafter sub\n");
        EXPECT_EQ(run.end, QByteArray("<OK>"));
    }
}

TEST_F(DebugServerTest, ConditionAndHitCountSkipPasses)
{
    // In the loop body: odd i only, from the second pass on: i=3 and i=5.
    const auto run = Debug({BreakpointCommand("DBGFIX+4^DBGFIX", "i#2=1", 2)}, "D ^DBGFIX", true,
                           {PrintAnswer("i"), "go", PrintAnswer("i"), "go"});
    // The four payloads are stop, value, stop, value, with a "go" between them, so the printed i
    // values sit at 1 and 3.
    ASSERT_EQ(run.payloads.size(), 4);
    EXPECT_EQ(Msg(run.payloads[1]).Value, "3");
    EXPECT_EQ(Msg(run.payloads[3]).Value, "5");
    EXPECT_EQ(run.end, QByteArray("<OK>"));

    // A condition with string literals in it.
    const auto quoted = Debug({BreakpointCommand("DBGFIX+4^DBGFIX", "q[\"hi\"&(i=4)", 1)}, "D ^DBGFIX", true,
                              {PrintAnswer("i")});
    ASSERT_EQ(quoted.payloads.size(), 2);
    EXPECT_EQ(Msg(quoted.payloads[1]).Value, "4");
}

TEST_F(DebugServerTest, StepsThroughAProgramThatKillsEveryLocal)
{
    // After KALL kills every local, the vars asked at the second stop, payload 2, show only z=2.
    // Stepping keeps working with no locals left.
    const auto run = Debug({BreakpointCommand("KALL+1^DBGFIX", "", 1)}, "D KALL^DBGFIX", true,
                           {"into", "vars", "into"});
    QList<QByteArray> places;
    for (const QByteArray &p : run.payloads)
        if (Msg(p).Kind == TDebugMessage::dmStop)
            places.append(Msg(p).Place);
    EXPECT_EQ(places, (QList<QByteArray>{"KALL+1^DBGFIX", "KALL+2^DBGFIX", "KALL+3^DBGFIX"}));
    EXPECT_EQ(Msg(run.payloads[2]).Lines, QList<QByteArray>{"z=2"});
    EXPECT_EQ(run.output, "z=2\n");
}

// Three blocks cover the three outcomes of one DIVZERO. With break on error, the run stops at
// ERR+2 with its source, a status naming place and error, and x=1 still set, and nothing is
// written. Without it, there are no payloads and the request ends in "<ERROR>:". A program with
// its own trap runs to the end with no stop.
TEST_F(DebugServerTest, ErrorsStopAtTheFailingLineWhenAsked)
{
    {
        SCOPED_TRACE("break on error");
        const auto run = Debug({}, "D ERR^DBGFIX", true, {"vars", "go"});
        ASSERT_EQ(run.payloads.size(), 2);
        const TDebugMessage stop = Msg(run.payloads[0]);
        EXPECT_EQ(stop.Reason, "error");
        EXPECT_EQ(stop.Place, "ERR+2^DBGFIX");
        EXPECT_EQ(stop.Source, " s y=x/0");
        EXPECT_TRUE(stop.Status.contains(",ERR+2^DBGFIX,%GTM-E-DIVZERO")) << stop.Status.constData();
        EXPECT_EQ(Msg(run.payloads[1]).Lines, QList<QByteArray>{"x=1"});
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.end, QByteArray("<OK>"));
    }
    {
        SCOPED_TRACE("without break on error the request fails");
        const auto run = Debug({}, "D ERR^DBGFIX", false, {});
        EXPECT_TRUE(run.payloads.isEmpty());
        EXPECT_TRUE(run.end.startsWith("<ERROR>:") && run.end.contains("DIVZERO")) << run.end.constData();
    }
    {
        SCOPED_TRACE("the program's own trap handles its error");
        const auto run = Debug({}, "D OWN^DBGFIX", true, {});
        EXPECT_TRUE(run.payloads.isEmpty());
        EXPECT_EQ(run.output, "handled\nown done\n");
        EXPECT_EQ(run.end, QByteArray("<OK>"));
    }
}

TEST_F(DebugServerTest, AFailingExpressionIsItsResultAndTheStopStays)
{
    // At an error stop, and at a stop inside the program's own error
    // handling, the program is in an error: one more used to unwind its
    // frames and end the run (or stop again in the debugger's routine).
    const auto run = Debug({}, "D ERR^DBGFIX", true,
                           {PrintAnswer("nosuch"), PrintAnswer("1/0"), PrintAnswer("x+1"),
                            PrintAnswer("$p($zs,\",\",2,3)"), "stack", "vars", "go"});
    // Seven answers give seven payloads: the error stop and one reply each.
    ASSERT_EQ(run.payloads.size(), 7) << run.end.constData();
    EXPECT_EQ(Msg(run.payloads[0]).Place, "ERR+2^DBGFIX");
    // A failing print answers with a dmError whose status is just the GT.M message, and the stop
    // stays where it was.
    for (const auto &[index, text] : {std::pair{1, "%GTM-E-UNDEF, Undefined local variable: nosuch"},
                                      std::pair{2, "%GTM-E-DIVZERO, Attempt to divide by zero"}}) {
        const TDebugMessage m = Msg(run.payloads[index]);
        EXPECT_EQ(m.Kind, TDebugMessage::dmError);
        EXPECT_EQ(m.Status, text);
    }
    // After two failing prints, x is still 1, and pieces 2 to 3 of $ZSTATUS still show the
    // program's own error.
    EXPECT_EQ(Msg(run.payloads[3]).Value, "2");
    EXPECT_EQ(Msg(run.payloads[4]).Value, "ERR+2^DBGFIX,%GTM-E-DIVZERO");  // $ZSTATUS as it was
    EXPECT_EQ(Msg(run.payloads[5]).Lines, QList<QByteArray>{"ERR+2^DBGFIX"});
    EXPECT_EQ(Msg(run.payloads[6]).Lines, QList<QByteArray>{"x=1"});
    EXPECT_EQ(run.end, "<OK>");

    // In the program's own trap its $ECODE is as it was after a failing
    // expression: the trap sees it and handles it.
    const auto trap = Debug({BreakpointCommand("TRAP^DBGFIX", "", 1)}, "D TRAPPED^DBGFIX", true,
                            {PrintAnswer("nosuch"), PrintAnswer("1+1")});
    ASSERT_EQ(trap.payloads.size(), 3) << trap.end.constData();
    EXPECT_EQ(Msg(trap.payloads[0]).Place, "TRAP^DBGFIX");
    EXPECT_EQ(Msg(trap.payloads[1]).Kind, TDebugMessage::dmError);
    EXPECT_EQ(Msg(trap.payloads[2]).Value, "2");
    EXPECT_EQ(trap.output, "ec:,M9,Z150373210,\ntrapped done\n");
    EXPECT_EQ(trap.end, "<OK>");

    // An error of the command line itself stops with no place.
    const auto own = Debug({}, "S a=1 W 1/0", true, {PrintAnswer("nosuch"), PrintAnswer("a"), "go"});
    ASSERT_EQ(own.payloads.size(), 3) << own.end.constData();
    const TDebugMessage stop = Msg(own.payloads[0]);
    EXPECT_EQ(stop.Reason, "error");
    EXPECT_EQ(stop.Place, "");
    EXPECT_EQ(stop.Source, "");
    EXPECT_EQ(stop.Status, "150373210,,%GTM-E-DIVZERO, Attempt to divide by zero");
    EXPECT_EQ(Msg(own.payloads[1]).Kind, TDebugMessage::dmError);
    EXPECT_EQ(Msg(own.payloads[2]).Value, "1");
    // None of the names %oskdbg, %osksrv or ^%srv may appear in any payload of the three runs.
    for (const QByteArray &p : run.payloads + trap.payloads + own.payloads)
        EXPECT_FALSE(p.contains("%oskdbg") || p.contains("%osksrv") || p.contains("^%srv")) << p.constData();
}

TEST_F(DebugServerTest, AStepOntoAMarkedLineStopsOnce)
{
    struct Case {
        const char *name;
        QList<QByteArray> breakpoints;
        QList<QByteArray> answers;
        QList<QByteArray> stops;  // reason and place of each stop
    };
    // A step that lands on a marked line reports "step", not an extra "break". Even a mark whose
    // condition is "0" gets that step stop. Go does not stop again on the line just reached.
    const QList<Case> cases = {
        {"over onto a mark, then go", {BreakpointCommand("DBGFIX+5^DBGFIX", "", 1), BreakpointCommand("DBGFIX+6^DBGFIX", "", 1)},
         {"over", "go"}, {"break DBGFIX+5^DBGFIX", "step DBGFIX+6^DBGFIX"}},
        {"over onto a mark, then over", {BreakpointCommand("DBGFIX+5^DBGFIX", "", 1), BreakpointCommand("DBGFIX+6^DBGFIX", "", 1)},
         {"over", "over", "go"}, {"break DBGFIX+5^DBGFIX", "step DBGFIX+6^DBGFIX", "step DBGFIX+7^DBGFIX"}},
        {"into onto a mark whose condition is false", {BreakpointCommand("DBGFIX+5^DBGFIX", "", 1), BreakpointCommand("DBGFIX+6^DBGFIX", "0", 1)},
         {"into", "go"}, {"break DBGFIX+5^DBGFIX", "step DBGFIX+6^DBGFIX"}},
        // A step onto a mark before its pass count: the mark still stops at
        // its count after go.
        {"into a loop onto a counted mark, then go", {BreakpointCommand("DBGFIX+3^DBGFIX", "", 1), BreakpointCommand("DBGFIX+4^DBGFIX", "i<4", 3)},
         {"into", PrintAnswer("i"), "go", PrintAnswer("i"), "go"},
         {"break DBGFIX+3^DBGFIX", "step DBGFIX+4^DBGFIX", "break DBGFIX+4^DBGFIX"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = Debug(c.breakpoints, "D ^DBGFIX", true, c.answers);
        QList<QByteArray> stops, values;
        for (const QByteArray &p : run.payloads) {
            const TDebugMessage m = Msg(p);
            if (m.Kind == TDebugMessage::dmStop)
                stops.append(m.Reason + ' ' + m.Place);
            else if (m.Kind == TDebugMessage::dmValue)
                values.append(m.Value);
        }
        EXPECT_EQ(stops, c.stops);
        // Only the last case prints values, so the check is skipped when none were collected.
        if (!values.isEmpty()) {
            EXPECT_EQ(values, (QList<QByteArray>{"1", "3"}));
        }
        EXPECT_EQ(run.output, "t=15\nsub 30\nafter sub\n");
        EXPECT_EQ(run.end, "<OK>");
    }
}

TEST_F(DebugServerTest, RunWithoutBreakpointsPrintsAndFinishes)
{
    // LOOP^DBGFIX(4) writes 10 before "|". With no marks and no errors there are no payloads at
    // all, and ended is true.
    const auto run = Debug({}, "W $$LOOP^DBGFIX(4),\"|\" D ^DBGFIX", true, {});
    EXPECT_TRUE(run.payloads.isEmpty());
    EXPECT_EQ(run.output, "10|t=15\nsub 30\nafter sub\n");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.end, QByteArray("<OK>"));
}

TEST_F(DebugServerTest, EndingARunLeavesNoJob)
{
    {
        // Answering "stop" ends the run at once: one payload, no output, ended false, yet the
        // request still answers "<OK>".
        SCOPED_TRACE("stop answered at a stop, then the connection closed");
        DebugWire wire(server().port());
        ASSERT_EQ(wire.request("x", BreakpointCommand("DBGFIX+3^DBGFIX", "", 1)), QByteArray("<OK>"));
        const auto run = wire.terminal(RunCommand("D ^DBGFIX", true), Script({"stop"}));
        EXPECT_EQ(run.payloads.size(), 1);
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(run.ended);
        EXPECT_EQ(run.end, QByteArray("<OK>"));
        // The job serves on after the run, without the breakpoint.
        const auto again = wire.terminal(RunCommand("D ^DBGFIX", true), Script({}));
        EXPECT_TRUE(again.payloads.isEmpty());
        EXPECT_EQ(again.output, "t=15\nsub 30\nafter sub\n");
        // Closing the connection after the runs must end its job.
        wire.close();
        EXPECT_TRUE(JobEnds(wire.pid()));
    }
    {
        SCOPED_TRACE("connection lost while stopped");
        DebugWire wire(server().port());
        ASSERT_EQ(wire.request("x", BreakpointCommand("DBGFIX+3^DBGFIX", "", 1)), QByteArray("<OK>"));
        // The run is sent without waiting, and the job is left stopped at +3 when the connection
        // drops. That must still end the job.
        wire.send(DebugWire::Packet("t", RunCommand("D ^DBGFIX", true)));
        QThread::msleep(200);
        ASSERT_TRUE(server().connectionJobs().contains(wire.pid()));
        wire.close();
        EXPECT_TRUE(JobEnds(wire.pid()));
    }
    {
        SCOPED_TRACE("a program that never stops, ended from another connection");
        EndBusyRun("D SPIN^DBGFIX");
    }
}

TEST_F(DebugServerTest, InputForReadsKeepsTheDialogueInStep)
{
    DebugWire wire(server().port());
    {
        SCOPED_TRACE("lines sent before the program reads: each READ takes one, in order");
        // The third argument is input queued before the run. Two READs take "abc" and "d e f" in
        // order.
        const auto run = wire.terminal(RunCommand("D ^DBGREAD", true), Script({}), "abc\nd e f\n");
        EXPECT_EQ(run.output, "first? second? 1:abc\n2:d e f\n");
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.end, "<OK>");
    }
    {
        SCOPED_TRACE("READ X#n, READ *X, the rest of a line, then a timed READ without input");
        const auto run = wire.terminal(RunCommand("D FORMS^DBGREAD", true), Script({}), "abcdef\nxyz\n");
        // READ X#3 twice gives abc and def. READ *X gives 120, the code of "x". The next read
        // takes the rest "yz". A timed READ with nothing left returns with $T at 0 and an empty
        // value.
        EXPECT_EQ(run.output, "abc|def|120|yz\ntimed:0|\n");
        EXPECT_EQ(run.end, "<OK>");
    }
    struct Case {
        const char *name;
        QByteArray command;
        bool onError;
        QByteArray end;
    };
    // Each case sends three lines but the program reads at most one. The 1+1 check on the same
    // wire after each run shows the unread lines did not leak into the next request.
    for (const Case &c : {Case{"the program finishes", "D ONE^DBGREAD(0)", true, "<OK>"},
                          Case{"an error without break on error", "D ONE^DBGREAD(1)", false, "<ERROR>:"},
                          Case{"an error stop, then go", "D ONE^DBGREAD(1)", true, "<OK>"},
                          Case{"nothing reads", "W 1", true, "<OK>"}}) {
        SCOPED_TRACE(std::string("lines never read, the run ending as ") + c.name);
        const auto run = wire.terminal(RunCommand(c.command, c.onError), Script({}), "one\ntwo\nthree\n");
        EXPECT_EQ(run.output, c.command.startsWith("W") ? "1" : "got:one\n");
        EXPECT_TRUE(run.ended);
        EXPECT_TRUE(run.end.startsWith(c.end)) << run.end.constData();
        if (!c.onError) {
            EXPECT_TRUE(run.end.contains("ONE+2^DBGREAD,%GTM-E-DIVZERO")) << run.end.constData();
        }
        EXPECT_EQ(wire.evaluate("1+1"), "2");
    }
    {
        SCOPED_TRACE("at a stop, sync gives back what was not read, in pieces that fit a callback");
        ASSERT_EQ(wire.request("x", BreakpointCommand("ONE+1^DBGREAD", "", 1)), "<OK>");
        // The stop at ONE+1 comes before the READ. The 40000 x's do not fit one callback, so the
        // unread text comes back in two pieces, with More set on the first. After the last piece
        // "again\n" is queued for the READ.
        const QByteArray sent = "abc\n" + QByteArray(40000, 'x') + '\n';
        QByteArray returned;
        int pieces = 0;
        const auto run = wire.terminal(RunCommand("D ONE^DBGREAD(0)", true), [&](const QByteArray &payload) {
            const TDebugMessage m = Msg(payload);
            if (m.Kind == TDebugMessage::dmStop)
                return SyncAnswer();
            if (m.Kind != TDebugMessage::dmUnread)
                return QByteArray("stop");
            ++pieces;
            returned += m.Value;
            if (m.More)
                return SyncAnswer();
            wire.sendAfterAnswer("again\n");
            return QByteArray("go");
        }, sent);
        EXPECT_EQ(pieces, 2);
        EXPECT_EQ(returned, sent);
        EXPECT_EQ(run.output, "got:again\n");
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.end, "<OK>");
        EXPECT_EQ(wire.evaluate("1+1"), "2");
    }
    {
        SCOPED_TRACE("an answer that is neither a packet nor input behind lines ends the job");
        // The run packet is followed by bytes with no line end. After 300 ms a "c" packet with go
        // follows, and the job must end rather than wait on.
        DebugWire bad(server().port());
        ASSERT_EQ(bad.request("x", BreakpointCommand("ONE+1^DBGREAD", "", 1)), "<OK>");
        bad.send(DebugWire::Packet("t", RunCommand("D ONE^DBGREAD(0)", true)) + "no line end");
        QThread::msleep(300);
        bad.send(DebugWire::Packet("c", "go"));
        EXPECT_TRUE(JobEnds(bad.pid()));
    }
    {
        SCOPED_TRACE("an untimed READ with no input waits until the job is ended");
        // With no input queued, the READ blocks, so the job is still busy and has to be ended from
        // another connection.
        EndBusyRun("D WAIT^DBGREAD");
    }
}

// While the debugged job is stopped, a separate editor session evaluates $TEXT of DBGSUB's first
// line and must get it back. The run then goes on with a single stop.
TEST_F(DebugServerTest, TheEditorsSessionAnswersWhileTheRunIsStopped)
{
    TOskConnect editor;
    server().connect(editor);
    ASSERT_TRUE(editor.Active());
    QByteArray seen;
    DebugWire wire(server().port());
    ASSERT_EQ(wire.request("x", BreakpointCommand("DBGFIX+5^DBGFIX", "", 1)), QByteArray("<OK>"));
    const auto stopped = wire.terminal(RunCommand("D ^DBGFIX", true), [&](const QByteArray &) {
        seen = editor.Evaluate("$t(+1^DBGSUB)");
        return QByteArray("go");
    });
    EXPECT_EQ(seen, "DBGSUB ; called from DBGFIX");
    EXPECT_EQ(stopped.payloads.size(), 1);
}

} // namespace
