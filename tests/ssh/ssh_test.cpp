// Sessions through SSH and over a local socket, against a real sshd and GT.M.
//
// The suite starts its own sshd (own host key, config and loopback port,
// never the system's) and logs in as a test user it creates, whose jobs run
// with that user's rights. It needs root (to create the user and run sshd)
// and Debian's openssh-server; without them it is skipped with the reason.

#include "session/opensession.h"
#include "session/oskconnect.h"
#include "session/transport.h"
#include "routine-core/routinefiles.h"
#include "support/gtmserver.h"
#include "support/runprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUser[] = "osksshtest";

struct Shell {
    int exitCode = -1;
    QByteArray out, err;
};

Shell RunCommand(const QString &program, const QStringList &args, int timeoutMs = 30000)
{
    QProcess p;
    p.start(program, args);
    Shell r;
    if (!p.waitForStarted(5000))
        return r;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

Shell Bash(const QString &script, const QStringList &args = {}) { return RunCommand("bash", QStringList{"-c", script, "bash"} + args); }

// Text in the command line of every ssh the suite starts (its folder).
QString g_marker;

// The ssh processes this test program started that still run: its
// descendants, and any ssh naming the suite's folder (one left behind by a
// parent that ended).
QList<pid_t> OwnSshProcesses()
{
    QList<pid_t> found;
    const pid_t self = ::getpid();
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile comm("/proc/" + entry + "/comm");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "ssh")
            continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!g_marker.isEmpty() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(g_marker.toUtf8())) {
            found << pid;
            continue;
        }
        // Up the parent chain to this program.
        for (pid_t p = pid; p > 1;) {
            QFile stat(QString("/proc/%1/stat").arg(p));
            if (!stat.open(QIODevice::ReadOnly))
                break;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            p = fields.size() > 1 ? fields[1].toInt() : 0;
            if (p == self) {
                found << pid;
                break;
            }
        }
    }
    return found;
}

