// The launcher (server/oskserver) and the demo environment (server/demo-setup)
// as a user runs them, a site's own GT.M environment served without the demo,
// and the systemd units' per-connection command under socket activation.

#include "integration/rawclient.h"
#include "support/gtmserver.h"

#include "session/oskconnect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace {

GtmServer::Result run(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script, QStringLiteral("bash")} + args);
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

GtmServer::Result oskserver(const QStringList &args)
{
    return run(QStringLiteral("d=$1; shift; exec \"$d/oskserver\" \"$@\""), QStringList{GtmServer::serverDir()} + args);
}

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
    const int close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// The parent of a process and the process's own name, from /proc.
std::pair<qint64, QByteArray> parentOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {0, {}};
    const QByteArray stat = f.readAll();
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return {0, {}};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return {fields.size() > 1 ? fields[1].toLongLong() : 0, stat.mid(open + 1, close - open - 1)};
}

const QByteArray kNul(1, '\0');

// A server of its own over a copy of the suite's environment, started with
// extra launcher arguments and stopped when the test ends.
struct OwnServer {
    QTemporaryDir dir;
    QString env = dir.path() + QStringLiteral("/env");
    int port = freeLoopbackPort();
    GtmServer::Result started;

    OwnServer(const GtmServer &from, const QStringList &args)
    {
        const GtmServer::Result copy = run(QStringLiteral("mkdir \"$2\" && cp -a \"$1\"/. \"$2\"/ && rm -f \"$2/server.pid\""),
                                           {from.envDir(), env});
        EXPECT_EQ(copy.exitCode, 0) << copy.error.toStdString();
        started = oskserver(QStringList{QStringLiteral("start"), QStringLiteral("--env"), env, QStringLiteral("--port"),
                                        QString::number(port)} + args);
    }
    ~OwnServer() { oskserver({QStringLiteral("stop"), QStringLiteral("--env"), env}); }
};

// True when this machine can bind a socket to the IPv6 loopback address.
bool haveIpv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

class Launcher : public GtmServerTest {};

// Each loopback spelling is served without --allow-remote, on the address
// family it names; a start as root warns that clients run M code as root.
TEST_F(Launcher, LoopbackAddressesNeedNoFlag)
{
    struct Case {
        const char *address;  // as given to --address
        const char *connectTo;
        bool ipv6;
    };
    const Case cases[] = {{"localhost", "127.0.0.1", false}, {"127.0.0.1", "127.0.0.1", false},
                          {"::1", "::1", true}, {"[::1]", "::1", true}};
    const bool ipv6 = haveIpv6Loopback();
    if (!ipv6)
        std::cout << "no IPv6 loopback on this machine: the ::1 cases are skipped\n";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.address);
        if (k.ipv6 && !ipv6)
            continue;
        OwnServer own(server(), {QStringLiteral("--address"), QLatin1String(k.address)});
        ASSERT_EQ(own.started.exitCode, 0) << own.started.error.toStdString();
        EXPECT_FALSE(own.started.error.contains("loopback")) << own.started.error.toStdString();
        EXPECT_EQ(own.started.error.contains("running as root: every client runs M code as root"), ::geteuid() == 0)
            << own.started.error.toStdString();
        RawClient c(own.port, k.connectTo);
        ASSERT_TRUE(c.ok());
        EXPECT_TRUE(c.readUntil(kNul).startsWith("<OK>:"));
        c.send(QByteArray("r\0" "3\0" "1+1", 7));
        EXPECT_EQ(c.readUntil(QByteArray("<OK>\0", 5)), QByteArray("<GO ON>:1\0" "2<OK>\0", 16));
    }
    // Addresses other machines reach still need the flag.
    for (const char *address : {"::", "0.0.0.0", "192.0.2.1", "fe80::1"}) {
        const GtmServer::Result r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), server().envDir(),
                                               QStringLiteral("--address"), QLatin1String(address)});
        EXPECT_EQ(r.exitCode, 2) << address;
        EXPECT_TRUE(r.error.contains("--allow-remote")) << address << r.error.toStdString();
    }
}

