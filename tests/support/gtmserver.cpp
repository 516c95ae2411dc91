/*
 * Runs a private GT.M server for tests, with every shell step done through runBash, which passes
 * values as positional arguments and never pastes them into the script text. For each mode (M or
 * UTF-8), server/demo-setup builds one demo environment per process. Each GtmServer copies that
 * environment with cp -a into its own temporary directory and starts server/oskserver there on a
 * free loopback port. Detached bash watchdogs poll the test process and, once it is gone, stop the
 * server and delete the directories, which covers exits where destructors and atexit never run.
 * The constructor starts the server; stop ends it and restart starts it again over the same copy,
 * while GtmServerTest shares one instance across a suite.
 */
#include "support/gtmserver.h"

#include "session/oskconnect.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace {

// Runs bash with a script and positional arguments ($1...); no argument is
// ever spliced into the script text.
GtmServer::Result runBash(const QString &script, const QStringList &args, const QString &workDir = {},
                          int timeoutMs = 120000)
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    // The word "bash" after the script becomes $0, so the first element of args is $1. With an
    // empty workDir the child keeps the caller's working directory.
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script, QStringLiteral("bash")} + args);
    GtmServer::Result r;
    if (!p.waitForStarted(10000)) {
        r.error = "bash did not start";
        return r;
    }
    // Closing stdin gives any command that reads it an immediate end of file, instead of a wait
    // that lasts until the timeout.
    p.closeWriteChannel();
    // On timeout the child is killed and given two seconds to be reaped. The Result then has
    // exitCode -1 and no output, only the error text.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        r.error = "timed out";
        return r;
    }
    r.output = p.readAllStandardOutput();
    r.error = p.readAllStandardError();
    // A crashed bash reports -1 here, the same value as a failed start or a timeout, so callers
    // can only tell success by exit code 0.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// A process that outlives the test binary only until it notices the binary is
// gone: then it stops the server of `env` (when given) and removes `dir`.
qint64 startWatchdog(const QString &env, const QString &dir)
{
    // $1 is this test process's pid, and kill -0 only probes it, so the loop ends once that
    // process is gone. The server is stopped only when an environment path was given and still
    // exists. $4 is then removed whatever happened.
    static const QString script = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 0.5; done\n"
        "[ -n \"$3\" ] && [ -d \"$3\" ] && \"$2/oskserver\" stop --env \"$3\" >/dev/null 2>&1\n"
        "rm -rf -- \"$4\"\n");
    QProcess p;
    p.setProgram(QStringLiteral("bash"));
    p.setArguments({QStringLiteral("-c"), script, QStringLiteral("bash"), QString::number(getpid()),
                    GtmServer::serverDir(), env, dir});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // startDetached lets the watchdog outlive this process. All three standard streams go to the
    // null device, so none is tied to the test binary's pipes.
    p.startDetached(&pid);
    return pid;
}

QString makeTempDir(const char *prefix)
{
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory with owner-only
    // access, so tmpl ends up holding the real path, such as <tmp>/oskel-env-a1B2c3.
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/" + prefix + "XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary directory under " + QDir::tempPath().toStdString());
    return QString::fromLocal8Bit(tmpl);
}

// The demo environment, built once per binary and copied by every server.
struct Template {
    QString dir;   // temporary directory
    // Non-empty when building the environment failed. It is kept so that every later construction
    // in that mode throws the same message instead of running demo-setup again.
    QString error;
    // Pid of the watchdog that removes dir if the process dies; nothing stops it, and it ends by
    // itself after the process is gone.
    qint64 watchdog = 0;
};

Template &templateFor(bool utf8)
{
    // One slot and one once-flag per mode, with index 1 for UTF-8. The M and UTF-8 environments
    // are therefore built independently, each at most once, even when threads race.
    static Template t[2];
    static std::once_flag once[2];
    Template &tp = t[utf8 ? 1 : 0];
    std::call_once(once[utf8 ? 1 : 0], [&tp, utf8] {
        try {
            tp.dir = makeTempDir("oskel-demo-");
        } catch (const std::exception &e) {
            tp.error = QString::fromStdString(e.what());
            return;
        }
        // The watchdog starts before demo-setup, so a crash during the long setup still removes
        // the directory. It gets no environment path because no server runs from the template
        // itself.
        tp.watchdog = startWatchdog(QString(), tp.dir);
        QStringList args{tp.dir + QStringLiteral("/env")};
        if (utf8)
            args << QStringLiteral("--utf8");
        // demo-setup gets up to five minutes. "${@:2}" forwards every argument after the server
        // directory: here the env path and the optional --utf8.
        const GtmServer::Result r = runBash(QStringLiteral("exec \"$1/demo-setup\" \"${@:2}\""), QStringList{GtmServer::serverDir()} + args,
                    {}, 300000);
        if (r.exitCode != 0)
            tp.error = QStringLiteral("demo-setup failed: ") + QString::fromLocal8Bit(r.output + r.error);
        // A normal exit removes both template directories; the watchdogs handle abnormal exits.
        std::atexit([] {
            for (Template &x : t) {
                if (!x.dir.isEmpty())
                    QDir(x.dir).removeRecursively();
            }
        });
    });
    return tp;
}