// No ssh of ours left, allowing a moment for one being reaped.
bool NoSshLeft()
{
    for (int i = 0; i < 50; ++i) {
        if (OwnSshProcesses().isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

class Cancelling : public TServerWaitHandler {
public:
    explicit Cancelling(qint64 afterMs) : m_after(afterMs) {}
    bool Waiting(TOskConnect &, qint64 elapsedMs) override { return elapsedMs < m_after; }
    void WaitEnded(TOskConnect &) override {}

private:
    qint64 m_after;
};

}  // namespace

class SshTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override
    {
        if (!s_skip.isEmpty())
            GTEST_SKIP() << s_skip.toStdString();
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        qputenv("OSK_SSH_COMMAND", SshCommand(s_dir->filePath("client_key"), s_dir->filePath("known_hosts")).toUtf8());
    }
    void TearDown() override { TOskConnect::SetWaitHandler(nullptr); }

    static QString SshCommand(const QString &key, const QString &knownHosts)
    {
        return QString("ssh -F /dev/null -i %1 -o IdentitiesOnly=yes -o UserKnownHostsFile=%2 "
                       "-o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes")
            .arg(key, knownHosts);
    }
    static QString Destination() { return QString("%1@127.0.0.1:%2").arg(kUser).arg(s_port); }
    static QString RemoteCommand()
    {
        QString command = GtmServer::serverDir() + "/oskserver connection --gtm-env " + s_dir->filePath("gtm.env");
        if (!GtmServer::statLibraryPath().isEmpty())
            command += " --stat-library " + GtmServer::statLibraryPath();
        return command;
    }
    static void PointAtSsh(TOskConnect &session, const QString &remote = RemoteCommand())
    {
        session.SetTransport(TTransportKind::Ssh);
        session.SetServerAddress(Destination().toUtf8());
        session.SetRemoteCommand(remote.toUtf8());
        session.SetConnectTimeout(30000);
    }

    static inline QString s_skip, s_error;
    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<QProcess> s_sshd;
    static inline std::unique_ptr<GtmServer> s_gtm;
    static inline int s_port = 0;
    static inline uid_t s_uid = 0;
    static inline bool s_userMade = false;
};

void SshTest::SetUpTestSuite()
{
    static int argc = 1;
    static char name[] = "ssh_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    if (::geteuid() != 0) {
        s_skip = "needs root: it creates a test user and runs its own sshd";
        return;
    }
    if (!QFileInfo::exists("/usr/sbin/sshd") || QStandardPaths::findExecutable("ssh").isEmpty()) {
        s_skip = "needs OpenSSH's sshd and ssh (Debian packages openssh-server, openssh-client)";
        return;
    }
    const auto fail = [](const QString &why) { s_error = why; };
    s_dir = std::make_unique<QTemporaryDir>();
    const QString d = s_dir->path();
    g_marker = d;
    ::chmod(QFile::encodeName(d).constData(), 0755);  // the test user reaches gtm.env below it

    // The test user: no password, logs in with the suite's key only.
    Bash("id -u \"$1\" >/dev/null 2>&1 && userdel \"$1\"", {kUser});
    Shell made = Bash("useradd -M -d \"$2/home\" -s /bin/sh -U \"$1\" && usermod -p '*' \"$1\" && "
                      "mkdir -p \"$2/home/.ssh\" && chown -R \"$1:\" \"$2/home\"",
                      {kUser, d});
    if (made.exitCode != 0)
        return fail("cannot create the test user: " + made.err);
    s_userMade = true;
    s_uid = ::getpwnam(kUser)->pw_uid;

    Shell keys = Bash("cd \"$1\" && for k in host_key client_key other_key; do ssh-keygen -q -t ed25519 -N '' -f $k "
                      "|| exit 1; done && cp client_key.pub home/.ssh/authorized_keys && chown -R \"$2:\" home/.ssh",
                      {d, kUser});
    if (keys.exitCode != 0)
        return fail("ssh-keygen failed: " + keys.err);

    s_port = freeLoopbackPort();
    QFile config(d + "/sshd_config");
    config.open(QIODevice::WriteOnly);
    config.write(QString("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\nPidFile %2/sshd.pid\n"
                         "UsePAM no\nStrictModes no\nAllowUsers %3\nPasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                         "AuthorizedKeysFile %2/home/.ssh/authorized_keys\n")
                     .arg(s_port)
                     .arg(d, kUser)
                     .toUtf8());
    config.close();
    QDir().mkpath("/run/sshd");
    s_sshd = std::make_unique<QProcess>();
    s_sshd->setStandardOutputFile(d + "/sshd.log");
    s_sshd->setStandardErrorFile(d + "/sshd.log");
    s_sshd->start("/usr/sbin/sshd", {"-D", "-e", "-f", d + "/sshd_config"});
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", quint16(s_port));
        listening = probe.waitForConnected(200);
        if (!listening)
            QThread::msleep(100);
    }
    if (!listening) {
        QFile log(d + "/sshd.log");
        log.open(QIODevice::ReadOnly);
        return fail("sshd did not start: " + log.readAll());
    }
    QFile hostKey(d + "/host_key.pub");
    hostKey.open(QIODevice::ReadOnly);
    const QByteArray key = hostKey.readAll().split(' ').mid(0, 2).join(' ');
    QFile known(d + "/known_hosts");
    known.open(QIODevice::WriteOnly);
    known.write(QString("[127.0.0.1]:%1 ").arg(s_port).toUtf8() + key + '\n');
    known.close();

    // GT.M: the demo environment, handed to the test user; the jobs find it
    // through a site file, as /etc/oskel/gtm.env would name it.
    try {
        s_gtm = std::make_unique<GtmServer>();
    } catch (const std::exception &e) {
        return fail(QString("GT.M server: ") + e.what());
    }
    s_gtm->stop();
    const QString env = s_gtm->envDir();
    Shell handed = Bash("chmod 755 \"$(dirname \"$1\")\" && chown -R \"$2:\" \"$1\"", {env, kUser});
    if (handed.exitCode != 0)
        return fail("cannot hand the environment over: " + handed.err);
    const GtmServer::Result vars =
        s_gtm->runShell("printf '%s\\n' \"$gtm_dist\" \"$gtmgbldir\" \"$gtmroutines\" \"$gtm_chset\"");
    const QList<QByteArray> v = vars.output.split('\n');
    if (v.size() < 4)
        return fail("cannot read the environment's variables");
    QStringList routines;
    for (const QByteArray &part : v[2].split(' '))
        if (!part.contains("/so("))
            routines << QString::fromUtf8(part);
    QFile site(d + "/gtm.env");
    site.open(QIODevice::WriteOnly);
    // oskel_env: the demo's global directory names its database below it.
    site.write(QString("export gtm_dist='%1' gtmgbldir='%2' gtmroutines='%3' gtm_chset='%4' oskel_env='%5'\n")
                   .arg(QString::fromUtf8(v[0]), QString::fromUtf8(v[1]), routines.join(' '), QString::fromUtf8(v[3]), env)
                   .toUtf8());
    site.close();
}

