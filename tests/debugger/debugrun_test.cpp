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

#include <csignal>
#include <thread>
#include <utility>

#include <sys/types.h>

namespace {

class DebugRunTest : public DebuggerServerTest {
protected:
    // Each test starts with m_session connected to the server. Runs made with it reuse this one
    // connection.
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
        // Records each message and gives it the next answer in the list. Once the list is empty,
        // every message is answered Continue, so a run never waits for a reply. The lambda is
        // mutable because takeFirst changes its own copy of the list.
        run.OnMessage = [this, answers](const TDebugMessage &m) mutable {
            m_messages.append(m);
            return answers.isEmpty() ? CommandAnswer(TDebugCommand::Continue) : answers.takeFirst();
        };
    }
    // Collects the places of stop messages only, in the order the run reached them.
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
    // Returns one result per request, in the same order, so placed[i] belongs to the i-th request.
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

    // Answers pair with messages in order. A query answer produces a reply message, which then
    // takes the next answer. For example, VarsAnswer for the first stop yields message 1 with the
    // locals, which is answered Continue; PrintAnswer("t") yields message 3 with value "15".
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
    // The stack lists the innermost frame first, then its caller.
    EXPECT_EQ(m_messages[5].Lines, (QList<QByteArray>{"SUB^DBGSUB", "DBGFIX+6^DBGFIX"}));
    // stopped before the line runs: the formal is bound, d not yet set
    EXPECT_TRUE(m_messages[7].Lines.contains("n=15"));
    EXPECT_FALSE(m_messages[7].Lines.contains("d=30"));
    EXPECT_EQ(m_output, "t=15\nsub 30\nafter sub\n");
}

TEST_F(DebugRunTest, AnErrorStopEndsTheRunWithItsStatus)
{
    TDebugRun run(m_session);
    // The error stop is answered with print x+1. Its reply is answered Continue by default, which
    // ends the run with the error.
    Script(run, {PrintAnswer("x+1")});
    const TDebugRun::TEnd end = run.Run("D ERR^DBGFIX", true);
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_EQ(m_messages[0].Reason, "error");
    // x is 1 at the error line, so x+1 prints 2.
    EXPECT_EQ(m_messages[1].Value, "2");
    EXPECT_TRUE(end.Error);
    EXPECT_TRUE(end.Status.contains("ERR+2^DBGFIX,%GTM-E-DIVZERO")) << end.Status.constData();

    // Without break on error: no stop, the same error.
    m_messages.clear();
    // The same TDebugRun object is reused with break on error off.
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
    // Stop at the first mark ends the program before it writes anything.
    Script(run, {CommandAnswer(TDebugCommand::Stop)});
    const TDebugRun::TEnd end = run.Run("D ^DBGFIX", true);
    EXPECT_TRUE(end.Stopped);
    EXPECT_EQ(m_output, "");
    // Closing the session must end the server job the run used.
    m_session.SetActive(false);
    EXPECT_TRUE(JobEnds(pid));
}

TEST_F(DebugRunTest, AProgramThatNeverStopsIsEndedFromAnotherSession)
{
    // Both commands keep the run busy indefinitely: a loop with no output, and an untimed READ
    // that gets no line.
    for (const QByteArray command : {"D SPIN^DBGFIX", "D WAIT^DBGREAD"}) {
        SCOPED_TRACE(command.constData());
        TOskConnect session;
        server().connect(session);
        ASSERT_TRUE(session.Active());
        const qint64 pid = session.SessionId().toLongLong();
        const int port = server().port();
        // The run's own connection is busy with the request, so the stop comes through a second
        // connection to the same port, 300 ms into the run.
        std::thread stopper([pid, port] {
            QThread::msleep(300);
            TOskConnect other;
            other.SetServerAddress("127.0.0.1");
            other.SetServerPort(port);
            other.SetActive(true);
            if (other.Active())
                TDebugRun::StopJob(other, pid);
        });
        TDebugRun run(session);
        const TDebugRun::TEnd end = run.Run(command, true);
        stopper.join();
        // A job stopped from outside ends the run as Halted, and the run's session is no longer
        // active.
        EXPECT_TRUE(end.Halted);
        EXPECT_FALSE(session.Active());
        EXPECT_TRUE(JobEnds(pid));
    }
}

// Calls `action` once, from the first wait of a request in which the server
// has been silent for a moment: as a key typed while the program runs.
class ActionAtWait : public TServerWaitHandler {
public:
    // Installs itself as the global wait handler for its lifetime only, so the action fires just
    // inside the run made in its scope.
    explicit ActionAtWait(std::function<void()> action) : m_action(std::move(action)) { TOskConnect::SetWaitHandler(this); }
    ~ActionAtWait() override { TOskConnect::SetWaitHandler(nullptr); }
    bool Waiting(TOskConnect &, qint64) override
    {
        // std::exchange clears the action before calling it, so a wait that starts while the
        // action runs finds nothing to call.
        if (m_action)
            std::exchange(m_action, nullptr)();
        return true;
    }
    void WaitEnded(TOskConnect &) override {}

private:
    std::function<void()> m_action;
};

