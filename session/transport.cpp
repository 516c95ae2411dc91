/*
 * Provides the byte streams a session talks over: an ssh child process, a Unix local socket or a
 * Qt TCP socket, each behind TTransport's device, wait and failure-code calls. For ssh,
 * StartSshTransport parses the target and builds the command line. When askpass prompting is
 * available, it opens a private local socket and points SSH_ASKPASS at this same program. ssh then
 * runs a second copy of the program, whose static object forwards the prompt before main and
 * prints the answer. The session answers such prompts through the registered handler whenever it
 * waits on the process.
 */
#include "session/transport.h"

#include "session/socketerror.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// Set through SetSshPrompting. None, or Askpass when askpass is unavailable, makes SshCommandLine
// add BatchMode=yes.
TSshPrompting g_prompting = TSshPrompting::None;

TSshAskHandler &AskHandler()
{
    // A function-local static created on first use; SetSshAskHandler replaces its contents.
    static TSshAskHandler handler;
    return handler;
}

bool AskpassAvailable()
{
    // Askpass counts as available only when the mode is chosen, a handler is registered and a Qt
    // application object exists.
    return g_prompting == TSshPrompting::Askpass && AskHandler() && QCoreApplication::instance();
}

// This environment variable carries the local socket path from the session to the helper copy of
// this program.
const char kAskpassSocket[] = "OSK_ASKPASS_SOCKET";

#ifdef __linux__
// This program run by ssh as its askpass helper: the prompt goes to the
// session that started ssh, over the socket named in the environment, and
// its answer to standard output. Returns the exit status, or -1 when the
// program was not started as the helper. Runs before main, on system calls
// only.
int RunAskpassHelper()
{
    const char *socketPath = std::getenv(kAskpassSocket);
    const char *askpass = std::getenv("SSH_ASKPASS");
    if (!socketPath || !askpass)
        return -1;
    char self[PATH_MAX], named[PATH_MAX];
    // The two variables alone are not enough: this copy acts as helper only when SSH_ASKPASS
    // resolves to the running executable. An ordinary start that merely inherited them goes on to
    // main.
    if (!::realpath("/proc/self/exe", self) || !::realpath(askpass, named) || std::strcmp(self, named) != 0)
        return -1;
    std::string prompt;
    {
        // argv[1], the prompt, from the command line.
        std::string all;
        FILE *f = std::fopen("/proc/self/cmdline", "rb");
        if (!f)
            return 1;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            all.append(buffer, n);
        std::fclose(f);
        // The file holds the arguments separated by NULs. For "prog\0Password: \0", the first NUL
        // ends argv[0] and the text up to the next NUL is "Password: ". Without an argv[1] the
        // prompt stays empty.
        const size_t first = all.find('\0');
        if (first != std::string::npos && first + 1 < all.size())
            prompt = all.substr(first + 1, all.find('\0', first + 1) - first - 1);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path as long as the field itself is
    // refused with status 1.
    if (std::strlen(socketPath) >= sizeof address.sun_path)
        return 1;
    std::strcpy(address.sun_path, socketPath);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 1;
    // The NUL ends the prompt; ServePrompts reads until it sees one.
    prompt.push_back('\0');
    for (size_t sent = 0; sent < prompt.size();) {
        const ssize_t n = ::write(fd, prompt.data() + sent, prompt.size() - sent);
        if (n <= 0)
            return 1;
        sent += size_t(n);
    }
    std::string answer;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
        if (answer.find('\0') != std::string::npos)
            break;
    }
    ::close(fd);
    answer = answer.substr(0, answer.find('\0'));
    // The session replies with "1" and the answer, or with "0" when declined. A connection closed
    // without any reply leaves an empty answer and also gives status 1.
    if (answer.empty() || answer[0] != '1')
        return 1;  // declined
    // The answer is written as one line on standard output, so a newline is added. The status is 0
    // only when the whole line was written.
    answer = answer.substr(1) + '\n';
    return ::write(1, answer.data(), answer.size()) == ssize_t(answer.size()) ? 0 : 1;
}

struct AskpassMode {
    AskpassMode()
    {
        // A namespace-scope object's constructor runs during static initialization, before main.
        // _exit ends the helper there, without running main or exit handlers.
        if (const int status = RunAskpassHelper(); status >= 0)
            ::_exit(status);
    }
} const g_askpassMode;
#endif

// The most of ssh's messages kept (its last words count).
constexpr qsizetype kErrorTail = 4000;

