// The launcher (server/oskserver) and the demo environment (server/demo-setup)
// as a user runs them.

#include "support/gtmserver.h"

#include "session/oskconnect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Runs a bash script with the given arguments as its positional parameters. The word "bash" after
// the script becomes $0, so args fill $1, $2 and so on, and the scripts below quote "$1" instead
// of splicing paths into the command text.
GtmServer::Result run(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script, QStringLiteral("bash")} + args);
    // Waits up to 120 seconds. The exit code and both output streams are read whether or not the
    // wait reported the process finished.
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Calls the launcher from the server directory. The directory goes in as $1 and is shifted off, so
// "$@" holds only the caller's words. exec replaces bash, so the exit code and streams are the
// launcher's own.
GtmServer::Result oskserver(const QStringList &args)
{
    return run(QStringLiteral("d=$1; shift; exec \"$d/oskserver\" \"$@\""), QStringList{GtmServer::serverDir()} + args);
}

// Works the same way as oskserver, for the demo-setup script in the same directory.
GtmServer::Result demoSetup(const QStringList &args)
{
    return run(QStringLiteral("d=$1; shift; exec \"$d/demo-setup\" \"$@\""), QStringList{GtmServer::serverDir()} + args);
}

// A process that still runs: its /proc entry exists and it is not a zombie
// (an exited child not yet reaped by its new parent).
bool alive(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    // The command name in /proc/PID/stat sits in parentheses and may itself contain ')', so the
    // last ')' is taken. The state letter is two bytes after it, past the space. For example, "42
    // (a) b) Z 1" finds the second ')' and reads 'Z', a zombie. If no ')' is found, the process
    // counts as alive.
    const int close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

}  // namespace

// Tests of this fixture share the suite's running server through server().
class Launcher : public GtmServerTest {};

TEST_F(Launcher, StatusAndRefusals)
{
    const QString env = server().envDir();
    const QString port = QString::number(server().port());

    // The suite's server, started by the fixture, reports "running (pid ...)" with exit code 0.
    GtmServer::Result r = oskserver({QStringLiteral("status"), QStringLiteral("--env"), env});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output.startsWith("running (pid ")) << r.output.toStdString();

    // Starting again in an environment whose server runs is refused with exit code 1.
    r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), env, QStringLiteral("--port"), port});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("already running")) << r.error.toStdString();

    // Another environment on the same port: the port is checked before start.
    QTemporaryDir other;
    // The copy keeps the running environment's files but drops server.pid. The copy therefore
    // looks stopped, and the only conflict left for the next start is the port.
    ASSERT_EQ(run(QStringLiteral("cp -a \"$1\"/. \"$2\"/ && rm -f \"$2/server.pid\""), {env, other.path()}).exitCode, 0);
    r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), other.path(), QStringLiteral("--port"), port});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("port " + port.toLocal8Bit() + " is already in use")) << r.error.toStdString();
    // The refused start writes no pid file into the copy.
    EXPECT_FALSE(QFile::exists(other.path() + QStringLiteral("/server.pid")));

    // No authentication in the protocol: a non-loopback address needs the flag.
    r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), other.path(), QStringLiteral("--address"),
                   QStringLiteral("0.0.0.0"), QStringLiteral("--port"), QStringLiteral("1")});
    // Exit code 2 marks refused arguments, as in the loop below. Exit code 1 marks refusals about
    // the environment's state.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.error.contains("--allow-remote")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("SSH tunnel")) << r.error.toStdString();

    // Each case is a usage refusal with exit code 2: a port that is not digits, an address with a
    // shell separator, and a command the launcher does not take.
    for (const QStringList &bad : {QStringList{QStringLiteral("start"), QStringLiteral("--port"), QStringLiteral("x1")},
                                   QStringList{QStringLiteral("start"), QStringLiteral("--address"), QStringLiteral("a;b")},
                                   QStringList{QStringLiteral("restart")}}) {
        // --env and the copy's path are appended after each case's own words.
        r = oskserver(bad + QStringList{QStringLiteral("--env"), other.path()});
        EXPECT_EQ(r.exitCode, 2) << bad.join(' ').toStdString();
    }
    // A missing environment directory gives exit code 1, and the message points the user to
    // demo-setup.
    r = oskserver({QStringLiteral("status"), QStringLiteral("--env"), other.path() + QStringLiteral("/missing")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("demo-setup")) << r.error.toStdString();
}