TEST_F(DebugRunTest, ReadsTakeTheLinesSentWhileTheProgramRuns)
{
    {
        SCOPED_TRACE("a line for each prompt, sent when the prompt shows");
        TDebugRun run(m_session);
        // Each line is sent from OnOutput when its prompt arrives. The run does not echo sent
        // lines into the output.
        run.OnOutput = [&](const QByteArray &b) {
            m_output += b;
            if (b.endsWith("first? ")) {
                EXPECT_TRUE(run.SendInput("abc"));
            } else if (b.endsWith("second? ")) {
                EXPECT_TRUE(run.SendInput("d e f"));
            }
        };
        const TDebugRun::TEnd end = run.Run("D ^DBGREAD", true);
        EXPECT_EQ(m_output, "first? second? 1:abc\n2:d e f\n");
        EXPECT_FALSE(end.Error);
        EXPECT_EQ(end.UnreadInput, "");
    }
    {
        SCOPED_TRACE("READ X#n, READ *X, the rest of a line, a timed READ that gets nothing");
        m_output.clear();
        TDebugRun run(m_session);
        run.OnOutput = [this](const QByteArray &b) { m_output += b; };
        // The comma operator sends "abcdef" and then "xyz" in that order, both at the first wait.
        ActionAtWait typing([&] { run.SendInput("abcdef"), run.SendInput("xyz"); });
        run.Run("D FORMS^DBGREAD", true);
        EXPECT_EQ(m_output, "abc|def|120|yz\ntimed:0|\n");
    }
    {
        SCOPED_TRACE("no line is sent outside a run, nor one with NUL or LF in it");
        TDebugRun run(m_session);
        // Without a run there is nothing to feed, so SendInput refuses.
        EXPECT_FALSE(run.SendInput("early"));
        run.OnOutput = [this](const QByteArray &b) { m_output += b; };
        ActionAtWait typing([&] {
            // A line with NUL or LF is refused, and the plain line after it is still accepted.
            EXPECT_FALSE(run.SendInput(QByteArray("a\0b", 3)));
            EXPECT_FALSE(run.SendInput("a\nb"));
            EXPECT_TRUE(run.SendInput("ok"));
        });
        m_output.clear();
        run.Run("D WAIT^DBGREAD", true);
        EXPECT_EQ(m_output, "read:ok\n");
    }
}

TEST_F(DebugRunTest, LinesTypedBeforeTheReadWaitThroughAStopInTheirOrder)
{
    // The line goes out while the program hangs, before the stop in front
    // of its READ; at the stop it comes back from the server, the line typed
    // at the stop goes behind it, and both go out again on Continue.
    TDebugRun run(m_session);
    // The mark is given by place, so the file line is 0.
    run.SetBreakpoints({{{}, 0, "ONE+1^DBGREAD", {}, 1}});
    // Sent during the half-second hang, before the stop in front of ONE's READ is reached.
    ActionAtWait typing([&] { EXPECT_TRUE(run.SendInput("before")); });
    run.OnOutput = [this](const QByteArray &b) { m_output += b; };
    run.OnMessage = [&](const TDebugMessage &m) {
        m_messages.append(m);
        if (m.Kind == TDebugMessage::dmStop) {
            EXPECT_TRUE(run.SendInput("at the stop"));
        }
        return CommandAnswer(TDebugCommand::Continue);
    };
    // The READ takes "before". The line typed at the stop is left over and comes back as unread
    // input, ending in LF.
    const TDebugRun::TEnd end = run.Run("H .5 D ONE^DBGREAD(0)", true);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].Place, "ONE+1^DBGREAD");
    EXPECT_EQ(m_output, "got:before\n");
    EXPECT_EQ(end.UnreadInput, "at the stop\n");
}