// Past --max-clients, a connection waits (no greeting) until a job ends.
TEST_F(Launcher, MaxClientsCapsSimultaneousConnections)
{
    OwnServer own(server(), {QStringLiteral("--max-clients"), QStringLiteral("2")});
    ASSERT_EQ(own.started.exitCode, 0) << own.started.error.toStdString();
    EXPECT_TRUE(own.started.output.contains("at most 2 clients")) << own.started.output.toStdString();
    RawClient a(own.port), b(own.port), c(own.port);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_TRUE(a.readUntil(kNul).startsWith("<OK>:"));
    EXPECT_TRUE(b.readUntil(kNul).startsWith("<OK>:"));
    EXPECT_EQ(c.readUntil(kNul, 1500), QByteArray());
    a.close();
    EXPECT_TRUE(c.readUntil(kNul).startsWith("<OK>:"));

    for (const char *bad : {"0", "x", "-1"}) {
        const GtmServer::Result r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), own.env,
                                               QStringLiteral("--max-clients"), QLatin1String(bad)});
        EXPECT_EQ(r.exitCode, 2) << bad;
    }
}

// 400 connects sent within a few milliseconds: the listen queue holds the
// burst (past it the system would answer with SYN cookies, and a client that
// waits for the greeting before it sends would never be served), and every
// client is greeted by its own job once it gets a turn (each closes after its
// greeting, freeing its slot under the client cap).
TEST_F(Launcher, BurstOfConnectsAllGreeted)
{
    constexpr int kClients = 400;
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(server().port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fds.push_back(fd);
    }
    QSet<QByteArray> jobs;
    QElapsedTimer t;
    t.start();
    while (jobs.size() < kClients && t.elapsed() < 90000) {
        std::vector<pollfd> open;
        for (int fd : fds) {
            if (fd >= 0)
                open.push_back({fd, POLLIN, 0});
        }
        if (::poll(open.data(), open.size(), 200) <= 0)
            continue;
        for (const pollfd &p : open) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[64];
            const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
            const QByteArray greeting(buf, int(std::max<ssize_t>(n, 0)));
            EXPECT_TRUE(greeting.startsWith("<OK>:") && greeting.endsWith(kNul)) << greeting.toStdString();
            jobs.insert(greeting);
            ::close(p.fd);
            *std::find(fds.begin(), fds.end(), p.fd) = -1;
        }
    }
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_EQ(jobs.size(), kClients) << "greeted within " << t.elapsed() << " ms";
}

namespace {

// A GT.M site that knows nothing of the demo: its own global directory and
// database (absolute paths), a routine directory with SITE.m, and the shell
// file its users source. The file also prints a line, which must never
// reach a client.
struct Site {
    QTemporaryDir dir;
    QString root = dir.path();
    QString envFile = root + QStringLiteral("/site.env");
    QString routines = root + QStringLiteral("/oskel");  // where the server's routines go
    QString error;