void SshTest::TearDownTestSuite()
{
    if (s_sshd) {
        s_sshd->terminate();
        if (!s_sshd->waitForFinished(5000))
            s_sshd->kill();
        s_sshd->waitForFinished(2000);
        s_sshd.reset();
    }
    s_gtm.reset();
    if (s_userMade) {
        const Shell removed = Bash("userdel \"$1\"", {kUser});
        EXPECT_EQ(removed.exitCode, 0) << "the test user still runs processes: " << removed.err.toStdString();
    }
    s_dir.reset();
}

// Eval, a routine read and a new one saved through SSH: the job runs as the
// user who logged in, so the file is that user's, and the server's routines
// were compiled into a folder of that user's own.
TEST_F(SshTest, JobRunsAsTheUserWhoLoggedIn)
{
    TConnection profile;
    profile.Name = "ssh";
    profile.Transport = TTransportKind::Ssh;
    profile.SshDestination = Destination();
    profile.RemoteCommand = RemoteCommand();
    TOskConnect session;
    session.SetConnectTimeout(30000);
    ASSERT_TRUE(OpenSession(session, profile)) << session.OpenError().toStdString();
    EXPECT_EQ(session.Evaluate("1+2"), "3");

    QByteArray who;
    session.OnTerminalOutput = [&who](TOskConnect &, const QByteArray &text) { who += text; };
    session.ExecuteTerminal("zsystem \"id -un\"");
    EXPECT_EQ(who.trimmed(), kUser);

    const TRoutineText hello = ReadRoutineSource(session, "HELLO", "");
    ASSERT_FALSE(hello.Lines.isEmpty());
    const QByteArray r1 = (s_gtm->routineDirs()[0]).toUtf8();
    WriteRoutineText(session, "SSHSAVED", r1, {"SSHSAVED ; saved through ssh", " quit"});
    const QFileInfo saved(QString::fromUtf8(r1) + "SSHSAVED.m");
    ASSERT_TRUE(saved.exists());
    EXPECT_EQ(saved.ownerId(), s_uid);
    EXPECT_EQ(ReadRoutineSource(session, "SSHSAVED", r1).Lines.value(0), "SSHSAVED ; saved through ssh");

    const QStringList folders = QDir(s_dir->filePath("home/.cache/oskel/routines")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QFileInfo object(s_dir->filePath("home/.cache/oskel/routines/" + folders[0] + "/_osksrv.o"));
    EXPECT_TRUE(object.exists());
    EXPECT_EQ(object.ownerId(), s_uid);

    // A second connection to the same server (as the debugger opens).
    TOskConnect second;
    second.CopyEndpoint(session);
    second.SetConnectTimeout(30000);
    second.SetActive(true);
    ASSERT_TRUE(second.Active()) << second.OpenError().toStdString();
    EXPECT_NE(second.Evaluate("$job"), session.Evaluate("$job"));
}

// ssh killed while a request waits: the request fails as a lost connection,
// and the session opens again on a new ssh.
TEST_F(SshTest, KilledSshLosesTheRequestAndReconnects)
{
    TOskConnect session;
    PointAtSsh(session);
    session.SetActive(true);
    ASSERT_TRUE(session.Active()) << session.OpenError().toStdString();
    session.Execute("set ^SSHKEPT=\"before\"");
    ASSERT_EQ(OwnSshProcesses().size(), 1);
    std::thread killer([] {
        QThread::msleep(700);
        for (pid_t pid : OwnSshProcesses())
            ::kill(pid, SIGKILL);
    });
    EXPECT_THROW(session.Execute("hang 10"), ESocketError);
    killer.join();
    EXPECT_FALSE(session.Active());
    session.SetActive(true);
    ASSERT_TRUE(session.Active()) << session.OpenError().toStdString();
    EXPECT_EQ(session.Evaluate("^SSHKEPT"), "before");
    session.SetActive(false);
    EXPECT_TRUE(NoSshLeft());
}

// Every way the connection can fail says why within the deadline, in ssh's
// own words where ssh has them, and leaves no ssh behind.
TEST_F(SshTest, FailuresSayWhyAndLeaveNoSsh)
{
    const QString d = s_dir->path();
    QFile(d + "/empty_known_hosts").open(QIODevice::WriteOnly);
    struct Case {
        const char *what;
        QString sshCommand;  // empty: the suite's
        QString remote;      // empty: the server
        QByteArray path;     // empty: unchanged
        QString expected;
    };
    const Case cases[] = {
        {"refused key", SshCommand(d + "/other_key", d + "/known_hosts"), {}, {}, "Permission denied"},
        {"unknown host key, no one to ask", SshCommand(d + "/client_key", d + "/empty_known_hosts"), {}, {},
         "Host key verification failed."},
        {"remote command exits at once", {}, "exit 7", {}, "exit status 7"},
        {"remote command fails with a message", {}, "echo no such server >&2; exit 1", {}, "no such server"},
        {"remote command not found", {}, "/nonexistent/oskserver connection", {}, "not found"},
        {"ssh missing from the PATH", "-", {}, "/nonexistent", "ssh program was not found"},
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sshCommand == "-")
            qunsetenv("OSK_SSH_COMMAND");
        else if (!c.sshCommand.isEmpty())
            qputenv("OSK_SSH_COMMAND", c.sshCommand.toUtf8());
        if (!c.path.isEmpty())
            qputenv("PATH", c.path);
        TOskConnect session;
        PointAtSsh(session, c.remote.isEmpty() ? RemoteCommand() : c.remote);
        session.SetConnectTimeout(15000);
        QElapsedTimer clock;
        clock.start();
        session.SetActive(true);
        qputenv("PATH", path);
        qputenv("OSK_SSH_COMMAND", SshCommand(d + "/client_key", d + "/known_hosts").toUtf8());
        EXPECT_FALSE(session.Active());
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_TRUE(session.OpenError().contains(c.expected)) << session.OpenError().toStdString();
        EXPECT_TRUE(NoSshLeft());
    }
    // The unknown host key was not stored.
    EXPECT_EQ(QFileInfo(d + "/empty_known_hosts").size(), 0);
}