TEST_F(DebugRunTest, LinesNeverReadLeaveTheSessionInStep)
{
    struct Case {
        const char *name;
        QByteArray command;
        bool breakOnError;
        bool error;
    };
    // Each case sends three lines while the program runs. Only the first is read, whether the run
    // finishes, errors, or errors then continues.
    for (const Case &c : {Case{"the program finishes", "D ONE^DBGREAD(0)", true, false},
                          Case{"an error without break on error", "D ONE^DBGREAD(1)", false, true},
                          Case{"an error stop, then Continue", "D ONE^DBGREAD(1)", true, true}}) {
        SCOPED_TRACE(c.name);
        m_output.clear();
        TDebugRun run(m_session);
        Script(run, {});
        ActionAtWait typing([&] { run.SendInput("one"), run.SendInput("two"), run.SendInput("three"); });
        const TDebugRun::TEnd end = run.Run(c.command, c.breakOnError);
        EXPECT_EQ(m_output, "got:one\n");
        EXPECT_EQ(end.Error, c.error);
        EXPECT_EQ(end.UnreadInput, "two\nthree\n");
        // The next request and the next run on the same connection.
        EXPECT_EQ(m_session.Evaluate("6*7"), "42");
        m_output.clear();
        EXPECT_FALSE(run.Run("W $$SQUARE^DEMO(4)", true).Error);
        EXPECT_EQ(m_output, "16");
    }
}

// ---- osk debug ----------------------------------------------------------------

struct OskDebugCase {
    // Each case sets the tool's arguments after "debug", its standard input, the exact expected
    // output, the exit code, and a text that standard error must contain; an empty text means
    // standard error must be empty.
    const char *name;
    QStringList args;
    QByteArray input;
    QByteArray out;
    int exitCode;
    QByteArray errContains;
};