    Site()
    {
        const GtmServer::Result r = run(QStringLiteral(
            ". \"$1/gtmenv.sh\" && osk_find_gtm || exit 1\n"
            "cd \"$2\" && mkdir r o\n"
            "printf 'SITE ; a routine of the site\\n q\\nANSWER() q 42\\n' > r/SITE.m\n"
            "{ printf 'gtm_dist=%s\\nexport gtm_dist\\n' \"$gtm_dist\"\n"
            "  printf 'export gtmgbldir=%s/g.gld\\n' \"$2\"\n"
            "  printf 'export gtmroutines=\"%s/o(%s/r) $gtm_dist/libgtmutil.so $gtm_dist\"\\n' \"$2\" \"$2\"\n"
            "  printf 'echo site environment loaded\\n'; } > site.env\n"
            ". ./site.env >/dev/null\n"
            "printf 'change -segment DEFAULT -file_name=%s/g.dat\\nexit\\n' \"$2\" | \"$gtm_dist/mumps\" -run GDE >gde.log 2>&1\n"
            "\"$gtm_dist/mupip\" create >>gde.log 2>&1 || { cat gde.log >&2; exit 1; }\n"),
            {GtmServer::serverDir(), root});
        if (r.exitCode != 0)
            error = QString::fromLocal8Bit(r.output + r.error);
    }
    // M code run in the site's own environment, as its users run it.
    GtmServer::Result m(const QString &code) const
    {
        return run(QStringLiteral(". \"$1\" >/dev/null && \"$gtm_dist/mumps\" -run %XCMD \"$2\""), {envFile, code});
    }
    QStringList args() const { return {QStringLiteral("--gtm-env"), envFile, QStringLiteral("--routines"), routines}; }
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(SiteEnvironment, ServesAnExistingGtmEnvironment)
{
    Site site;
    ASSERT_TRUE(site.error.isEmpty()) << site.error.toStdString();
    const int port = freeLoopbackPort();
    GtmServer::Result r = oskserver(QStringList{QStringLiteral("start"), QStringLiteral("--port"), QString::number(port)} + site.args());
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    struct Stop {
        QStringList args;
        ~Stop() { oskserver(QStringList{QStringLiteral("stop")} + args); }
    } stop{site.args()};

    TOskConnect session;
    session.SetServerAddress("127.0.0.1");
    session.SetServerPort(port);
    session.SetActive(true);
    ASSERT_TRUE(session.Active());
    EXPECT_EQ(session.Evaluate("$$ANSWER^SITE"), "42");
    // The server's routines come first on the job's path; the site's follow.
    EXPECT_EQ(session.Evaluate("$zro"), (site.routines + QStringLiteral(" ") + site.root + QStringLiteral("/o(") + site.root
                                         + QStringLiteral("/r) ")).toLocal8Bit()
                                            + session.Evaluate("$p($zro,\" \",3,9)"));
    EXPECT_EQ(session.Evaluate("$$pat^%srv(\"SITE\")"), "1\"SITE\"");
    session.Execute("s ^SITEG(1)=\"from the tools\"");
    EXPECT_EQ(site.m(QStringLiteral("w ^SITEG(1)")).output.trimmed(), "from the tools");

    // Every routine file of the server, installed whole and compiled; the
    // site's own directories gain nothing.
    const QDir ours(GtmServer::serverDir() + QStringLiteral("/routines"));
    for (const QString &name : ours.entryList({QStringLiteral("*.m")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(readFile(site.routines + QLatin1Char('/') + name), readFile(ours.filePath(name)));
        EXPECT_TRUE(QFile::exists(site.routines + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral(".o")));
    }
    EXPECT_EQ(QDir(site.root + QStringLiteral("/r")).entryList(QDir::Files), QStringList{QStringLiteral("SITE.m")});
    EXPECT_EQ(QDir(site.root + QStringLiteral("/o")).entryList(QDir::Files), QStringList{QStringLiteral("SITE.o")});

    r = oskserver(QStringList{QStringLiteral("status")} + site.args());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output.contains(site.routines.toLocal8Bit())) << r.output.toStdString();
}

TEST(SiteEnvironment, RefusesIncompleteOrUnsafeSettings)
{
    QTemporaryDir dir;
    const QString noDist = dir.path() + QStringLiteral("/nodist.env");
    QFile f(noDist);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("unset gtm_dist\nexport gtmgbldir=/nowhere/g.gld\n");
    f.close();
    const QString routines = dir.path() + QStringLiteral("/r");
    struct Case {
        QStringList args;
        int exitCode;
        const char *message;
    };
    const QList<Case> cases{
        {{QStringLiteral("--gtm-env"), noDist}, 2, "go together"},
        {{QStringLiteral("--routines"), routines}, 2, "go together"},
        {{QStringLiteral("--env"), dir.path(), QStringLiteral("--gtm-env"), noDist, QStringLiteral("--routines"), routines},
         2, "cannot be combined"},
        {{QStringLiteral("--gtm-env"), dir.path() + QStringLiteral("/missing.env"), QStringLiteral("--routines"), routines},
         1, "cannot read"},
        {{QStringLiteral("--gtm-env"), noDist, QStringLiteral("--routines"), dir.path() + QStringLiteral("/a$HOME")}, 1,
         "may not hold"},
        {{QStringLiteral("--gtm-env"), noDist, QStringLiteral("--routines"), dir.path() + QStringLiteral("/a b")}, 1,
         "may not hold"},
        {{QStringLiteral("--gtm-env"), noDist, QStringLiteral("--routines"), routines}, 1, "does not set gtm_dist"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        const GtmServer::Result r = oskserver(QStringList{QStringLiteral("start"), QStringLiteral("--port"),
                                                          QString::number(freeLoopbackPort())} + k.args);
        EXPECT_EQ(r.exitCode, k.exitCode) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(k.message)) << r.error.toStdString();
    }
    // No folder was made for a refused name.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/a$HOME")));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/a b")));
}

namespace {

// The value of KEY= in a unit file ("" when absent).
QString unitValue(const QString &unitFile, const QString &key)
{
    const QByteArray text = readFile(unitFile);
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(key.toLatin1() + '='))
            return QString::fromLocal8Bit(line.mid(key.size() + 1)).trimmed();
    }
    return {};
}

// Ends a listener the test started, however the test ends.
struct EndProcess {
    QProcess &p;
    ~EndProcess()
    {
        p.terminate();
        if (!p.waitForFinished(5000))
            p.kill();
        p.waitForFinished(2000);
    }
};

// A client of a listener that is still starting: tries for about 2.5 s.
std::unique_ptr<RawClient> connectWhenListening(int port)
{
    std::unique_ptr<RawClient> c;
    for (int i = 0; i < 50 && !(c && c->ok()); ++i) {
        QThread::msleep(50);
        c = std::make_unique<RawClient>(port);
    }
    return c;
}

// Waits up to 5 s for a process to end; true when it has.
bool ended(qint64 pid)
{
    QElapsedTimer t;
    t.start();
    while (alive(pid) && t.elapsed() < 5000)
        QThread::msleep(50);
    return !alive(pid);
}

// A unit's command line as systemd runs it: ${NAME} replaced from `vars`,
// split at blanks (the units quote nothing).
QStringList unitCommand(const QString &unitFile, const QMap<QString, QString> &vars)
{
    QString line = unitValue(unitFile, QStringLiteral("ExecStart"));
    for (auto it = vars.begin(); it != vars.end(); ++it)
        line.replace(QStringLiteral("${") + it.key() + QLatin1Char('}'), it.value());
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

// The per-connection command of the systemd units, started by
// systemd-socket-activate --accept for each connection as systemd would,
// serves a site's environment; the routines unit's command prepares it.
TEST(SocketActivation, UnitsServeEachConnection)
{
    const QString activate = QStandardPaths::findExecutable(QStringLiteral("systemd-socket-activate"));
    if (activate.isEmpty())
        GTEST_SKIP() << "systemd-socket-activate is not installed (package systemd): socket activation not tested";
    const QString units = GtmServer::serverDir() + QStringLiteral("/../packaging/systemd/");
    EXPECT_EQ(unitValue(units + QStringLiteral("oskel.socket"), QStringLiteral("Accept")), "yes");
    EXPECT_TRUE(unitValue(units + QStringLiteral("oskel.socket"), QStringLiteral("ListenStream")).startsWith("127.0.0.1:"));
    const QString service = units + QStringLiteral("oskel@.service");
    EXPECT_EQ(unitValue(service, QStringLiteral("StandardInput")), "socket");
    EXPECT_EQ(unitValue(service, QStringLiteral("StandardOutput")), "socket");
    EXPECT_FALSE(unitValue(service, QStringLiteral("User")).isEmpty());
    EXPECT_NE(unitValue(service, QStringLiteral("User")), "root");

    Site site;
    ASSERT_TRUE(site.error.isEmpty()) << site.error.toStdString();
    const QMap<QString, QString> vars{{QStringLiteral("OSKEL_GTM_ENV"), site.envFile},
                                      {QStringLiteral("OSKEL_ROUTINES"), site.routines}};
    // The example settings name exactly the variables the units use.
    const QByteArray conf = readFile(units + QStringLiteral("oskserver.conf"));
    for (const QString &name : vars.keys())
        EXPECT_TRUE(conf.contains('\n' + name.toLatin1() + '=')) << name.toStdString();

    // systemd finds "oskserver" on its search path: here a folder with a
    // link to the launcher, as the package puts one in /usr/bin.
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(GtmServer::serverDir() + QStringLiteral("/oskserver"), bin.path() + QStringLiteral("/oskserver")));
    const QString path = bin.path() + QStringLiteral(":/usr/bin:/bin");
    const QStringList install = unitCommand(units + QStringLiteral("oskel-routines.service"), vars);
    ASSERT_FALSE(install.isEmpty());
    const GtmServer::Result prepared = run(QStringLiteral("PATH=\"$1\" exec \"${@:2}\""), QStringList{path} + install);
    ASSERT_EQ(prepared.exitCode, 0) << prepared.error.toStdString();

    const int port = freeLoopbackPort();
    QProcess activator;
    QStringList args{QStringLiteral("--listen=127.0.0.1:%1").arg(port), QStringLiteral("--accept"), QStringLiteral("--inetd"),
                     QStringLiteral("--setenv=PATH=") + path};
    activator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // systemd looks a bare program name up on its search path; here that is
    // the link's folder.
    QStringList command = unitCommand(service, vars);
    ASSERT_FALSE(command.isEmpty());
    if (!command[0].contains(QLatin1Char('/')))
        command[0] = QStandardPaths::findExecutable(command[0], {bin.path()});
    activator.start(activate, args + command);
    ASSERT_TRUE(activator.waitForStarted());
    const EndProcess end{activator};

    QList<qint64> jobs;
    {
        const std::unique_ptr<RawClient> a = connectWhenListening(port);
        ASSERT_TRUE(a->ok());
        const auto b = std::make_unique<RawClient>(port);
        ASSERT_TRUE(b->ok());
        for (RawClient *c : {a.get(), b.get()}) {
            // The greeting comes first: nothing the site's file printed.
            const QByteArray greeting = c->readUntil(kNul);
            ASSERT_TRUE(greeting.startsWith("<OK>:")) << greeting.toStdString();
            jobs.append(greeting.mid(5, greeting.size() - 6).toLongLong());
            const QByteArray expr = "$$ANSWER^SITE_\"/\"_$p($zro,\" \")";
            c->send("r" + kNul + QByteArray::number(expr.size()) + kNul + expr);
            const QByteArray want = "42/" + site.routines.toLocal8Bit();
            EXPECT_EQ(c->readUntil(QByteArray("<OK>\0", 5)),
                      "<GO ON>:" + QByteArray::number(want.size()) + kNul + want + QByteArray("<OK>\0", 5));
        }
        EXPECT_NE(jobs[0], jobs[1]);
    }
    // Each job ends with its connection.
    for (qint64 job : jobs) {
        EXPECT_TRUE(ended(job)) << job;
        if (alive(job))
            ::kill(pid_t(job), SIGTERM);
    }
}

TEST_F(Launcher, StatusAndRefusals)
{
    const QString env = server().envDir();
    const QString port = QString::number(server().port());

    GtmServer::Result r = oskserver({QStringLiteral("status"), QStringLiteral("--env"), env});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output.startsWith("running (pid ")) << r.output.toStdString();

