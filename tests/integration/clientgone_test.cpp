// A server job whose client has gone ends within a few seconds whatever its
// program does: the clients are osk (term, exec, debug) interrupted with
// Ctrl+C, killed, or giving up past --timeout, and a session of the library
// giving up on a reply; the programs never read their connection (a busy
// loop, a HANG). The jobs are counted by pid.

#include "support/gtmserver.h"

#include "session/oskconnect.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

// A process that still runs: its /proc entry exists and it is not a zombie.
bool alive(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// The server's connection jobs that still run (an ended one may stay a
// zombie until the listener reaps it).
QList<qint64> runningJobs(const GtmServer &server)
{
    QList<qint64> jobs;
    for (qint64 job : server.connectionJobs())
        if (alive(job))
            jobs.append(job);
    return jobs;
}

// Milliseconds until `pid` ended, or -1 when it still runs after `ms`.
qint64 msUntilEnded(qint64 pid, int ms)
{
    QElapsedTimer t;
    t.start();
    while (alive(pid)) {
        if (t.elapsed() > ms)
            return -1;
        QThread::msleep(20);
    }
    return t.elapsed();
}

// The programs: each first notes its job in ^SJREADY, then never reads its
// connection again.
const char kRoutine[] =
    "SJGONE ; programs that never read their connection\n"
    "LOOP s ^SJREADY($j)=1 f  s x=1\n"
    "HANG s ^SJREADY($j)=1 f  h 1\n";

struct Program {
    const char *name;
    const char *command;  // an M command line
};
const Program kPrograms[] = {{"busy loop", "D LOOP^SJGONE"}, {"hang", "D HANG^SJGONE"}};

// The job that has started one of the programs since ^SJREADY was cleared
// (0 when none did within 20 s).
qint64 readyJob(const GtmServer &server)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        const QByteArray out = server.runM(QStringLiteral("w $o(^SJREADY(\"\"))")).output.trimmed();
        if (!out.isEmpty())
            return out.toLongLong();
        QThread::msleep(100);
    }
    return 0;
}

void putRoutine(const GtmServer &server)
{
    QFile f(server.routineDirs()[0] + QStringLiteral("SJGONE.m"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kRoutine);
}

// How a client goes away while its job runs the program.
enum class Leave { CtrlC, Kill, Timeout };

struct OskClient {
    const char *name;
    QStringList args;  // before the program's command line
    Leave leave;
    bool debug = false;  // the program runs under osk debug
};

// Starts osk for the program, waits until its job runs it and makes the
// client go; returns the job (0 when it never started).
qint64 runAndLeave(const GtmServer &server, const OskClient &client, const Program &program)
{
    server.runM(QStringLiteral("k ^SJREADY"));
    QProcess osk;
    QStringList args{QStringLiteral("--port"), QString::number(server.port())};
    args += client.args;
    args << QLatin1String(program.command);
    osk.start(QStringLiteral(OSK_TOOL), args);
    if (!osk.waitForStarted(10000))
        return 0;
    // osk debug takes its commands from standard input: it stays open.
    const qint64 job = readyJob(server);
    switch (client.leave) {
    case Leave::CtrlC:
        ::kill(pid_t(osk.processId()), SIGINT);
        break;
    case Leave::Kill:
        ::kill(pid_t(osk.processId()), SIGKILL);
        break;
    case Leave::Timeout:
        break;  // osk gives up by itself
    }
    EXPECT_TRUE(osk.waitForFinished(15000)) << client.name;
    if (client.leave == Leave::Timeout) {
        EXPECT_EQ(osk.exitCode(), 3) << osk.readAllStandardError().toStdString();
    }
    return job;
}

}  // namespace

class ClientGone : public GtmServerTest {};