// Used by TSshTarget::Parse to refuse a host or user that contains any whitespace or control
// character.
bool HasBlankOrControl(const QString &text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    return false;
}

// The standard input and output of an ssh process.
class TProcessTransport : public TTransport {
public:
    TProcessTransport() = default;
    ~TProcessTransport() override { Close(); }
    QProcess &Process() { return m_process; }
    TTransportKind Kind() const override { return TTransportKind::Ssh; }
    QIODevice &Device() override { return m_process; }
    // Opens the private socket the askpass helper reaches this session
    // through; false when it cannot (ssh then may not ask).
    bool ListenForPrompts(QProcessEnvironment &environment)
    {
        // The socket lives in a fresh temporary directory, and UserAccessOption restricts the
        // socket itself to this user.
        m_askDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/oskel-askpass-XXXXXX"));
        if (!m_askDir->isValid())
            return false;
        m_askServer = std::make_unique<QLocalServer>();
        m_askServer->setSocketOptions(QLocalServer::UserAccessOption);
        const QString path = m_askDir->filePath(QStringLiteral("s"));
        if (!m_askServer->listen(path))
            return false;
        // SSH_ASKPASS_REQUIRE=force makes ssh use the helper even when a terminal is present. The
        // helper is this program, which RunAskpassHelper recognises.
        environment.insert(QStringLiteral("SSH_ASKPASS"), QCoreApplication::applicationFilePath());
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        environment.insert(QLatin1String(kAskpassSocket), path);
        return true;
    }
    qint64 PromptTime() const override { return m_promptMs; }
    bool Connected() const override
    {
        // Output already buffered stays readable after ssh ends, so an exited process counts as
        // connected until those bytes are read.
        return m_process.state() == QProcess::Running || m_process.bytesAvailable() > 0;
    }
    int FailureCode() const override
    {
        // A process that never started is reported like a refused connection; any other end is
        // reported like a reset by the peer.
        return m_process.error() == QProcess::FailedToStart ? 10061 : kPeerClosedCode;
    }
    QString FailureText() override
    {
        // Returns empty while ssh runs, because its messages are complete only after it has ended.
        if (m_process.state() != QProcess::NotRunning)
            return {};
        DrainErrors();
        QStringList kept;
        for (const QString &line : QString::fromLocal8Bit(m_errors).split(QLatin1Char('\n'))) {
            const QString text = line.trimmed();
            // What ssh says on the way in, not why it failed.
            if (text.isEmpty() || text.startsWith(QLatin1String("Warning: Permanently added")))
                continue;
            kept << text;
        }
        // For example, from "Warning: Permanently added ..." followed by "Permission denied
        // (publickey).", only the second line is returned. With no message left, a normal exit
        // reports its exit code and a crash yields empty text.
        if (!kept.isEmpty())
            return kept.join(QLatin1Char('\n'));
        if (m_process.exitStatus() == QProcess::NormalExit)
            return QStringLiteral("The remote command ended (exit status %1) without a session server's answer.")
                .arg(m_process.exitCode());
        return {};
    }
    bool WaitReadable(int ms) override
    {
        // Pending prompts are answered first. An ssh that waits for the helper's answer produces
        // no output, so waiting without serving the prompt would only time out.
        ServePrompts();
        if (m_process.bytesAvailable() > 0)
            return true;
        // A process that is no longer running is not waited on; any bytes it left were caught by
        // the check above.
        const bool ready = m_process.state() == QProcess::Running && m_process.waitForReadyRead(ms);
        // Reading standard error on every wait keeps m_errors current for FailureText, bounded by
        // kErrorTail.
        DrainErrors();
        return ready;
    }
    bool WaitWritten(int ms) override
    {
        ServePrompts();
        const bool written = m_process.waitForBytesWritten(ms);
        DrainErrors();
        return written;
    }
    qint64 BytesToWrite() const override { return m_process.bytesToWrite(); }
    void Close() override
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // ssh ends its channel, and the remote job sees its input end.
        m_process.terminate();
        // ssh gets up to 2 s after SIGTERM. Only if it has not ended by then is it killed and
        // waited on for another 2 s. The final drain keeps its last messages for FailureText.
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
        DrainErrors();
    }