    r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), env, QStringLiteral("--port"), port});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("already running")) << r.error.toStdString();

    // Another environment on the same port: the port is checked before start.
    QTemporaryDir other;
    ASSERT_EQ(run(QStringLiteral("cp -a \"$1\"/. \"$2\"/ && rm -f \"$2/server.pid\""), {env, other.path()}).exitCode, 0);
    r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), other.path(), QStringLiteral("--port"), port});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("port " + port.toLocal8Bit() + " is already in use")) << r.error.toStdString();
    EXPECT_FALSE(QFile::exists(other.path() + QStringLiteral("/server.pid")));

    // No authentication in the protocol: a non-loopback address needs the flag.
    r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), other.path(), QStringLiteral("--address"),
                   QStringLiteral("0.0.0.0"), QStringLiteral("--port"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.error.contains("--allow-remote")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("SSH tunnel")) << r.error.toStdString();

    for (const QStringList &bad : {QStringList{QStringLiteral("start"), QStringLiteral("--port"), QStringLiteral("x1")},
                                   QStringList{QStringLiteral("start"), QStringLiteral("--address"), QStringLiteral("a;b")},
                                   QStringList{QStringLiteral("restart")}}) {
        r = oskserver(bad + QStringList{QStringLiteral("--env"), other.path()});
        EXPECT_EQ(r.exitCode, 2) << bad.join(' ').toStdString();
    }
    r = oskserver({QStringLiteral("status"), QStringLiteral("--env"), other.path() + QStringLiteral("/missing")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("demo-setup")) << r.error.toStdString();
}