// A banner before the greeting is passed over.
TEST_F(SshTest, BannerBeforeTheGreetingIsPassedOver)
{
    TOskConnect session;
    PointAtSsh(session, "echo Welcome to the server; " + RemoteCommand());
    session.SetActive(true);
    ASSERT_TRUE(session.Active()) << session.OpenError().toStdString();
    EXPECT_EQ(session.Evaluate("2*21"), "42");
}

// A remote command that never answers, and an ssh handshake that never
// finishes: the deadline or Cancel ends the wait and the ssh process.
TEST_F(SshTest, SilenceTimesOutAndCancelEndsSsh)
{
    {
        TOskConnect session;
        // Reads its input and never answers: it ends when ssh goes.
        PointAtSsh(session, "cat >/dev/null");
        session.SetConnectTimeout(3000);
        QElapsedTimer clock;
        clock.start();
        session.SetActive(true);
        EXPECT_FALSE(session.Active());
        EXPECT_LT(clock.elapsed(), 6000);
        EXPECT_TRUE(session.OpenError().contains("did not answer within 3 seconds")) << session.OpenError().toStdString();
        EXPECT_TRUE(NoSshLeft());
    }
    {
        // A listener that never speaks: ssh waits for its banner.
        QTcpServer mute;
        ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
        TOskConnect session;
        PointAtSsh(session);
        session.SetServerAddress(QString("%1@127.0.0.1:%2").arg(kUser).arg(mute.serverPort()).toUtf8());
        Cancelling cancel(800);
        TOskConnect::SetWaitHandler(&cancel);
        QElapsedTimer clock;
        clock.start();
        session.SetActive(true);
        TOskConnect::SetWaitHandler(nullptr);
        EXPECT_FALSE(session.Active());
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(session.OpenError().contains("was cancelled")) << session.OpenError().toStdString();
        EXPECT_TRUE(NoSshLeft());
    }
}