private:
    // Answers the prompts the askpass helper has brought meanwhile.
    void ServePrompts()
    {
        if (!m_askServer)
            return;
        // waitForNewConnection(0) polls without blocking, so the loop stops as soon as no helper
        // is waiting.
        while (m_askServer->hasPendingConnections() || m_askServer->waitForNewConnection(0)) {
            std::unique_ptr<QLocalSocket> helper(m_askServer->nextPendingConnection());
            if (!helper)
                break;
            QByteArray prompt;
            // Allows up to 50 waits of 100 ms, about 5 s, for the NUL that ends the prompt. A
            // helper that disconnects earlier ends the wait.
            for (int i = 0; i < 50 && !prompt.contains('\0'); ++i) {
                if (helper->bytesAvailable() > 0 || helper->waitForReadyRead(100))
                    prompt += helper->readAll();
                else if (helper->state() != QLocalSocket::ConnectedState)
                    break;
            }
            // Without a complete prompt the helper gets no reply. Dropping the connection makes
            // the helper's read end with nothing, and it exits with status 1.
            if (!prompt.contains('\0'))
                continue;
            prompt.truncate(prompt.indexOf('\0'));
            QElapsedTimer asking;
            asking.start();
            QString answer;
            // Without a handler, the prompt counts as declined.
            const bool given = AskHandler() && AskHandler()(QString::fromLocal8Bit(prompt).trimmed(), answer);
            // Time spent in the handler adds up across prompts and is reported by PromptTime.
            m_promptMs += asking.elapsed();
            // This is the reply format RunAskpassHelper expects: "1" and the answer, or "0", ended
            // by a NUL. The write gets up to 2 s before the disconnect.
            helper->write((given ? QByteArray("1") + answer.toLocal8Bit() : QByteArray("0")) + '\0');
            helper->waitForBytesWritten(2000);
            helper->disconnectFromServer();
        }
    }
    void DrainErrors()
    {
        m_errors += m_process.readAllStandardError();
        // Keeps only the last kErrorTail bytes: 3900 kept plus 300 new drops the first 200.
        if (m_errors.size() > kErrorTail)
            m_errors.remove(0, m_errors.size() - kErrorTail);
    }
    QProcess m_process;
    QByteArray m_errors;
    std::unique_ptr<QTemporaryDir> m_askDir;
    std::unique_ptr<QLocalServer> m_askServer;
    qint64 m_promptMs = 0;
};

// A Unix socket.
class TLocalTransport : public TTransport {
public:
    TTransportKind Kind() const override { return TTransportKind::LocalSocket; }
    QLocalSocket &Socket() { return m_socket; }
    QIODevice &Device() override { return m_socket; }
    bool Connected() const override
    {
        // As with the process transport, unread bytes keep the transport connected after the peer
        // has closed.
        return m_socket.state() == QLocalSocket::ConnectedState || m_socket.bytesAvailable() > 0;
    }
    int FailureCode() const override { return CodeOf(m_socket.error()); }
    // Returns at once when bytes are already buffered, because waitForReadyRead waits for new
    // ones.
    bool WaitReadable(int ms) override { return m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(ms); }
    bool WaitWritten(int ms) override { return m_socket.waitForBytesWritten(ms); }
    qint64 BytesToWrite() const override { return m_socket.bytesToWrite(); }
    void Close() override { m_socket.abort(); }

    // A missing server is reported like a refused one. PeerClosedError and every unlisted error
    // read as a reset by the peer.
    static int CodeOf(QLocalSocket::LocalSocketError error)
    {
        switch (error) {
        case QLocalSocket::ConnectionRefusedError: return 10061;
        case QLocalSocket::ServerNotFoundError: return 10061;
        case QLocalSocket::SocketAccessError: return 10013;
        case QLocalSocket::SocketResourceError: return 10055;
        case QLocalSocket::SocketTimeoutError: return 10060;
        case QLocalSocket::PeerClosedError: return kPeerClosedCode;
        default: return kPeerClosedCode;
        }
    }

private:
    QLocalSocket m_socket;
};

}  // namespace

QString TransportKindName(TTransportKind kind)
{
    switch (kind) {
    case TTransportKind::Ssh: return QStringLiteral("SSH");
    case TTransportKind::LocalSocket: return QStringLiteral("Local socket");
    case TTransportKind::Tcp: break;
    }
    // Tcp and any value outside the enum fall through to "TCP", the same default that
    // TransportKindFromName uses for unknown names.
    return QStringLiteral("TCP");
}