// A pid file left behind (a crash, a reboot) that now names another
// environment's listener: status, stop and start of this environment leave
// that listener alone, and start serves this environment.
TEST_F(Launcher, StalePidFileNamingAnotherListenerIsNotOurs)
{
    const QString otherPid = QString::fromLatin1(readFile(server().envDir() + QStringLiteral("/server.pid")).trimmed());
    ASSERT_FALSE(otherPid.isEmpty());
    QTemporaryDir dir;
    const QString env = dir.path() + QStringLiteral("/env");
    ASSERT_EQ(run(QStringLiteral("mkdir \"$2\" && cp -a \"$1\"/. \"$2\"/ && printf '%s\\n' \"$3\" > \"$2/server.pid\""),
                  {server().envDir(), env, otherPid}).exitCode, 0);

    GtmServer::Result r = oskserver({QStringLiteral("status"), QStringLiteral("--env"), env});
    EXPECT_EQ(r.exitCode, 3) << r.output.toStdString();
    EXPECT_TRUE(r.output.startsWith("not running")) << r.output.toStdString();

    r = oskserver({QStringLiteral("stop"), QStringLiteral("--env"), env});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_TRUE(alive(otherPid.toLongLong()));
    RawClient c(server().port());
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(c.readUntil(kNul).startsWith("<OK>:"));

    ASSERT_EQ(run(QStringLiteral("printf '%s\\n' \"$2\" > \"$1/server.pid\""), {env, otherPid}).exitCode, 0);
    const int port = freeLoopbackPort();
    r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), env, QStringLiteral("--port"), QString::number(port)});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    const QByteArray ownPid = readFile(env + QStringLiteral("/server.pid")).trimmed();
    EXPECT_NE(ownPid, otherPid.toLatin1());
    r = oskserver({QStringLiteral("status"), QStringLiteral("--env"), env});
    EXPECT_TRUE(r.output.startsWith("running (pid " + ownPid + ")")) << r.output.toStdString();
    r = oskserver({QStringLiteral("stop"), QStringLiteral("--env"), env});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_FALSE(alive(ownPid.toLongLong()));
    EXPECT_TRUE(alive(otherPid.toLongLong()));
}

