// Locks and jobs against a private GT.M server: a job started by the test
// (mumps -run, in a folder of its own) holds ^ZLOCK(1) and sets a local;
// osk's locks, lock-clear, jobs, job-snapshot and job-stop, the Locks and
// Jobs windows of the global editor, and the refusals.

#include "support/gtmserver.h"
#include "support/runprogram.h"

#include "global-editor/globaleditorwindow.h"
#include "jobs/jobqueries.h"
#include "jobs/ui/jobswindow.h"
#include "jobs/ui/lockswindow.h"
#include "session/connection.h"
#include "session/oskconnect.h"
#include "session/settings.h"
#include "session/ui/connectform.h"
#include "session/ui/scriptedmessages.h"

#include <QAbstractButton>
#include <QAction>
#include <QMap>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <signal.h>

namespace {

// Same as in the other test programs: it reuses the running QApplication or creates one with
// static argc and argv.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "jobs_gtm_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

// The test's job: takes ^ZLOCK(1) (waiting up to 60 seconds for it), says
// so in ^ZLKT("locked",$J), then waits at wait^ZLKT. An argument "quiet"
// first makes its $ZINTERRUPT do nothing, "big" gives it 1.5 MB of locals.
const char kJobRoutine[] =
    "ZLKT ; a job for the tests: holds ^ZLOCK(1) and a local\n"
    " n abc s abc=\"snapshot value\",list(1,\"k\")=\"v\"\n"
    " i $zcmdline[\"quiet\" s $zinterrupt=\"s zz=1\"\n"
    " i $zcmdline[\"big\" n i f i=1:1:1500 s big(i)=$tr($j(\"\",1000),\" \",\"b\")\n"
    " l +^ZLOCK(1):60 e  h\n"
    " s ^ZLKT(\"locked\",$j)=1\n"
    " d wait\n"
    " q\n"
    "wait f  h 1\n"
    " q\n";

// Reads the process state from /proc/PID/stat. An unreadable file, or no ')' after the first byte,
// counts as not running.
bool ProcessRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    // The last ')' closes the command name, which may itself hold ')'. The state letter is two
    // bytes after it, and 'Z' marks a zombie.
    const qsizetype close = s.lastIndexOf(')');
    return close > 0 && s.mid(close + 2, 1) != "Z";
}

