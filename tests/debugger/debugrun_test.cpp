// Debug runs through the session against GT.M: marks placed on the saved
// source, stops, queries, stepping, errors, ending a run without a job left;
// and osk debug as a script drives it.

#include "fixtureroutines.h"

#include "debugger/debugrun.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <thread>

namespace {

class DebugRunTest : public DebuggerServerTest {
protected:
    void SetUp() override
    {
        DebuggerServerTest::SetUp();
        server().connect(m_session);
        ASSERT_TRUE(m_session.Active());
    }

    // Answers the messages of a run from a list (then "go") and records them.
    void Script(TDebugRun &run, QList<QByteArray> answers)
    {
        run.OnOutput = [this](const QByteArray &b) { m_output += b; };
        run.OnMessage = [this, answers](const TDebugMessage &m) mutable {
            m_messages.append(m);
            return answers.isEmpty() ? CommandAnswer(TDebugCommand::Continue) : answers.takeFirst();
        };
    }
    QList<QByteArray> StopPlaces() const
    {
        QList<QByteArray> places;
        for (const TDebugMessage &m : m_messages)
            if (m.Kind == TDebugMessage::dmStop)
                places.append(m.Place);
        return places;
    }

    TOskConnect m_session;
    QByteArray m_output;
    QList<TDebugMessage> m_messages;
};

TEST_F(DebugRunTest, MarksStopInspectStepIntoAnotherRoutineAndFinish)
{
    TDebugRun run(m_session);
    const auto placed = run.SetBreakpoints({
        {"DBGFIX", 3, {}, {}, 1},        // comment line: stops on the loop line
        {"DBGFIX", 7, {}, {}, 1},
        {"DBGFIX", 500, {}, {}, 1},      // past the end
        {"NOSUCHRTN", 2, {}, {}, 1},
        {{}, 0, "SUB+9^DBGSUB", {}, 1},  // no line there
        {"DBGFIX", 9, {}, "i>", 1},     // a condition GT.M cannot compile
    });
    ASSERT_EQ(placed.size(), 6);
    EXPECT_EQ(placed[0].Line, 4);
    EXPECT_EQ(placed[0].Place, "DBGFIX+3^DBGFIX");
    EXPECT_EQ(placed[1].Place, "DBGFIX+6^DBGFIX");
    for (int i : {2, 3, 4, 5}) {
        EXPECT_EQ(placed[i].Line, 0) << i;
        EXPECT_FALSE(placed[i].Refusal.isEmpty()) << i;
    }
    EXPECT_TRUE(placed[3].Refusal.contains("NOSUCHRTN"));

    Script(run, {VarsAnswer(), CommandAnswer(TDebugCommand::Continue), PrintAnswer("t"),
                 CommandAnswer(TDebugCommand::StepInto), StackAnswer(), CommandAnswer(TDebugCommand::StepOver),
                 VarsAnswer(), CommandAnswer(TDebugCommand::Continue)});
    const TDebugRun::TEnd end = run.Run("D ^DBGFIX", true);
    EXPECT_FALSE(end.Error);
    EXPECT_FALSE(end.Stopped);
    EXPECT_EQ(StopPlaces(), (QList<QByteArray>{"DBGFIX+3^DBGFIX", "DBGFIX+6^DBGFIX", "SUB^DBGSUB", "SUB+1^DBGSUB"}));
    ASSERT_EQ(m_messages.size(), 8);
    // Only the program's own locals: none of the requests that read the
    // sources and set the marks.
    EXPECT_EQ(m_messages[1].Lines, (QList<QByteArray>{"a(1,2)=3", "a(\"k\")=\"v\"", "q=\"say \"\"hi\"\"\"", "t=0"}));
    EXPECT_EQ(m_messages[3].Value, "15");
    EXPECT_EQ(m_messages[5].Lines, (QList<QByteArray>{"SUB^DBGSUB", "DBGFIX+6^DBGFIX"}));
    // stopped before the line runs: the formal is bound, d not yet set
    EXPECT_TRUE(m_messages[7].Lines.contains("n=15"));
    EXPECT_FALSE(m_messages[7].Lines.contains("d=30"));
    EXPECT_EQ(m_output, "t=15\nsub 30\nafter sub\n");
}

TEST_F(DebugRunTest, AnErrorStopEndsTheRunWithItsStatus)
{
    TDebugRun run(m_session);
    Script(run, {PrintAnswer("x+1")});
    const TDebugRun::TEnd end = run.Run("D ERR^DBGFIX", true);
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_EQ(m_messages[0].Reason, "error");
    EXPECT_EQ(m_messages[1].Value, "2");
    EXPECT_TRUE(end.Error);
    EXPECT_TRUE(end.Status.contains("ERR+2^DBGFIX,%GTM-E-DIVZERO")) << end.Status.constData();

    // Without break on error: no stop, the same error.
    m_messages.clear();
    const TDebugRun::TEnd plain = run.Run("D ERR^DBGFIX", false);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_TRUE(plain.Error);
    EXPECT_TRUE(plain.Status.contains("DIVZERO")) << plain.Status.constData();
}

TEST_F(DebugRunTest, StopEndsTheProgramAndClosingLeavesNoJob)
{
    const qint64 pid = m_session.SessionId().toLongLong();
    ASSERT_TRUE(server().connectionJobs().contains(pid));
    TDebugRun run(m_session);
    run.SetBreakpoints({{"DBGFIX", 5, {}, {}, 1}});
    Script(run, {CommandAnswer(TDebugCommand::Stop)});
    const TDebugRun::TEnd end = run.Run("D ^DBGFIX", true);
    EXPECT_TRUE(end.Stopped);
    EXPECT_EQ(m_output, "");
    m_session.SetActive(false);
    EXPECT_TRUE(JobEnds(pid));
}

TEST_F(DebugRunTest, AProgramThatNeverStopsIsEndedFromAnotherSession)
{
    const qint64 pid = m_session.SessionId().toLongLong();
    const int port = server().port();
    std::thread stopper([pid, port] {
        QThread::msleep(300);
        TOskConnect other;
        other.SetServerAddress("127.0.0.1");
        other.SetServerPort(port);
        other.SetActive(true);
        if (other.Active())
            TDebugRun::StopJob(other, pid);
    });
    TDebugRun run(m_session);
    const TDebugRun::TEnd end = run.Run("D SPIN^DBGFIX", true);
    stopper.join();
    EXPECT_TRUE(end.Halted);
    EXPECT_FALSE(m_session.Active());
    EXPECT_TRUE(JobEnds(pid));
}

// ---- osk debug ----------------------------------------------------------------

struct OskDebugCase {
    const char *name;
    QStringList args;
    QByteArray input;
    QByteArray out;
    int exitCode;
    QByteArray errContains;
};

TEST_F(DebugRunTest, OskDebugScenarios)
{
    const QList<OskDebugCase> cases = {
        {"no marks: output, then finished", {"D ^DBGFIX"}, "", "t=15\nsub 30\nafter sub\nfinished\n", 0, {}},
        {"output without a line end", {"W $$SQUARE^DEMO(4)"}, "", "16\nfinished\n", 0, {}},
        {"a program that halts", {"W \"bye\",! H"}, "", "bye\nfinished\n", 0, {}},
        {"stop, inspect, continue",
         {"D ^DBGFIX", "--break", "DBGFIX+5^DBGFIX"},
         "print t*2\nprint q\nvars\nstack\ncontinue\n",
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\n30\nsay \"hi\"\n"
         "a(1,2)=3\na(\"k\")=\"v\"\ni=5\nq=\"say \"\"hi\"\"\"\nt=15\nDBGFIX+5^DBGFIX\n"
         "t=15\nsub 30\nafter sub\nfinished\n",
         0, {}},
        {"a file line on a comment moves to the next code line; step, next, out",
         {"D ^DBGFIX", "--break", "^DBGFIX:3", "--break", "^DBGFIX:7"},
         "continue\nstep\nnext\nout\ncontinue\n",
         "stopped at DBGFIX+3^DBGFIX:  f i=1:1:5 d\nt=15\n"
         "stopped at DBGFIX+6^DBGFIX:  d SUB^DBGSUB(t)\n"
         "stopped at SUB^DBGSUB: SUB(n) ; doubles n\n"
         "stopped at SUB+1^DBGSUB:  n d s d=n*2\nsub 30\n"
         "stopped at DBGFIX+7^DBGFIX:  w \"after sub\",!\nafter sub\nfinished\n",
         0, {}},
        {"print of an undefined name", {"D ^DBGFIX", "--break", "^DBGFIX:6"}, "print nosuch\ncontinue\n",
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\nerror: 150373850,ev+2^%oskdbg,%GTM-E-UNDEF, Undefined local variable: nosuch\n"
         "t=15\nsub 30\nafter sub\nfinished\n",
         0, {}},
        {"quit at a stop ends the program", {"D ^DBGFIX", "--break", "^DBGFIX:6"}, "quit\n",
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\nfinished\n", 0, {}},
        {"end of input ends the program", {"D ^DBGFIX", "--break", "^DBGFIX:6"}, "",
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\nfinished\n", 0, {}},
        {"break on error", {"D ERR^DBGFIX", "--break-on-error"}, "vars\ncontinue\n",
         "error: 150373210,ERR+2^DBGFIX,%GTM-E-DIVZERO, Attempt to divide by zero\n"
         "stopped at ERR+2^DBGFIX:  s y=x/0\nx=1\n",
         1, "DIVZERO"},
        {"an error without break on error", {"D ERR^DBGFIX"}, "", "", 1, "DIVZERO"},
        {"a refused mark is reported, the run goes on", {"D ^DBGFIX", "--break", "^DBGFIX:400"}, "",
         "t=15\nsub 30\nafter sub\nfinished\n", 0, "no line 400"},
        {"a position that is none", {"D ^DBGFIX", "--break", "DBGFIX^1X"}, "", "", 2, "not a position"},
        {"no command line", {"--break-on-error"}, "", "", 2, "usage"},
        {"a routine that does not compile is reported before the run", {"D ^BADCOMP"}, "", "", 1, "does not compile"},
    };
    for (const OskDebugCase &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        p.start(QStringLiteral(OSK_TOOL), QStringList{"--port", QString::number(server().port()), "debug"} + c.args);
        ASSERT_TRUE(p.waitForStarted());
        p.write(c.input);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.readAllStandardOutput(), c.out);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QByteArray err = p.readAllStandardError();
        if (c.errContains.isEmpty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(err.contains(c.errContains)) << err.constData();
        }
    }
}

} // namespace