TTransportKind TransportKindFromName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.compare(QLatin1String("SSH"), Qt::CaseInsensitive) == 0)
        return TTransportKind::Ssh;
    if (n.compare(QLatin1String("Local socket"), Qt::CaseInsensitive) == 0)
        return TTransportKind::LocalSocket;
    // Matching is trimmed and case-insensitive, so " ssh " gives Ssh. Any unrecognised text, the
    // empty string included, gives Tcp.
    return TTransportKind::Tcp;
}

bool TSshTarget::Parse(const QString &text, QString *why)
{
    QString reason;
    QString rest = text.trimmed();
    // All three fields are reset first, so a failed parse never leaves parts of an earlier target
    // behind.
    user.clear();
    host.clear();
    port = 0;
    // The last "@" splits the text, so "a@b@host" gives user "a@b" and host "host".
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        user = rest.left(at);
        rest = rest.mid(at + 1);
        if (user.isEmpty())
            reason = QStringLiteral("The user name before \"@\" is empty.");
    }
    QString portText;
    // Brackets enclose an address followed by a port: "[::1]:2222" gives host "::1" and port 2222.
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            reason = QStringLiteral("The address in \"[\" has no \"]\".");
        } else {
            host = rest.mid(1, close - 1);
            const QString after = rest.mid(close + 1);
            if (after.startsWith(QLatin1Char(':')))
                portText = after.mid(1);
            else if (!after.isEmpty())
                reason = QStringLiteral("Only \":PORT\" may follow \"]\".");
        }
    } else if (rest.count(QLatin1Char(':')) == 1) {
        // Exactly one colon means HOST:PORT. Two or more colons without brackets fall to the next
        // branch and are kept whole as the host, with no port.
        host = rest.section(QLatin1Char(':'), 0, 0);
        portText = rest.section(QLatin1Char(':'), 1);
    } else {
        host = rest;  // a name, an IPv4 address or an IPv6 address without a port
    }
    // Each later check runs only while no reason is set, so it never replaces an earlier reason.
    if (reason.isEmpty() && host.isEmpty())
        reason = QStringLiteral("The SSH host is empty.");
    // The destination goes to ssh before "--", where a leading "-" would be read as an option.
    if (reason.isEmpty() && (host.startsWith(QLatin1Char('-')) || user.startsWith(QLatin1Char('-'))))
        reason = QStringLiteral("An SSH host or user cannot begin with \"-\".");
    if (reason.isEmpty() && (HasBlankOrControl(host) || HasBlankOrControl(user)))
        reason = QStringLiteral("An SSH host or user cannot contain blanks or control characters.");
    // A null portText means no port was written. port then stays 0, and SshCommandLine passes no
    // -p.
    if (reason.isEmpty() && !portText.isNull()) {
        bool ok = false;
        port = portText.toInt(&ok, 10);
        // "0" and "70000" parse but fall outside 1..65535, so they are refused like non-numeric
        // text.
        if (!ok || port < 1 || port > 65535)
            reason = QStringLiteral("\"%1\" is not a TCP port.").arg(portText);
    }
    if (why)
        *why = reason;
    return reason.isEmpty();
}

void SetSshPrompting(TSshPrompting prompting) { g_prompting = prompting; }
TSshPrompting SshPrompting() { return g_prompting; }

void SetSshAskHandler(TSshAskHandler handler)
{
    AskHandler() = std::move(handler);
}