// Parent pid and command name of a process, from /proc/PID/stat.
bool procStat(qint64 pid, qint64 &ppid, QByteArray &comm)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = f.readAll();
    // The command name sits in parentheses and may itself contain spaces or ')', so the last ')'
    // marks where it ends.
    const int open = s.indexOf('('), close = s.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    comm = s.mid(open + 1, close - open - 1);
    // After ") " the fields are the state and then the ppid. For "123 (mumps) S 45 ..." rest is
    // {"S", "45", ...}, so ppid becomes 45.
    const QList<QByteArray> rest = s.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return false;
    ppid = rest[1].toLongLong();
    return true;
}

}  // namespace

int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel to choose a free port, and getsockname then reports which one it
    // chose.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    // The socket is closed before returning, which frees the port again. A result of 0 means
    // socket, bind or getsockname failed.
    return port;
}

void startUtf8Server(std::unique_ptr<GtmServer> &server, TOskConnect *session)
{
    GtmServer::Options options;
    options.utf8 = true;
    try {
        server = std::make_unique<GtmServer>(options);
    } catch (const std::exception &e) {
        // FAIL() returns from this function at once and leaves server empty; the caller's
        // ASSERT_NO_FATAL_FAILURE then ends the test.
        FAIL() << "UTF-8 server did not start: " << e.what();
    }
    if (!session)
        return;
    server->connect(*session);
    ASSERT_TRUE(session->Active());
    // $zchset is the character set of the GT.M job serving the session, so this checks the server
    // side and not just the option that was set.
    ASSERT_EQ(session->Evaluate("$zchset"), "UTF-8");
}

GtmServer::GtmServer() : GtmServer(Options{}) {}

GtmServer::GtmServer(Options options) : m_options(options)
{
    Template &t = templateFor(options.utf8);
    // A failed template is reported again on every construction in that mode; the build is not
    // retried.
    if (!t.error.isEmpty())
        throw std::runtime_error(t.error.toStdString());
    m_tmp = makeTempDir("oskel-env-");
    m_env = m_tmp + QStringLiteral("/env");
    // The watchdog is armed before the copy, so a crash while copying still removes m_tmp and
    // stops any server running from m_env.
    m_watchdog = startWatchdog(m_env, m_tmp);
    // cp -a keeps the template's modes and times. m_env does not exist yet, so the template's env
    // directory is copied as m_env rather than into it.
    Result r = runBash(QStringLiteral("cp -a -- \"$1\" \"$2\""), {t.dir + QStringLiteral("/env"), m_env});
    if (r.exitCode != 0) {
        QDir(m_tmp).removeRecursively();
        throw std::runtime_error("copying the demo environment failed: " + r.error.toStdString());
    }
    // start throws on failure. The destructor does not run in that case, so m_tmp is left for the
    // watchdog to remove when the process ends.
    start();
}

GtmServer::~GtmServer()
{
    // stop runs first because the server works inside m_tmp. The watchdog is then ended with
    // SIGTERM, since nothing is left for it to clean up.
    stop();
    if (!m_tmp.isEmpty())
        QDir(m_tmp).removeRecursively();
    if (m_watchdog > 0)
        ::kill(pid_t(m_watchdog), SIGTERM);
}

QString GtmServer::serverDir()
{
    const QByteArray fromEnv = qgetenv("OSK_SOURCE_DIR");
    // A non-empty OSK_SOURCE_DIR in the environment overrides the path compiled into the build.
    const QString src = fromEnv.isEmpty() ? QStringLiteral(OSK_SOURCE_DIR) : QString::fromLocal8Bit(fromEnv);
    return src + QStringLiteral("/server");
}

QString GtmServer::statLibraryPath()
{
#ifdef OSK_STAT_LIBRARY
    return QStringLiteral(OSK_STAT_LIBRARY);
#else
    return QString();
#endif
}

QStringList GtmServer::routineDirs() const
{
    return {m_env + QStringLiteral("/r1/"), m_env + QStringLiteral("/r2/")};
}