// Files left by $ZJOBEXAM under `dir`.
QStringList DumpFiles(const QString &dir)
{
    QStringList found;
    // The search goes into subdirectories and includes hidden files, so a dump written anywhere
    // below dir is found.
    QDirIterator it(dir, {QStringLiteral("GTM_JOBEXAM*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

}  // namespace

class JobsTest : public GtmServerTest {
protected:
    // Writes ZLKT.m once for the whole suite, after the base fixture has set up the server and its
    // routine directories.
    static void SetUpTestSuite()
    {
        GtmServerTest::SetUpTestSuite();
        QFile f(server().routineDirs()[0] + QStringLiteral("ZLKT.m"));
        if (f.open(QIODevice::WriteOnly))
            f.write(kJobRoutine);
    }
    // For each test: the application, fresh job and settings directories, failures turned into
    // test failures, and one live session used by the helpers and the checks.
    void SetUp() override
    {
        GtmServerTest::SetUp();
        App();
        ASSERT_TRUE(jobDir.isValid());
        ASSERT_TRUE(settingsDir.isValid());
        SetSettingsDirectory(settingsDir.path());
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        server().connect(session);
        ASSERT_TRUE(session.Active());
    }
    // Every job still running gets SIGTERM, so none keeps ^ZLOCK(1) into the next test. The window
    // closes before the session is ended, and then no GTM_JOBEXAM dump may remain in either
    // folder.
    void TearDown() override
    {
        for (const qint64 pid : std::as_const(started)) {
            if (ProcessRuns(pid))
                ::kill(pid_t(pid), SIGTERM);
        }
        if (form)
            form->close();
        form.reset();
        session.SetActive(false);
        SetSettingsDirectory(QString());
        // Whatever happened, no dump stays behind.
        EXPECT_EQ(DumpFiles(jobDir.path()), QStringList());
        EXPECT_EQ(DumpFiles(server().envDir()), QStringList());
    }

    // Starts a ZLKT job in jobDir and, unless it is to wait for the lock,
    // waits until it holds ^ZLOCK(1). Returns its pid.
    qint64 StartJob(const QString &argument = QString(), bool waitForLock = true)
    {
        // The shell changes into jobDir so the job's files land there. The job runs in the
        // background with its streams detached, and echo $! prints its pid. argument goes into the
        // command line unquoted, where the routine reads it from $zcmdline.
        const GtmServer::Result r = server().runShell(
            QStringLiteral("cd '%1' && { mumps -run ZLKT %2 </dev/null >/dev/null 2>&1 & echo $!; }")
                .arg(jobDir.path(), argument));
        const qint64 pid = r.output.trimmed().toLongLong();
        EXPECT_GT(pid, 0) << r.error.constData();
        // The pid is recorded before any wait, so TearDown ends the job even if an expectation
        // below fails.
        started << pid;
        if (waitForLock) {
            EXPECT_TRUE(WaitForLock(pid)) << "the job did not get ^ZLOCK(1)";
        }
        return pid;
    }
    // Polls every 50 ms for ^ZLKT("locked",pid), which the routine sets only after its lock
    // command succeeds. It gives up after ms milliseconds, 15 seconds by default.
    bool WaitForLock(qint64 pid, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (session.Evaluate("$d(^ZLKT(\"locked\"," + QByteArray::number(pid) + "))") == "1")
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Polls every 50 ms for up to ms milliseconds. The result comes from one last check after the
    // loop, so a process that ends right at the deadline still counts as gone.
    bool WaitGone(qint64 pid, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (ProcessRuns(pid) && t.elapsed() < ms)
            QThread::msleep(50);
        return !ProcessRuns(pid);
    }
    // Runs OSK_PROGRAM with --port first and a 60-second limit.
    RunResult Osk(const QStringList &args)
    {
        return RunProgram(QStringLiteral(OSK_PROGRAM),
                          QStringList{QStringLiteral("--port"), QString::number(server().port())} + args, 60000);
    }
    // Writes a "demo" profile for the server and opens the global editor on it. Debug From Here
    // later passes this name as --profile. The short wait lets the shown window handle its events.
    void OpenForm()
    {
        TConnection c;
        c.Name = QStringLiteral("demo");
        c.Server = QStringLiteral("127.0.0.1");
        c.Port = QString::number(server().port());
        WriteConnection(c);
        form = std::make_unique<TGlobalEditorWindow>();
        ASSERT_TRUE(form->StartSession(QStringLiteral("demo")));
        form->show();
        QTest::qWait(30);
    }
    // Looks only at top-level items and returns the first whose column matches, or nullptr.
    // Children, such as the subscripted variables, are not searched.
    static QTreeWidgetItem *Row(QTreeWidget *list, int column, const QString &text)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(column) == text)
                return list->topLevelItem(i);
        }
        return nullptr;
    }

    QTemporaryDir jobDir;
    QTemporaryDir settingsDir;
    TOskConnect session;
    QList<qint64> started;
    TScriptedMessages messages;
    TScopedMessageLayer layer{messages};
    // Held by pointer so TearDown can close and destroy the window while the session is still
    // active.
    std::unique_ptr<TGlobalEditorWindow> form;
};

TEST_F(JobsTest, OskShowsSnapshotsClearsAndStops)
{
    const qint64 holder = StartJob();
    const QByteArray pid = QByteArray::number(holder);

    RunResult r = Osk({QStringLiteral("locks")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Each lock line is tab-separated: region, reference, holder pid, and whether the holder is
    // alive.
    EXPECT_TRUE(r.out.split('\n').contains("DEFAULT\t^ZLOCK(1)\t" + pid + "\talive")) << r.out.constData();

    r = Osk({QStringLiteral("jobs")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The line is matched on the pid followed by a tab, so pid 12 does not match a line for pid
    // 123.
    const QList<QByteArray> jobLines = r.out.split('\n');
    const auto line = std::find_if(jobLines.begin(), jobLines.end(),
                                   [&](const QByteArray &l) { return l.startsWith(pid + '\t'); });
    ASSERT_NE(line, jobLines.end()) << r.out.constData();
    EXPECT_TRUE(line->contains("\tenvironment\t")) << line->constData();
    EXPECT_TRUE(line->endsWith("mumps -run ZLKT")) << line->constData();

    r = Osk({QStringLiteral("job-snapshot"), QString::fromLatin1(pid)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The first line names where the job waits. Frames follow, indented. ZLKT+6 is the " d wait"
    // line, counting the ZLKT label line as +0.
    EXPECT_TRUE(r.out.startsWith("Process " + pid + " at wait^ZLKT\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\n  ZLKT+6^ZLKT\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\n  abc=\"snapshot value\"\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\n  list(1,\"k\")=\"v\"\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\n  LOCK ^ZLOCK(1) LEVEL=1\n")) << r.out.constData();
    // The snapshot leaves no dump file in the job's folder.
    EXPECT_EQ(DumpFiles(jobDir.path()), QStringList());
    EXPECT_TRUE(ProcessRuns(holder));  // the job goes on after its dump

    // A second job waits for the lock; clearing it lets that job have it.
    const qint64 waiter = StartJob(QString(), false);
    // The 300 ms pause gives the second job time to reach its lock command. The 200 ms check then
    // shows it has not got the lock while the holder keeps it.
    QThread::msleep(300);
    EXPECT_FALSE(WaitForLock(waiter, 200));
    // Clearing the lock lets the waiting job's timed lock, which waits up to 60 seconds, succeed.
    r = Osk({QStringLiteral("lock-clear"), QStringLiteral("^ZLOCK(1)")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(WaitForLock(waiter)) << "the second job did not get the lock after the clear";

    // Clearing a lock nobody holds gives exit code 1 and names the reference.
    r = Osk({QStringLiteral("lock-clear"), QStringLiteral("^ZLOCK(99)")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "There is no lock ^ZLOCK(99).\n");

    r = Osk({QStringLiteral("job-stop"), QString::fromLatin1(pid)});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The holder is already gone when job-stop returns. The waiter is checked through WaitGone's
    // polling.
    EXPECT_FALSE(ProcessRuns(holder));
    r = Osk({QStringLiteral("job-stop"), QString::number(waiter)});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(WaitGone(waiter));

    // Gone now: every command says so.
    r = Osk({QStringLiteral("job-snapshot"), QString::fromLatin1(pid)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "There is no process " + pid + " (any more).\n");
    r = Osk({QStringLiteral("job-stop"), QString::fromLatin1(pid)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "There is no process " + pid + " (any more).\n");
    r = Osk({QStringLiteral("locks")});
    EXPECT_FALSE(r.out.contains("^ZLOCK(1)")) << r.out.constData();
}

TEST_F(JobsTest, RefusedInputAndProcessesThatAreNoJobs)
{
    // Process 1 exists and is no GT.M process: neither interrupted nor stopped.
    RunResult r = Osk({QStringLiteral("job-snapshot"), QStringLiteral("1")});
    // Exit code 1 with a message naming the pid, both for the snapshot and, below, for stop.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Process 1 is not a GT.M process.\n");
    r = Osk({QStringLiteral("job-stop"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Process 1 is not a GT.M process.\n");

    // Usage errors and pids that are not digits give status 2 and an "osk:" prefix. References the
    // lock-reference rule rejects give status 1 and say why.
    const struct {
        QStringList args;
        int status;
        QByteArray error;
    } cases[] = {
        {{"job-snapshot", "12;ls"}, 2, "osk: \"12;ls\" is not a process id (digits only)\n"},
        {{"job-stop", "-1"}, 2, "osk: \"-1\" is not a process id (digits only)\n"},
        {{"job-snapshot"}, 2, "usage: osk job-snapshot PID\n"},
        {{"lock-clear"}, 2, "usage: osk lock-clear REF\n"},
        {{"locks", "x"}, 2, "usage: osk locks\n"},
        {{"lock-clear", "^A(1);touch x"}, 1,
         "^A(1);touch x is not a lock reference lke takes: something follows the subscripts.\n"},
        {{"lock-clear", "^A(\"a'b)"}, 1, "^A(\"a'b) is not a lock reference lke takes: a string has no closing quote.\n"},
    };
    for (const auto &c : cases) {
        r = Osk(c.args);
        EXPECT_EQ(r.exitCode, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.error) << c.args.join(' ').toStdString();
    }
    // Builds ^ZLOCK(1,2,...,200): 200 subscripts, past the limit of 31.
    QByteArray many = "^ZLOCK(";
    for (int i = 1; i <= 200; ++i)
        many += (i > 1 ? "," : "") + QByteArray::number(i);
    r = Osk({QStringLiteral("lock-clear"), QString::fromLatin1(many + ")")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.endsWith("a lock reference has at most 31 subscripts.\n")) << r.err.constData();

    // Odd subscripts that pass the rule reach lke as one word: a quote, $C(0).
    r = Osk({QStringLiteral("lock-clear"), QStringLiteral("^ZLOCK(\"a\"\"b'c\",$C(0),2.5)")});
    // The reference passes the rule and reaches lke unchanged. lke finds no such lock, so the
    // answer is exit code 1 naming the same text.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "There is no lock ^ZLOCK(\"a\"\"b'c\",$C(0),2.5).\n");

    // The session's own job is never stopped, by the client or the server.
    try {
        // The client-side StopJob throws EJobError for the session's own pid instead of stopping
        // it.
        StopJob(session, session.SessionId().toLongLong());
        ADD_FAILURE() << "the session's own job was stopped";
    } catch (const EJobError &e) {
        EXPECT_EQ(e.Message(), "Process " + session.SessionId() + " is this session's own server job; it is not stopped.");
    }
    // stop^%oskjob on the server answers -OSK-OWN- for $j, and the session stays active.
    EXPECT_EQ(session.Execute("d stop^%oskjob($j)"), "-OSK-OWN-\n");
    EXPECT_TRUE(session.Active());
    // A pid that is no number never reaches a shell.
    EXPECT_THROW(session.Execute("d stop^%oskjob(\"1;touch x\")"), std::exception);
    // The missing file x shows the text after ';' did not run as a command.
    EXPECT_FALSE(QFile::exists(server().envDir() + QStringLiteral("/x")));
}

TEST_F(JobsTest, AJobThatDoesNotDumpGetsTheTimeoutAndLeavesNoFile)
{
    // "quiet" sets $ZINTERRUPT to a harmless set, so the interrupt writes no dump.
    const qint64 pid = StartJob(QStringLiteral("quiet"));
    try {
        // With a 2-second limit, the call throws jeTimeout, and its message starts with the pid
        // and the limit.
        SnapshotJob(session, pid, 2);
        ADD_FAILURE() << "a snapshot came from a job whose $ZINTERRUPT writes none";
    } catch (const EJobError &e) {
        EXPECT_EQ(e.Reason, EJobError::jeTimeout);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Process %1 wrote no dump within 2 seconds.").arg(pid)))
            << e.Message().toStdString();
    }
    // The job outlives the failed snapshot. StopJob then ends it before it returns.
    EXPECT_TRUE(ProcessRuns(pid));
    StopJob(session, pid);
    EXPECT_FALSE(ProcessRuns(pid));
}

TEST_F(JobsTest, ABigDumpKeepsItsStartAndItsEnd)
{
    // "big" creates 1500 locals of 1000 'b' each, about 1.5 MB of dump.
    const qint64 pid = StartJob(QStringLiteral("big"));
    const RunResult r = Osk({QStringLiteral("job-snapshot"), QString::number(pid)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("Process " + QByteArray::number(pid) + " at wait^ZLKT\n")) << r.out.left(200).constData();
    EXPECT_TRUE(r.out.contains("\n  abc=\"snapshot value\"\n"));
    EXPECT_TRUE(r.out.contains("\n  big(1)=\"bbb"));
    // The start (big(1)) and the end (the locks) are kept, big(700) from the middle is left out,
    // and a line tells how much was dropped.
    EXPECT_FALSE(r.out.contains("\n  big(700)="));  // from the middle: left out
    EXPECT_TRUE(r.out.contains("\n  LOCK ^ZLOCK(1) LEVEL=1\n"));
    EXPECT_TRUE(r.out.contains(" bytes: variables from its middle are left out)\n"));
    // No broken line of a variable is shown.
    for (const QByteArray &line : r.out.split('\n')) {
        // Each shown big( line ends in b's and the closing quote, so every value shown is
        // complete.
        if (line.startsWith("  big(")) {
            EXPECT_TRUE(line.endsWith(QByteArray(20, 'b') + '"')) << line.left(40).constData();
        }
    }
}

TEST_F(JobsTest, AMissingToolIsNamed)
{
    // %oskjob takes GT.M's tools from $gtm_dist; one that is not there is said.
    const QByteArray out = session.Execute("d pipe^%srv($$tool^%oskjob(\"nolke\")_\"show\")");
    // The answer names the full path that was looked for, starting with / and ending in the tool's
    // name.
    EXPECT_TRUE(out.startsWith("-OSK-NO-TOOL- /")) << out.constData();
    EXPECT_TRUE(out.endsWith("/nolke\n")) << out.constData();
}

TEST_F(JobsTest, LocksAndJobsWindows)
{
    const qint64 holder = StartJob();
    const QString pid = QString::number(holder);
    ASSERT_NO_FATAL_FAILURE(OpenForm());

    // The Server menu's keys are taken by nothing else in the window.
    QMap<QString, QStringList> byKey;
    // Maps every shortcut in the window to the texts of the actions using it. Each Server menu key
    // must map to exactly one action.
    for (QAction *a : form->findChildren<QAction *>()) {
        for (const QKeySequence &k : a->shortcuts())
            byKey[k.toString()] << a->text();
    }
    for (QAction *a : {form->miLocks, form->miJobs}) {
        ASSERT_FALSE(a->shortcut().isEmpty());
        EXPECT_EQ(byKey.value(a->shortcut().toString()).size(), 1) << a->text().toStdString();
    }

    // Locks: shown while open, polled only while on the screen.
    form->miLocks->trigger();
    // The window polls while it is visible. Minimizing stops the polling and restoring resumes it,
    // with 20 ms waits for the state changes to arrive.
    TLocksWindow *locks = form->LocksWindow();
    ASSERT_TRUE(locks->isVisible());
    EXPECT_TRUE(locks->Polling());
    QTreeWidgetItem *row = Row(locks->lvLocks, 1, QStringLiteral("^ZLOCK(1)"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), "DEFAULT");
    EXPECT_EQ(row->text(2), pid);
    EXPECT_EQ(row->text(3), "alive");
    locks->showMinimized();
    QTest::qWait(20);
    EXPECT_FALSE(locks->Polling());
    locks->showNormal();
    QTest::qWait(20);
    EXPECT_TRUE(locks->Polling());

    // Jobs: the holder, a snapshot of it, Debug From Here.
    form->miJobs->trigger();
    TJobsWindow *jobs = form->JobsWindow();
    ASSERT_TRUE(jobs->isVisible());
    // The session's own job is marked "this session" in column 4, and Stop stays disabled for it.
    // The started job shows "environment".
    QTreeWidgetItem *own = Row(jobs->lvJobs, 0, QString::fromLatin1(form->Session().SessionId()));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->text(4), "this session");
    jobs->lvJobs->setCurrentItem(own);
    EXPECT_FALSE(jobs->btnStop->isEnabled());
    QTreeWidgetItem *job = Row(jobs->lvJobs, 0, pid);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->text(4), "environment");
    jobs->lvJobs->setCurrentItem(job);
    // The snapshot fills the stack, the variables and the held locks. It also updates the job
    // row's column 5 to the place where the job is.
    jobs->btnSnapshot->click();
    ASSERT_GT(jobs->tvStack->topLevelItemCount(), 1);
    EXPECT_EQ(jobs->tvStack->topLevelItem(0)->text(0), "wait^ZLKT");
    EXPECT_EQ(Row(jobs->lvJobs, 0, pid)->text(5), "wait^ZLKT");
    QTreeWidgetItem *abc = Row(jobs->tvVariables, 0, QStringLiteral("abc"));
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->text(1), "\"snapshot value\"");
    QTreeWidgetItem *list = Row(jobs->tvVariables, 0, QStringLiteral("list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(0), "list(1,\"k\")");
    ASSERT_EQ(jobs->lvHeldLocks->topLevelItemCount(), 1);
    EXPECT_EQ(jobs->lvHeldLocks->topLevelItem(0)->text(0), "LOCK ^ZLOCK(1) LEVEL=1");
    EXPECT_EQ(DumpFiles(jobDir.path()), QStringList());

    TRoutineEditorStart startedWith;
    // StartProgram is replaced, so no program is launched. The callback records the program and
    // arguments and reports success.
    jobs->ProgramDir = QFileInfo(QStringLiteral(OSKRE_PROGRAM)).path();
    jobs->StartProgram = [&](const TRoutineEditorStart &s) {
        startedWith = s;
        return true;
    };
    // Stack item 1 is the ZLKT+6^ZLKT frame, one below wait^ZLKT. Debug From Here passes it with
    // --debug-from.
    jobs->tvStack->setCurrentItem(jobs->tvStack->topLevelItem(1));
    jobs->btnDebugFromHere->click();
    EXPECT_EQ(startedWith.Program, QStringLiteral(OSKRE_PROGRAM));
    EXPECT_EQ(startedWith.Arguments,
              (QStringList{"--profile", "demo", "--debug-from", "ZLKT+6^ZLKT"}));
    jobs->btnOpenRoutine->click();
    // Open Routine passes the same frame with --goto instead.
    EXPECT_EQ(startedWith.Arguments, (QStringList{"--profile", "demo", "--goto", "ZLKT+6^ZLKT"}));

    // Clear Lock... asks first: No keeps it, Yes clears it.
    locks->lvLocks->setCurrentItem(Row(locks->lvLocks, 1, QStringLiteral("^ZLOCK(1)")));
    // The first question is answered No, so the lock is kept. The second is answered Yes, so it is
    // cleared. That makes exactly two questions asked.
    messages.Answer(mbNo);
    locks->btnClear->click();
    EXPECT_NE(Row(locks->lvLocks, 1, QStringLiteral("^ZLOCK(1)")), nullptr);
    messages.Answer(mbYes);
    locks->btnClear->click();
    EXPECT_EQ(Row(locks->lvLocks, 1, QStringLiteral("^ZLOCK(1)")), nullptr);
    const QStringList asked = messages.Texts();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Clear the lock ^ZLOCK(1) held by process %1 (alive)?").arg(pid)))
        << asked[0].toStdString();

    // Stop Job... asks first, then the job ends and leaves the list.
    jobs->lvJobs->setCurrentItem(Row(jobs->lvJobs, 0, pid));
    // After Yes, the job has ended by the time the click returns, and its row is gone from the
    // list.
    messages.Answer(mbYes);
    jobs->btnStop->click();
    EXPECT_FALSE(ProcessRuns(holder));
    EXPECT_EQ(Row(jobs->lvJobs, 0, pid), nullptr);
    EXPECT_TRUE(messages.Texts().last().startsWith(QStringLiteral("Stop process %1 (").arg(pid)));

    // Hidden: no more polling.
    locks->hide();
    // Hiding the window stops the polling, and no failure was reported during the whole test.
    EXPECT_FALSE(locks->Polling());
    EXPECT_EQ(messages.Failures(), QStringList());
}

TEST_F(JobsTest, TheSessionsOwnJobDumpsInTheMiddleOfTheRequestAndServesOn)
{
    // The job is interrupted while it waits for the shell of that very
    // request: it dumps, and the request and the session go on.
    const qint64 own = session.SessionId().toLongLong();
    // Snapshots the session's own job. The interrupt arrives while that job serves this very
    // request, which is why the innermost place ends in ^%srv.
    const TJobSnapshot s = SnapshotJob(session, own, 5);
    EXPECT_EQ(s.Dump.Pid(), own);
    ASSERT_FALSE(s.Dump.Stack.isEmpty());
    EXPECT_TRUE(s.Dump.Place().endsWith("^%srv")) << s.Dump.Place().constData();
    // The session still answers requests after its job dumped.
    EXPECT_EQ(session.Evaluate("1+1"), "2");
    EXPECT_EQ(session.Execute("d locks^%oskjob").contains("DEFAULT"), true);
    // The dump went to the job's own folder and is gone from there too.
    const QString folder = QString::fromLocal8Bit(session.Evaluate("$zd"));
    // $zd is the job's current folder. The dump was written there and then removed.
    EXPECT_TRUE(s.File.startsWith(folder.toLocal8Bit())) << s.File.constData() << " " << folder.toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("GTM_JOBEXAM*")}, QDir::Files), QStringList());
}