TEST_F(ClientGone, JobEndsWhateverItsProgramDoes)
{
    if (GtmServer::statLibraryPath().isEmpty())
        GTEST_SKIP() << "the build made no call-out library (GT.M's gtmxc_types.h not found): "
                        "jobs end at their next read only";
    ASSERT_NO_FATAL_FAILURE(putRoutine(server()));
    const OskClient clients[] = {
        {"osk term, Ctrl+C", {QStringLiteral("term")}, Leave::CtrlC},
        {"osk exec, Ctrl+C", {QStringLiteral("exec")}, Leave::CtrlC},
        {"osk exec, killed", {QStringLiteral("exec")}, Leave::Kill},
        {"osk --timeout 2 exec", {QStringLiteral("--timeout"), QStringLiteral("2"), QStringLiteral("exec")}, Leave::Timeout},
        {"osk debug, Ctrl+C", {QStringLiteral("debug")}, Leave::CtrlC, true},
    };
    for (const Program &program : kPrograms) {
        for (const OskClient &client : clients) {
            SCOPED_TRACE(std::string(client.name) + ", " + program.name);
            const qint64 job = runAndLeave(server(), client, program);
            ASSERT_NE(job, 0) << "the program did not start";
            const qint64 ms = msUntilEnded(job, 5000);
            EXPECT_GE(ms, 0) << "job " << job << " outlived its client by 5 s";
            EXPECT_FALSE(runningJobs(server()).contains(job));
            if (alive(job))
                ::kill(pid_t(job), SIGTERM);
        }

        // A session of the library (as the editors hold one) that gives up
        // on a reply and closes while the request runs.
        SCOPED_TRACE(std::string("library session, reply time-out, ") + program.name);
        server().runM(QStringLiteral("k ^SJREADY"));
        {
            TOskConnect session;
            server().connect(session);
            ASSERT_TRUE(session.Active());
            session.SetReplyTimeout(2000);
            EXPECT_THROW(session.Execute(program.command), std::exception);
            session.SetActive(false);
        }
        const qint64 job = readyJob(server());
        ASSERT_NE(job, 0) << "the program did not start";
        EXPECT_GE(msUntilEnded(job, 5000), 0) << "job " << job << " outlived its client by 5 s";
        if (alive(job))
            ::kill(pid_t(job), SIGTERM);
    }
}

// Three clients interrupted in a busy loop held all three places of a server
// with --max-clients 3: the next client now gets its answer.
TEST(ClientGoneCap, InterruptedClientsFreeTheirPlaces)
{
    if (GtmServer::statLibraryPath().isEmpty())
        GTEST_SKIP() << "the build made no call-out library (GT.M's gtmxc_types.h not found)";
    GtmServer::Options options;
    options.maxClients = 3;
    std::unique_ptr<GtmServer> server;
    try {
        server = std::make_unique<GtmServer>(options);
    } catch (const std::exception &e) {
        FAIL() << e.what();
    }
    ASSERT_NO_FATAL_FAILURE(putRoutine(*server));
    const OskClient execCtrlC{"osk exec, Ctrl+C", {QStringLiteral("exec")}, Leave::CtrlC};
    QList<qint64> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.append(runAndLeave(*server, execCtrlC, kPrograms[0]));
        ASSERT_NE(jobs.last(), 0) << "client " << i;
    }

    QElapsedTimer t;
    t.start();
    QProcess osk;
    osk.start(QStringLiteral(OSK_TOOL), {QStringLiteral("--port"), QString::number(server->port()),
                                         QStringLiteral("--timeout"), QStringLiteral("10"), QStringLiteral("eval"),
                                         QStringLiteral("1+1")});
    ASSERT_TRUE(osk.waitForFinished(30000));
    EXPECT_EQ(osk.exitCode(), 0) << osk.readAllStandardError().toStdString();
    EXPECT_EQ(osk.readAllStandardOutput(), "2\n");
    EXPECT_LT(t.elapsed(), 8000) << "answered only after " << t.elapsed() << " ms";
    for (qint64 job : jobs)
        EXPECT_GE(msUntilEnded(job, 5000), 0) << "job " << job << " outlived its client";
    EXPECT_TRUE(runningJobs(*server).isEmpty());
}