void GtmServer::start()
{
    // A port found free can be taken by another process before the server
    // binds it: try a few.
    QString last;
    // Five attempts in all, and an attempt that found no free port counts as one of them.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = freeLoopbackPort();
        if (port == 0)
            continue;
        // ${N:+...} expands to the flag and its value only when that argument is non-empty. An
        // empty QString therefore leaves the launcher's default for that option.
        Result r = runBash(QStringLiteral("exec \"$1/oskserver\" start --env \"$2\" --port \"$3\" ${4:+--relay-buffer \"$4\"}"
                                          " ${5:+--stat-library \"$5\"} ${6:+--max-clients \"$6\"}"),
                           {serverDir(), m_env, QString::number(port),
                            m_options.relayBuffer > 0 ? QString::number(m_options.relayBuffer) : QString(),
                            m_options.statLibrary ? statLibraryPath() : QString(),
                            m_options.maxClients > 0 ? QString::number(m_options.maxClients) : QString()});
        if (r.exitCode == 0) {
            m_port = port;
            m_running = true;
            return;
        }
        last = QString::fromLocal8Bit(r.output + r.error);
        // Only a port-in-use failure is worth trying another port. Any other message ends the loop
        // and is thrown as it stands; if no attempt found a port, the message is empty.
        if (!last.contains(QStringLiteral("in use")))
            break;
    }
    throw std::runtime_error("the GT.M server did not start: " + last.toStdString());
}

void GtmServer::stop()
{
    // A second call, or a call after a failed start, does nothing.
    if (!m_running)
        return;
    // The result of oskserver stop is ignored: m_running turns false even when the stop failed.
    runBash(QStringLiteral("exec \"$1/oskserver\" stop --env \"$2\""), {serverDir(), m_env});
    m_running = false;
}

void GtmServer::restart()
{
    stop();
    // start chooses a new free port, so port() may change and sessions must be pointed at the
    // server again with connect.
    start();
}

void GtmServer::connect(TOskConnect &session) const
{
    session.SetServerAddress("127.0.0.1");
    // The port is the one chosen by the last successful start.
    session.SetServerPort(m_port);
    session.SetActive(true);
}

GtmServer::Result GtmServer::runShell(const QString &command) const
{
    // The command is passed as $3 and eval'd after gtmenv.sh and osk_export_env set up m_env with
    // the server's routines directory. It can therefore use shell syntax while travelling as a
    // single argument.
    return runBash(QStringLiteral(". \"$1/gtmenv.sh\" && osk_export_env \"$2\" \"$1/routines\" && cd \"$2\" && eval \"$3\""),
                   {serverDir(), m_env, command});
}

GtmServer::Result GtmServer::runM(const QString &mcode) const
{
    // mumps -run %XCMD runs $3 as M code in a fresh job, and exec makes the job's exit code bash's
    // exit code.
    return runBash(QStringLiteral(". \"$1/gtmenv.sh\" && osk_export_env \"$2\" \"$1/routines\" && cd \"$2\" "
                                  "&& exec mumps -run %XCMD \"$3\""),
                   {serverDir(), m_env, mcode});
}

QList<qint64> GtmServer::connectionJobs() const
{
    QList<qint64> jobs;
    QFile pf(m_env + QStringLiteral("/server.pid"));
    if (!pf.open(QIODevice::ReadOnly))
        return jobs;
    // The pid file holds the listener's pid. When the file is missing, the result is an empty
    // list.
    const qint64 root = pf.readAll().trimmed().toLongLong();
    // Every process under the listener: relays (socat) and their M jobs.
    QList<qint64> frontier{root};
    // /proc is read once into a table of pid, ppid and name. Only numeric entries that procStat
    // can parse enter it, so processes started after this moment are not seen.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    QList<std::tuple<qint64, qint64, QByteArray>> procs;
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        qint64 ppid = 0;
        QByteArray comm;
        if (ok && procStat(pid, ppid, comm))
            procs.append({pid, ppid, comm});
    }
    // Breadth-first walk from the listener: every process whose parent is the current pid is
    // queued, so grandchildren such as M jobs under a relay are found too. Only processes named
    // mumps are reported.
    while (!frontier.isEmpty()) {
        const qint64 parent = frontier.takeFirst();
        for (const auto &[pid, ppid, comm] : procs) {
            if (ppid != parent)
                continue;
            frontier.append(pid);
            if (comm == "mumps")
                jobs.append(pid);
        }
    }
    return jobs;
}

std::unique_ptr<GtmServer> GtmServerTest::s_server;
QString GtmServerTest::s_error;

void GtmServerTest::SetUpTestSuite()
{
    // The error is stored rather than thrown, so the suite still runs and each test fails in SetUp
    // with the launcher's message.
    s_error.clear();
    try {
        s_server = std::make_unique<GtmServer>();
    } catch (const std::exception &e) {
        s_error = QString::fromStdString(e.what());
    }
}

void GtmServerTest::TearDownTestSuite()
{
    // Destroying the server stops it and removes its copy.
    s_server.reset();
}

void GtmServerTest::SetUp()
{
    // server() dereferences s_server without a check, so tests rely on this assertion having
    // passed.
    ASSERT_TRUE(s_server) << s_error.toStdString();
}

GtmServer &GtmServerTest::server()
{
    return *s_server;
}