// osk through SSH: --ssh works, and a refused login ends it with status 3
// and ssh's message.
TEST_F(SshTest, OskThroughSsh)
{
    const RunResult ok = RunProgram(OSK_TOOL, {"--ssh", Destination(), "--remote-command", RemoteCommand(), "eval", "6*7"},
                                    60000);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out.trimmed(), "42");

    // The same through a stored profile.
    QTemporaryDir config;
    qputenv("OSK_CONFIG_DIR", config.path().toUtf8());
    const RunResult added =
        RunProgram(OSK_TOOL, {"profile-add", "team", "--ssh", Destination(), "--remote-command", RemoteCommand()});
    EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
    const RunResult viaProfile = RunProgram(OSK_TOOL, {"--profile", "team", "eval", "$job>0"}, 60000);
    qunsetenv("OSK_CONFIG_DIR");
    EXPECT_EQ(viaProfile.exitCode, 0) << viaProfile.err.toStdString();
    EXPECT_EQ(viaProfile.out.trimmed(), "1");

    // A debug run: a stop at a breakpoint, then on to the end.
    QProcess debug;
    debug.start(OSK_TOOL, {"--ssh", Destination(), "--remote-command", RemoteCommand(), "debug", "D ^HELLO", "--break",
                           "HELLO+1^HELLO"});
    ASSERT_TRUE(debug.waitForStarted());
    debug.write("continue\n");
    debug.closeWriteChannel();
    ASSERT_TRUE(debug.waitForFinished(60000));
    EXPECT_EQ(debug.exitCode(), 0) << debug.readAllStandardError().toStdString();
    EXPECT_EQ(debug.readAllStandardOutput(), "stopped at HELLO+1^HELLO:  w \"Hello, world!\",!\nHello, world!\nfinished\n");

    qputenv("OSK_SSH_COMMAND", SshCommand(s_dir->filePath("other_key"), s_dir->filePath("known_hosts")).toUtf8());
    const RunResult refused =
        RunProgram(OSK_TOOL, {"--ssh", Destination(), "--remote-command", RemoteCommand(), "eval", "1"}, 60000);
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_TRUE(refused.err.contains("Permission denied")) << refused.err.toStdString();
}

// A server on a Unix socket: owner-only, refused to another user, served to
// the session and to osk --socket; status and stop know it.
TEST_F(SshTest, LocalSocketIsTheOwnersOnly)
{
    const QString socket = s_dir->filePath("run/oskel/server.sock");
    QStringList start{"start", "--socket", socket, "--env", s_gtm->envDir()};
    if (!GtmServer::statLibraryPath().isEmpty())
        start << "--stat-library" << GtmServer::statLibraryPath();
    const Shell started = RunCommand(GtmServer::serverDir() + "/oskserver", start, 120000);
    ASSERT_EQ(started.exitCode, 0) << started.err.toStdString();
    struct Stop {
        ~Stop() { RunCommand(GtmServer::serverDir() + "/oskserver", {"stop", "--env", s_gtm->envDir()}); }
    } stop;

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(socket).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const Shell status = RunCommand(GtmServer::serverDir() + "/oskserver", {"status", "--env", s_gtm->envDir()});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains(socket.toUtf8())) << status.out.toStdString();

    TOskConnect session;
    session.SetTransport(TTransportKind::LocalSocket);
    session.SetServerAddress(QFile::encodeName(socket));
    session.SetActive(true);
    ASSERT_TRUE(session.Active()) << session.OpenError().toStdString();
    EXPECT_EQ(session.Evaluate("3+4"), "7");

    const RunResult osk = RunProgram(OSK_TOOL, {"--socket", socket, "eval", "5*5"});
    EXPECT_EQ(osk.exitCode, 0) << osk.err.toStdString();
    EXPECT_EQ(osk.out.trimmed(), "25");

    // Another user, even with the folder opened to them: the socket's mode refuses.
    ::chmod(QFile::encodeName(QFileInfo(socket).path()).constData(), 0755);
    const Shell other = RunCommand("runuser", {"-u", kUser, "--", OSK_TOOL, "--socket", socket, "eval", "1"});
    ::chmod(QFile::encodeName(QFileInfo(socket).path()).constData(), 0700);
    EXPECT_EQ(other.exitCode, 3) << other.out.toStdString();
    EXPECT_TRUE(other.err.contains("Permission denied")) << other.err.toStdString();

    session.SetActive(false);
    const Shell stopped = RunCommand(GtmServer::serverDir() + "/oskserver", {"stop", "--env", s_gtm->envDir()});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(socket));
}