TEST_F(Launcher, StopEndsListenerAndConnectionJobs)
{
    // A second server with an environment of its own. Stopping it must leave the suite's server
    // running, as the end of the test checks.
    GtmServer own;
    TOskConnect a, b;
    own.connect(a);
    own.connect(b);
    ASSERT_TRUE(a.Active() && b.Active());
    // Each connected client has its own server job, so two connections give two job pids to check
    // after the stop.
    const QList<qint64> jobs = own.connectionJobs();
    ASSERT_EQ(jobs.size(), 2);
    QFile pf(own.envDir() + QStringLiteral("/server.pid"));
    ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
    // The listener's pid is read now, because the stop removes server.pid.
    const qint64 listener = pf.readAll().trimmed().toLongLong();
    // This server's listener does not stop the suite's server.
    const GtmServer::Result r = oskserver({QStringLiteral("stop"), QStringLiteral("--env"), own.envDir()});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    // alive counts zombies as ended, so an exited process not yet reaped does not fail these
    // checks.
    EXPECT_FALSE(alive(listener));
    for (qint64 j : jobs)
        EXPECT_FALSE(alive(j)) << j;
    EXPECT_FALSE(QFile::exists(own.envDir() + QStringLiteral("/server.pid")));
    // A stopped environment reports status with exit code 3. A running one gives 0 and a missing
    // one gives 1.
    EXPECT_EQ(oskserver({QStringLiteral("status"), QStringLiteral("--env"), own.envDir()}).exitCode, 3);
    TOskConnect c;
    // The suite's server still accepts a new connection after the private server was stopped.
    server().connect(c);
    EXPECT_TRUE(c.Active());
}

// A plain test without the fixture: demo-setup builds a fresh environment under a temporary
// directory and runs it there.
TEST(DemoSetup, KeepsEditsUnlessReset)
{
    QTemporaryDir dir;
    const QString env = dir.path() + QStringLiteral("/demo");
    GtmServer::Result r = demoSetup({env});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    // The new environment has its database files, the routines in r1 and r2, and oskel.conf.
    for (const char *f : {"/g.gld", "/g.dat", "/r1/HELLO.m", "/r1/_DEMO.m", "/r2/GLB.m", "/oskel.conf"})
        EXPECT_TRUE(QFile::exists(env + QLatin1String(f))) << f;

    // The shell prefix sources gtmenv.sh from the server directory ($1) and calls osk_export_env
    // with the environment ($2) before mumps runs.
    const QString envVars = QStringLiteral(". \"$1/gtmenv.sh\" && osk_export_env \"$2\" && ");
    auto m = [&](const QString &code) {
        // Runs one line of M code, passed as $3, through mumps -run %XCMD. Because the code is a
        // positional parameter, its quotes reach mumps unchanged.
        return run(envVars + QStringLiteral("mumps -run %XCMD \"$3\""), {GtmServer::serverDir(), env, code});
    };
    // Checks the seeded data. $D of 10 means ^X("a") has descendants but no value of its own,
    // ^DEMO("long") is 1650 bytes long, and the last subscript under ^SIB("items") is 100.
    EXPECT_EQ(m(QStringLiteral("w $d(^X(\"a\")),\",\",$zl(^DEMO(\"long\")),\",\",$o(^SIB(\"items\",\"\"),-1)")).output.trimmed(),
              "10,1650,100");

    // Edits: a routine, a global.
    QFile hello(env + QStringLiteral("/r1/HELLO.m"));
    ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
    hello.write("HELLO ; edited\n q\n");
    hello.close();
    // This global edit is not checked here; it is read back after demo-setup runs again.
    m(QStringLiteral("s ^X(1)=\"edited\""));

    // A rerun without --reset keeps both the edited routine file and the edited global.
    r = demoSetup({env});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
    EXPECT_EQ(hello.readAll(), "HELLO ; edited\n q\n");
    hello.close();
    EXPECT_EQ(m(QStringLiteral("w ^X(1)")).output.trimmed(), "edited");

    // --reset brings back the shipped HELLO routine and the seeded value of ^X(1).
    r = demoSetup({env, QStringLiteral("--reset")});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
    EXPECT_TRUE(hello.readAll().startsWith("HELLO ; The smallest routine"));
    EXPECT_EQ(m(QStringLiteral("w ^X(1)")).output.trimmed(), "first");

    // Large records and keys: a 100,000-byte value and a 300-byte subscript.
    EXPECT_EQ(m(QStringLiteral("s ^BIG($j(\"\",300))=$j(\"\",100000) w $zl(^BIG($j(\"\",300)))")).output.trimmed(),
              "100000");
}