void SshCommandLine(const TSshTarget &target, const QString &remoteCommand, QString &program,
                    QStringList &arguments)
{
    // -T asks for no terminal. Keepalives every 15 s with at most 4 unanswered make ssh drop a
    // dead connection after about 60 s.
    arguments = {QStringLiteral("-T"), QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=15"),
                 QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=4")};
    // BatchMode=yes stops ssh from asking anything, so it fails instead of waiting on a prompt
    // that nobody can answer.
    if (g_prompting == TSshPrompting::None || (g_prompting == TSshPrompting::Askpass && !AskpassAvailable()))
        arguments << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    if (target.port > 0)
        arguments << QStringLiteral("-p") << QString::number(target.port);
    arguments << target.Destination() << QStringLiteral("--") << remoteCommand;
    const QString own = qEnvironmentVariable("OSK_SSH_COMMAND").trimmed();
    if (own.isEmpty()) {
        program = QStringLiteral("ssh");
        return;
    }
    // As git runs GIT_SSH_COMMAND: the user's command line by the shell, our
    // arguments after it as they are. The shell becomes ssh (exec), so ending
    // the process we started ends ssh.
    program = QStringLiteral("/bin/sh");
    arguments.prepend(QStringLiteral("osk-ssh"));
    // Prepending in reverse yields -c "exec OWN \"$@\"" osk-ssh ARGS, where osk-ssh becomes $0 and
    // ARGS become "$@". For OSK_SSH_COMMAND="ssh -i key", the shell runs ssh -i key with the built
    // arguments.
    arguments.prepend(QStringLiteral("exec ") + own + QStringLiteral(" \"$@\""));
    arguments.prepend(QStringLiteral("-c"));
}

std::unique_ptr<TTransport> StartSshTransport(const QString &target, const QString &remoteCommand,
                                              QString &why)
{
    TSshTarget parsed;
    if (!parsed.Parse(target, &why))
        return nullptr;
    const QString command = remoteCommand.trimmed().isEmpty() ? DefaultRemoteCommand() : remoteCommand;
    QString program;
    QStringList arguments;
    SshCommandLine(parsed, command, program, arguments);
    // Only the default ssh is looked up on the PATH, so a missing client gets a clear message
    // rather than a start failure. /bin/sh is used as given.
    if (program == QLatin1String("ssh")) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty()) {
            why = QStringLiteral("The ssh program was not found on the PATH; install the OpenSSH client.");
            return nullptr;
        }
        program = found;
    }
    // The transport exists before the process starts, so that ListenForPrompts can add its socket
    // to the environment the process receives.
    auto link = std::make_unique<TProcessTransport>();
    QProcess &process = link->Process();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited socket variable is removed, so the helper only ever sees the path that this
    // session's ListenForPrompts sets.
    environment.remove(QLatin1String(kAskpassSocket));
    if (AskpassAvailable() && !link->ListenForPrompts(environment)) {
        // ssh was told it may ask: without the socket it would ask nobody.
        why = QStringLiteral("Cannot make the private socket for ssh's questions.");
        return nullptr;
    }
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef __linux__
    // ssh ends with this program, however it ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process.start(QIODevice::ReadWrite);
    // The start gets up to 10 s; a program that cannot run reports Qt's error string in why.
    if (!process.waitForStarted(10000)) {
        why = QStringLiteral("Cannot start %1: %2").arg(program, process.errorString());
        return nullptr;
    }
    return link;
}

std::unique_ptr<TTransport> ConnectLocalTransport(const QString &path, int ms, int &code, QString &why)
{
    auto link = std::make_unique<TLocalTransport>();
    QLocalSocket &socket = link->Socket();
    // A bare name would be taken as one in Qt's own folder: a path is a path.
    socket.connectToServer(QDir::current().absoluteFilePath(path), QIODevice::ReadWrite);
    // The connect may already be complete. Otherwise a ms of 0 or below becomes -1, a wait without
    // limit.
    if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(ms > 0 ? ms : -1)) {
        // code takes the Windows socket code. why names the path for a missing server or denied
        // access, and uses the code's table text otherwise.
        code = TLocalTransport::CodeOf(socket.error());
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
            why = QStringLiteral("No server listens at the local socket %1.").arg(path);
            break;
        case QLocalSocket::SocketAccessError:
            why = QStringLiteral("Permission denied: the local socket %1 belongs to another user.").arg(path);
            break;
        default:
            why = QString::fromStdString(SocketErrorText(code));
            break;
        }
        return nullptr;
    }
    // code is 0 only on success.
    code = 0;
    return link;
}

// ---------------------------------------------------------------------------
// TCP

TTcpTransport::TTcpTransport() : m_socket(std::make_unique<QTcpSocket>()) {}
TTcpTransport::~TTcpTransport() = default;
QIODevice &TTcpTransport::Device() { return *m_socket; }
bool TTcpTransport::Connected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }
// Qt errors without a Windows counterpart give 0, which reads "Unknown error code.".
int TTcpTransport::FailureCode() const { return SocketCodeFromQt(m_socket->error()); }
bool TTcpTransport::WaitReadable(int ms) { return m_socket->waitForReadyRead(ms); }
bool TTcpTransport::WaitWritten(int ms) { return m_socket->waitForBytesWritten(ms); }
qint64 TTcpTransport::BytesToWrite() const { return m_socket->bytesToWrite(); }
// abort drops unsent bytes and closes at once, without an orderly shutdown.
void TTcpTransport::Close() { m_socket->abort(); }