// Temporary files of routine saves whose job was killed during the save:
// the next start removes those older than a minute, and only those (the
// exact name pattern, regular files, never through a link).
TEST_F(Launcher, StartRemovesStaleSaveTemporaries)
{
    QTemporaryDir dir;
    const QString env = dir.path() + QStringLiteral("/env");
    ASSERT_EQ(run(QStringLiteral("mkdir \"$2\" && cp -a \"$1\"/. \"$2\"/ && rm -f \"$2/server.pid\""),
                  {server().envDir(), env}).exitCode, 0);
    const GtmServer::Result made = run(QStringLiteral(
        "set -e; cd \"$1\"\n"
        "old() { printf 'x\\n' > \"$1\"; touch -d '-2 minutes' \"$1\"; }\n"
        "old r1/HELLO.m.0123456789abcdef.tmp; old r2/GLB.m.00000000000000ff.tmp\n"
        "printf 'x\\n' > r1/CALC.m.fedcba9876543210.tmp\n"                      // fresh: a save may be writing it
        "old r1/HELLO.m.0123456789ABCDEF.tmp; old r1/HELLO.m.0123456789abcde.tmp\n"  // not our pattern
        "old r1/notes.0123456789abcdef.tmp; old outside.txt\n"
        "ln -s ../outside.txt r1/LINK.m.0123456789abcdef.tmp; touch -h -d '-2 minutes' r1/LINK.m.0123456789abcdef.tmp\n"
        "mkdir r1/DIR.m.0123456789abcdef.tmp; touch -d '-2 minutes' r1/DIR.m.0123456789abcdef.tmp\n"),
        {env});
    ASSERT_EQ(made.exitCode, 0) << made.error.toStdString();
    const int port = freeLoopbackPort();
    const GtmServer::Result r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), env, QStringLiteral("--port"),
                                           QString::number(port)});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    oskserver({QStringLiteral("stop"), QStringLiteral("--env"), env});
    for (const char *gone : {"r1/HELLO.m.0123456789abcdef.tmp", "r2/GLB.m.00000000000000ff.tmp"})
        EXPECT_FALSE(QFileInfo::exists(env + QLatin1Char('/') + QLatin1String(gone))) << gone;
    for (const char *kept : {"r1/CALC.m.fedcba9876543210.tmp", "r1/HELLO.m.0123456789ABCDEF.tmp",
                             "r1/HELLO.m.0123456789abcde.tmp", "r1/notes.0123456789abcdef.tmp", "outside.txt",
                             "r1/DIR.m.0123456789abcdef.tmp", "r1/HELLO.m", "r2/GLB.m"})
        EXPECT_TRUE(QFileInfo::exists(env + QLatin1Char('/') + QLatin1String(kept))) << kept;
    EXPECT_TRUE(QFileInfo(env + QStringLiteral("/r1/LINK.m.0123456789abcdef.tmp")).isSymLink());
}

TEST_F(Launcher, StopEndsListenerAndConnectionJobs)
{
    GtmServer own;
    TOskConnect a, b;
    own.connect(a);
    own.connect(b);
    ASSERT_TRUE(a.Active() && b.Active());
    const QList<qint64> jobs = own.connectionJobs();
    ASSERT_EQ(jobs.size(), 2);
    QFile pf(own.envDir() + QStringLiteral("/server.pid"));
    ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
    const qint64 listener = pf.readAll().trimmed().toLongLong();
    // This server's listener does not stop the suite's server.
    const GtmServer::Result r = oskserver({QStringLiteral("stop"), QStringLiteral("--env"), own.envDir()});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_FALSE(alive(listener));
    for (qint64 j : jobs)
        EXPECT_FALSE(alive(j)) << j;
    EXPECT_FALSE(QFile::exists(own.envDir() + QStringLiteral("/server.pid")));
    EXPECT_EQ(oskserver({QStringLiteral("status"), QStringLiteral("--env"), own.envDir()}).exitCode, 3);
    TOskConnect c;
    server().connect(c);
    EXPECT_TRUE(c.Active());
}