TEST_F(DebugRunTest, OskDebugScenarios)
{
    // Exit codes expected here: 0 when the program finishes or is stopped, 1 when it ends by an
    // error, does not compile, or runs out of input, and 2 for a bad command line or position.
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
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\nerror: %GTM-E-UNDEF, Undefined local variable: nosuch\n"
         "t=15\nsub 30\nafter sub\nfinished\n",
         0, {}},
        {"a failing print at an error stop keeps the stop", {"D ERR^DBGFIX", "--break-on-error"},
         "print nosuch\nprint x\nstack\ncontinue\n",
         "error: 150373210,ERR+2^DBGFIX,%GTM-E-DIVZERO, Attempt to divide by zero\n"
         "stopped at ERR+2^DBGFIX:  s y=x/0\nerror: %GTM-E-UNDEF, Undefined local variable: nosuch\n1\nERR+2^DBGFIX\n",
         1, "DIVZERO"},
        {"an expression too long to send is refused, the stop stays", {"D ^DBGFIX", "--break", "^DBGFIX:6"},
         "print " + QByteArray(70000, '1') + "\nprint t\ncontinue\n",
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\n15\nt=15\nsub 30\nafter sub\nfinished\n", 0, "not evaluated"},
        {"quit at a stop ends the program", {"D ^DBGFIX", "--break", "^DBGFIX:6"}, "quit\n",
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\nstopped\n", 0, {}},
        {"end of input ends the program", {"D ^DBGFIX", "--break", "^DBGFIX:6"}, "",
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\nstopped\n", 0, {}},
        {"a long unknown command is cut in its message", {"D ^DBGFIX", "--break", "^DBGFIX:6"},
         QByteArray(1024 * 1024, 'z') + "\ncontinue\n",
         "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\nt=15\nsub 30\nafter sub\nfinished\n", 0, "unknown command \"zzz"},
        {"break on error", {"D ERR^DBGFIX", "--break-on-error"}, "vars\ncontinue\n",
         "error: 150373210,ERR+2^DBGFIX,%GTM-E-DIVZERO, Attempt to divide by zero\n"
         "stopped at ERR+2^DBGFIX:  s y=x/0\nx=1\n",
         1, "DIVZERO"},
        {"an error without break on error", {"D ERR^DBGFIX"}, "", "", 1, "DIVZERO"},
        {"a refused mark is reported, the run goes on", {"D ^DBGFIX", "--break", "^DBGFIX:400"}, "",
         "t=15\nsub 30\nafter sub\nfinished\n", 0, "no line 400"},
        {"a position that is none", {"D ^DBGFIX", "--break", "DBGFIX^1X"}, "", "", 2, "not a position"},
        {"a label the routine does not have", {"D ^DBGFIX", "--break", "NOSUCH^DBGFIX"}, "", "", 2,
         "osk debug: Label \"NOSUCH\" not found in DBGFIX.\n"},
        {"a routine the server does not have", {"D ^DBGFIX", "--break", "NOSUCH+2^NOSUCHR"}, "", "", 2,
         "osk debug: Routine \"NOSUCHR\" not found.\n"},
        {"input feeds the READs", {"D ^DBGREAD"}, "input abc\ninput d e f\n", "first? second? 1:abc\n2:d e f\nfinished\n", 0, {}},
        {"input alone is an empty line; the text keeps its blanks", {"D ^DBGREAD"}, "input\ninput  two \n",
         "first? second? 1:\n2: two \nfinished\n", 0, {}},
        {"READ forms and a timed READ without input", {"D FORMS^DBGREAD"}, "input abcdef\ninput xyz\n",
         "abc|def|120|yz\ntimed:0|\nfinished\n", 0, {}},
        {"input given at a stop is read after continue", {"D ONE^DBGREAD(0)", "--break", "ONE+1^DBGREAD"},
         "input at the stop\ncontinue\n", "stopped at ONE+1^DBGREAD:  n a r a w \"got:\",a,!\ngot:at the stop\nfinished\n", 0, {}},
        {"a READ after the end of standard input ends the run", {"D ^DBGREAD"}, "input abc\n", "first? second? \n", 1,
         "standard input has ended"},
        {"an untimed READ and no input at all", {"D WAIT^DBGREAD"}, "", "", 1, "standard input has ended"},
        {"a program quiet without a READ goes on", {"D NAP^DBGREAD"}, "", "awake\nfinished\n", 0, {}},
        {"input never read", {"D ONE^DBGREAD(0)"}, "input a\ninput b\ninput c\n", "got:a\nfinished\n", 0,
         "2 line(s) of input were not read"},
        {"no command line", {"--break-on-error"}, "", "", 2, "usage"},
        {"a routine that does not compile is reported before the run", {"D ^BADCOMP"}, "", "", 1, "does not compile"},
    };
    for (const OskDebugCase &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        // Runs the tool against the test server's port. OSK_TOOL is a macro, and the test takes it
        // to be the tool's path.
        p.start(QStringLiteral(OSK_TOOL), QStringList{"--port", QString::number(server().port()), "debug"} + c.args);
        ASSERT_TRUE(p.waitForStarted());
        p.write(c.input);
        // Closing standard input lets the tool see end of input. Several cases depend on that,
        // such as a READ with no line left or a stop with no command.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.readAllStandardOutput(), c.out);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QByteArray err = p.readAllStandardError();
        // Standard error stays short even for the 70000-character expression and the one-megabyte
        // command, whose messages must be cut.
        EXPECT_LT(err.size(), 2000) << "messages are cut";
        if (c.errContains.isEmpty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(err.contains(c.errContains)) << err.constData();
        }
    }
}

// osk debug whose server job ends from outside: never "finished" with 0.
TEST_F(DebugRunTest, OskDebugSaysWhenItsJobEndsFromOutside)
{
    // Starts osk debug on `port` and waits until its standard output holds
    // `until`; returns the pid of the job it added.
    const auto start = [](QProcess &p, const GtmServer &gtm, const QStringList &args, const QByteArray &until) {
        // Notes the jobs already there, so the one the tool adds can be found afterwards.
        const QList<qint64> before = gtm.connectionJobs();
        p.start(QStringLiteral(OSK_TOOL), QStringList{"--port", QString::number(gtm.port()), "debug"} + args);
        EXPECT_TRUE(p.waitForStarted());
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Reads output until the marker appears or 20 s pass. It returns the first job not seen
        // before, or 0 if none.
        while (!out.contains(until) && t.elapsed() < 20000) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        EXPECT_TRUE(out.contains(until)) << out.constData();
        for (qint64 pid : gtm.connectionJobs())
            if (!before.contains(pid))
                return std::pair{pid, out};
        return std::pair{qint64(0), out};
    };
    // Killing or terminating the job at a stop must both give exit code 3 with the same message.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "SIGKILL while stopped" : "SIGTERM while stopped");
        QProcess p;
        const auto [pid, out] = start(p, server(), {"D ^DBGFIX", "--break", "^DBGFIX:6"}, "stopped at");
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), signal), 0);
        ASSERT_TRUE(JobEnds(pid));
        // The tool is told to continue only after the job is known to be gone.
        p.write("continue\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(out + p.readAllStandardOutput(), "stopped at DBGFIX+5^DBGFIX:  w \"t=\",t,!\n");
        EXPECT_TRUE(p.readAllStandardError().contains("the server job ended while the program was stopped"));
        EXPECT_EQ(p.exitCode(), 3);
    }
    {
        SCOPED_TRACE("the server stopped while the program runs");
        // A separate server, so stopping it does not affect the shared one. It gets the fixture
        // routines so SPIN^DBGFIX exists.
        GtmServer own;
        InstallFixtureRoutines(own);
        QProcess p;
        const auto [pid, out] = start(p, own, {"W \"spin\",! D SPIN^DBGFIX"}, "spin\n");
        ASSERT_GT(pid, 0);
        // Stopping the server while the program runs must end the tool with exit code 3 and a
        // lost-connection message.
        own.stop();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(out + p.readAllStandardOutput(), "spin\n");
        EXPECT_TRUE(p.readAllStandardError().contains("the connection to the server was lost"));
        EXPECT_EQ(p.exitCode(), 3);
    }
}

} // namespace