// An unknown host key is asked about through the program (ssh runs it as its
// askpass helper): No refuses and stores nothing; Yes connects and stores the
// key in the known-hosts file the suite owns.
TEST_F(SshTest, UnknownHostKeyIsAskedAbout)
{
    const QString knownHosts = s_dir->filePath("asked_known_hosts");
    QFile(knownHosts).open(QIODevice::WriteOnly);
    QString command = SshCommand(s_dir->filePath("client_key"), knownHosts);
    command.replace("StrictHostKeyChecking=yes", "StrictHostKeyChecking=ask");
    qputenv("OSK_SSH_COMMAND", command.toUtf8());
    QStringList prompts;
    QString reply = "no";
    SetSshAskHandler([&](const QString &prompt, QString &answer) {
        prompts << prompt;
        answer = reply;
        return true;
    });
    SetSshPrompting(TSshPrompting::Askpass);
    struct Restore {
        ~Restore()
        {
            SetSshAskHandler(nullptr);
            SetSshPrompting(TSshPrompting::None);
        }
    } restore;

    {
        TOskConnect session;
        PointAtSsh(session);
        session.SetActive(true);
        EXPECT_FALSE(session.Active());
        EXPECT_TRUE(session.OpenError().contains("Host key verification failed.")) << session.OpenError().toStdString();
        ASSERT_EQ(prompts.size(), 1);
        EXPECT_TRUE(prompts[0].contains("SHA256:")) << prompts[0].toStdString();
        EXPECT_TRUE(prompts[0].contains("(yes/no")) << prompts[0].toStdString();
        EXPECT_EQ(QFileInfo(knownHosts).size(), 0);
    }
    reply = "yes";
    {
        TOskConnect session;
        PointAtSsh(session);
        session.SetActive(true);
        ASSERT_TRUE(session.Active()) << session.OpenError().toStdString();
        EXPECT_EQ(session.Evaluate("1+1"), "2");
        EXPECT_EQ(prompts.size(), 2);
    }
    QFile stored(knownHosts);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains(QString("[127.0.0.1]:%1").arg(s_port).toUtf8()));
    EXPECT_TRUE(NoSshLeft());
}

// The server's routines from a read-only folder the site filled (as root,
// with install-routines): the user's job uses them and writes nothing there.
TEST_F(SshTest, ReadOnlySystemRoutineFolder)
{
    const QString folder = s_dir->filePath("system-routines");
    QStringList install{"install-routines", "--gtm-env", s_dir->filePath("gtm.env"), "--routines", folder};
    if (!GtmServer::statLibraryPath().isEmpty())
        install << "--stat-library" << GtmServer::statLibraryPath();
    const Shell installed = RunCommand(GtmServer::serverDir() + "/oskserver", install, 120000);
    ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QStringList before = QDir(folder).entryList(QDir::Files);

    TOskConnect session;
    QString remote = GtmServer::serverDir() + "/oskserver connection --gtm-env " + s_dir->filePath("gtm.env")
                     + " --routines " + folder;
    if (!GtmServer::statLibraryPath().isEmpty())
        remote += " --stat-library " + GtmServer::statLibraryPath();
    PointAtSsh(session, remote);
    session.SetActive(true);
    ASSERT_TRUE(session.Active()) << session.OpenError().toStdString();
    EXPECT_EQ(session.Evaluate("$text(+0^%osksrv)"), "%osksrv");
    EXPECT_TRUE(session.Evaluate("$zroutines").startsWith(folder.toUtf8())) << session.Evaluate("$zroutines").constData();
    EXPECT_FALSE(ReadRoutineSource(session, "HELLO", "").Lines.isEmpty());
    session.SetActive(false);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
}