// Each M job reads its connection itself (a child of the listener, no relay
// process in between); --relay-buffer puts a socat relay there instead. Both
// serve the same bytes, and either way a job ends when its client closes.
TEST_F(Launcher, RelayOrDirectConnection)
{
    struct Case {
        const char *name;
        QStringList args;
        bool relayed;
    };
    const Case cases[] = {{"direct", {}, false},
                          {"relay 65536", {QStringLiteral("--relay-buffer"), QStringLiteral("65536")}, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        OwnServer own(server(), k.args);
        ASSERT_EQ(own.started.exitCode, 0) << own.started.error.toStdString();
        const qint64 listener = readFile(own.env + QStringLiteral("/server.pid")).trimmed().toLongLong();
        RawClient c(own.port);
        ASSERT_TRUE(c.ok());
        EXPECT_TRUE(c.readUntil(kNul).startsWith("<OK>:"));
        // A 300,000-byte value crosses the connection whole.
        const QByteArray expr = "$l($tr($j(\"\",3E5),\" \",\"x\"))";
        c.send("r" + kNul + QByteArray::number(expr.size()) + kNul + expr);
        EXPECT_EQ(c.readUntil(QByteArray("<OK>\0", 5)), QByteArray("<GO ON>:6\0" "300000<OK>\0", 21));
        c.send("r" + kNul + "2" + kNul + "$j");
        const QByteArray reply = c.readUntil(QByteArray("<OK>\0", 5));
        const qsizetype digits = reply.indexOf('\0') + 1;
        ASSERT_TRUE(reply.startsWith("<GO ON>:") && digits > 0) << reply.toPercentEncoding().toStdString();
        const qint64 job = reply.mid(digits, reply.size() - digits - 5).toLongLong();
        const auto [parent, comm] = parentOf(job);
        EXPECT_EQ(comm, "mumps");
        if (k.relayed) {
            const auto [grandparent, parentComm] = parentOf(parent);
            EXPECT_EQ(parentComm, "socat");
            EXPECT_EQ(grandparent, listener);
        } else {
            EXPECT_EQ(parent, listener);
        }
        c.close();
        QElapsedTimer t;
        t.start();
        while (alive(job) && t.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_FALSE(alive(job)) << "the job outlived its client by " << t.elapsed() << " ms";
    }
    for (const char *bad : {"0", "x", "-1", "1234567890"}) {
        const GtmServer::Result r = oskserver({QStringLiteral("start"), QStringLiteral("--env"), server().envDir(),
                                               QStringLiteral("--relay-buffer"), QLatin1String(bad)});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.error.contains("--relay-buffer")) << bad << r.error.toStdString();
    }
}

TEST(DemoSetup, KeepsEditsUnlessReset)
{
    QTemporaryDir dir;
    const QString env = dir.path() + QStringLiteral("/demo");
    GtmServer::Result r = demoSetup({env});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    for (const char *f : {"/g.gld", "/g.dat", "/r1/HELLO.m", "/r1/_DEMO.m", "/r2/GLB.m", "/oskel.conf"})
        EXPECT_TRUE(QFile::exists(env + QLatin1String(f))) << f;

    const QString envVars = QStringLiteral(". \"$1/gtmenv.sh\" && osk_export_env \"$2\" && ");
    auto m = [&](const QString &code) {
        return run(envVars + QStringLiteral("mumps -run %XCMD \"$3\""), {GtmServer::serverDir(), env, code});
    };
    EXPECT_EQ(m(QStringLiteral("w $d(^X(\"a\")),\",\",$zl(^DEMO(\"long\")),\",\",$o(^SIB(\"items\",\"\"),-1)")).output.trimmed(),
              "10,1650,100");

    // Edits: a routine, a global.
    QFile hello(env + QStringLiteral("/r1/HELLO.m"));
    ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
    hello.write("HELLO ; edited\n q\n");
    hello.close();
    m(QStringLiteral("s ^X(1)=\"edited\""));

    r = demoSetup({env});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
    EXPECT_EQ(hello.readAll(), "HELLO ; edited\n q\n");
    hello.close();
    EXPECT_EQ(m(QStringLiteral("w ^X(1)")).output.trimmed(), "edited");

    r = demoSetup({env, QStringLiteral("--reset")});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
    EXPECT_TRUE(hello.readAll().startsWith("HELLO ; The smallest routine"));
    EXPECT_EQ(m(QStringLiteral("w ^X(1)")).output.trimmed(), "first");

    // Large records and keys: a 100,000-byte value and a 300-byte subscript.
    EXPECT_EQ(m(QStringLiteral("s ^BIG($j(\"\",300))=$j(\"\",100000) w $zl(^BIG($j(\"\",300)))")).output.trimmed(),
              "100000");
}

// xinetd starts the per-connection command with the connection as standard
// error too (socat's "stderr" option does the same): what the site's file and
// the launcher say goes to the log, and the client sees the greeting first.
TEST(SocketActivation, ConnectionOnStandardErrorKeepsMessagesOff)
{
    Site site;
    ASSERT_TRUE(site.error.isEmpty()) << site.error.toStdString();
    const GtmServer::Result prepared = oskserver(QStringList{QStringLiteral("install-routines")} + site.args());
    ASSERT_EQ(prepared.exitCode, 0) << prepared.error.toStdString();
    EXPECT_TRUE(prepared.error.contains("site environment loaded")) << prepared.error.toStdString();

    const int port = freeLoopbackPort();
    QProcess listener;
    listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listener.start(QStringLiteral("socat"),
                   {QStringLiteral("TCP4-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                    QStringLiteral("EXEC:%1/oskserver connection %2,stderr")
                        .arg(GtmServer::serverDir(), site.args().join(QLatin1Char(' ')))});
    ASSERT_TRUE(listener.waitForStarted());
    const EndProcess end{listener};

    std::unique_ptr<RawClient> c = connectWhenListening(port);
    ASSERT_TRUE(c->ok());
    const QByteArray greeting = c->readUntil(kNul);
    EXPECT_TRUE(greeting.startsWith("<OK>:")) << greeting.toStdString();
    const QByteArray expr = "$$ANSWER^SITE";
    c->send("r" + kNul + QByteArray::number(expr.size()) + kNul + expr);
    EXPECT_EQ(c->readUntil(QByteArray("<OK>\0", 5)), "<GO ON>:2" + kNul + "42<OK>" + kNul);
    const qint64 job = greeting.mid(5, greeting.size() - 6).toLongLong();
    c.reset();
    EXPECT_TRUE(ended(job)) << job;
    EXPECT_TRUE(readFile(site.routines + QStringLiteral("/server.log")).contains("site environment loaded"));
}

// --stat-library: a library that cannot be read is refused before anything
// starts. A path with a blank serves; one GT.M's call-out table cannot hold
// literally (a "$", which GT.M expands there) is said and left out, and the
// jobs take file times through stat instead.
TEST_F(Launcher, StatLibraryRefusedOrLeftOutWhenUnusable)
{
    if (GtmServer::statLibraryPath().isEmpty())
        GTEST_SKIP() << "the build made no call-out library";
    const OwnServer missing(server(), {QStringLiteral("--stat-library"), QStringLiteral("/nonexistent/liboskstat.so")});
    EXPECT_EQ(missing.started.exitCode, 1);
    EXPECT_TRUE(missing.started.error.contains("cannot read the call-out library")) << missing.started.error.toStdString();
    EXPECT_FALSE(QFile::exists(missing.env + QStringLiteral("/server.pid")));

    struct Case {
        const char *folder;
        bool used;
    } cases[] = {{"a b", true}, {"a$HOME", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        QTemporaryDir holder;
        const QString folder = holder.path() + QLatin1Char('/') + QString::fromLatin1(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(GtmServer::statLibraryPath(), folder + QStringLiteral("/liboskstat.so")));
        const OwnServer own(server(), {QStringLiteral("--stat-library"), folder + QStringLiteral("/liboskstat.so")});
        ASSERT_EQ(own.started.exitCode, 0) << own.started.error.toStdString();
        EXPECT_EQ(own.started.error.contains("may not hold $"), !c.used) << own.started.error.toStdString();
        TOskConnect session;
        session.SetServerAddress("127.0.0.1");
        session.SetServerPort(own.port);
        session.SetActive(true);
        ASSERT_TRUE(session.Active());
        const QByteArray path = (own.env + QStringLiteral("/oskel.conf")).toUtf8();
        EXPECT_FALSE(session.Evaluate("$$fs^%srv(\"" + path + "\",\"stat -L -c '%y' -- '" + path
                                      + "'; echo E\",\"E\",0)").isEmpty());
        EXPECT_EQ(session.Evaluate("oskxc"), c.used ? "1" : "0");
    }
}
