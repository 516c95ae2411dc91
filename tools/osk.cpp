// osk: the command line over the session module.
//
//   osk [--server HOST] [--port N] [--ssh [USER@]HOST[:PORT] [--remote-command CMD]]
//       [--socket PATH] [--profile NAME] [--timeout SECONDS] COMMAND ARGS...
//   osk COMMAND --help
//
// OSK_PROFILE, OSK_SERVER, OSK_PORT and OSK_TIMEOUT give the options' values
// the command line leaves out; --quiet keeps messages and progress off
// standard error.
//
// Global options come before the command; everything after the command's
// name belongs to it. Exit status: what the command returns; when it throws,
// the exception's message goes to standard error and the status is 3 for a
// server that could not be reached, dropped the connection or stayed silent
// past the timeout, 1 for any other failure; 2 for usage errors.

#include "tools/oskcommand.h"

#include "session/connection.h"
#include "session/opensession.h"
#include "session/oskconnect.h"
#include "session/transport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::vector<OskCommand> &Registry()
{
    static std::vector<OskCommand> commands;
    return commands;
}

// The encoding of a connection without a profile: the programs' own before
// any profile is opened.
const QString kDefaultEncoding = QStringLiteral("Ansi");

const char kUsage[] = "usage: osk [--server HOST] [--port N] [--profile NAME] [--timeout SECONDS] COMMAND ARGS...\n"
                      "       osk (--ssh [USER@]HOST[:PORT] [--remote-command CMD] | --socket PATH)\n"
                      "           [--timeout SECONDS] COMMAND ARGS...\n";

void PrintErr(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

std::vector<const OskCommand *> SortedCommands()
{
    std::vector<const OskCommand *> sorted;
    for (const OskCommand &c : Registry())
        sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(), [](const OskCommand *a, const OskCommand *b) {
        return qstrcmp(a->name, b->name) < 0;
    });
    return sorted;
}

void PrintHelp()
{
    QByteArray text = kUsage;
    text += "\nReads and changes a GT.M server's routines and globals from the shell.\n"
            "The server runs the Oskel session server (see oskserver).\n"
            "\nOptions:\n"
            "  --server HOST   server host name or IPv4 address (default 127.0.0.1)\n"
            "  --port N        server TCP port (default 5002)\n"
            "  --ssh [USER@]HOST[:PORT]\n"
            "                  run the session server through ssh as that user (ssh's own\n"
            "                  config, keys and agent apply; OSK_SSH_COMMAND names another\n"
            "                  ssh command, as GIT_SSH_COMMAND does for git)\n"
            "  --remote-command CMD\n"
            "                  what ssh runs on the server (default \"oskserver connection\")\n"
            "  --socket PATH   connect to a server on this machine through its Unix socket\n"
            "  --profile NAME  take the connection from a stored connection profile\n"
            "  --timeout SECONDS\n"
            "                  the longest silence accepted from the server, connect and\n"
            "                  greeting included (default 30; 0 waits without limit)\n"
            "  --quiet         no progress and no messages, errors only\n"
            "  --help          show this text\n"
            "  --version       show the version\n"
            "\n"
            "\"osk COMMAND --help\" describes one command (\"osk eval -- --help\" evaluates\n"
            "\"--help\" instead). Wherever a command names a file,\n"
            "\"-\" stands for standard input or standard output.\n"
            "\nEnvironment:\n"
            "  OSK_PROFILE     the profile when neither --profile nor --server nor --port\n"
            "                  is given (OSK_SERVER and OSK_PORT then do not apply)\n"
            "  OSK_SERVER      the host when neither --server nor --profile is given\n"
            "  OSK_PORT        the port when neither --port nor --profile is given\n"
            "  OSK_TIMEOUT     the seconds when --timeout is not given\n"
            "  NO_COLOR        when set and not empty, nothing is coloured\n"
            "  TERM            \"dumb\" turns colours off as NO_COLOR does\n"
            "\nThe command line wins over the environment.\n"
            "\nExit status:\n"
            "  0  done\n"
            "  1  the operation failed (server error, refused input)\n"
            "  2  usage error\n"
            "  3  the server could not be reached, dropped the connection or stayed\n"
            "     silent past the timeout\n"
            "\nCommands:\n";
    for (const OskCommand *c : SortedCommands()) {
        text += "  ";
        text += c->synopsis;
        text += "\n      ";
        text += c->summary;
        text += '\n';
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
}

void PrintCommandHelp(const OskCommand &command)
{
    QByteArray text = QByteArray("usage: osk [OPTIONS] ") + command.synopsis + "\n\n" + command.summary + ".\n";
    if (command.details)
        text += QByteArray("\n") + command.details + "\n";
    text += "\nA FILE given as \"-\" is standard input or standard output.\n"
            "Run \"osk --help\" for the options and exit statuses.\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
}

// "--help" among a command's own arguments, before a "--" that ends options.
bool AsksForHelp(const QStringList &commandArgs)
{
    for (const QString &a : commandArgs) {
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return true;
    }
    return false;
}

// The exit status of an error a command let through: 3 when the server is
// out of reach (the session is gone with the connection), else 1.
int ExitStatusOf(const std::exception &e)
{
    if (dynamic_cast<const ESocketError *>(&e))
        return kExitUnreachable;
    if (const auto *connect = dynamic_cast<const EMConnectError *>(&e)) {
        switch (connect->ErrorCode) {
        case ceNotConnected:
        case ceSocketNotConnected:
        case ceDataNotSended:
            return kExitUnreachable;
        default:
            break;
        }
    }
    return kExitFailed;
}

// Takes the value of an option given as "--opt VALUE" or "--opt=VALUE".
bool OptionValue(const QStringList &args, int &i, const QString &name, QString &value)
{
    const QString &a = args[i];
    if (a == name) {
        if (i + 1 >= args.size())
            return false;
        value = args[++i];
        return true;
    }
    value = a.mid(name.size() + 1);
    return true;
}

// Takes a whole-number option from `low` to `high` into `out`; prints the
// usage message and returns false when it is missing or out of range.
bool NumberOption(const QStringList &args, int &i, const char *name, const char *what, int low, int high, int &out)
{
    QString value;
    bool ok = false;
    const int number = OptionValue(args, i, QLatin1String(name), value) ? value.toInt(&ok) : 0;
    if (!ok || number < low || number > high) {
        PrintErr(QByteArray("osk: ") + name + " needs " + what + " from " + QByteArray::number(low) + " to "
                 + QByteArray::number(high) + "\n");
        return false;
    }
    out = number;
    return true;
}

// What is wrong with the environment's defaults, said when a command opens
// a session: commands that need none (profiles, profile-add, tokens) run
// whatever the environment holds.
QByteArray g_environmentError;

// OSK_PROFILE, OSK_SERVER, OSK_PORT and OSK_TIMEOUT stand for the options
// the command line leaves out. A connection the command line names
// (--profile, --server or --port) sets the environment's profile aside, and
// a profile (from either) sets OSK_SERVER and OSK_PORT aside. A value that
// is no option's is kept in g_environmentError.
void ApplyEnvironmentDefaults(OskGlobalOptions &options, bool timeoutGiven)
{
    const auto number = [](const char *variable, const char *what, int low, int high, int &out) {
        const QString value = qEnvironmentVariable(variable);
        bool ok = false;
        const int n = value.toInt(&ok);
        if (value.isEmpty())
            return;
        if (ok && n >= low && n <= high)
            out = n;
        else if (g_environmentError.isEmpty())
            g_environmentError = QByteArray("osk: ") + variable + " needs " + what + " from "
                                 + QByteArray::number(low) + " to " + QByteArray::number(high) + "\n";
    };
    // A connection named on the command line (server, port, ssh or socket)
    // leaves the environment's server and profile aside.
    const bool connectionGiven = !options.ssh.isEmpty() || !options.socket.isEmpty();
    const QString profile = qEnvironmentVariable("OSK_PROFILE");
    if (options.profile.isEmpty() && !options.serverGiven && !options.portGiven && !connectionGiven
        && !profile.isEmpty()) {
        if (ListConnections().contains(profile))
            options.profile = profile;
        else
            g_environmentError = "osk: no connection profile \"" + profile.toLocal8Bit() + "\" (OSK_PROFILE)\n";
    }
    if (options.profile.isEmpty() && !connectionGiven && g_environmentError.isEmpty()) {
        const QString server = qEnvironmentVariable("OSK_SERVER");
        if (!options.serverGiven && !server.isEmpty())
            options.server = server;
        if (!options.portGiven)
            number("OSK_PORT", "a number", 1, 65535, options.port);
    }
    if (!timeoutGiven)
        number("OSK_TIMEOUT", "a number of seconds", 0, 86400, options.timeoutSeconds);
}

} // namespace

std::unique_ptr<QIODevice> OpenInputFile(const QString &path)
{
    if (IsStandardStream(path)) {
        auto in = std::make_unique<QFile>();
        if (!in->open(stdin, QIODevice::ReadOnly))
            return in;
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(in->readAll());
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    auto file = std::make_unique<QFile>(path);
    file->open(QIODevice::ReadOnly);
    return file;
}

void RegisterOskCommand(OskCommand command)
{
    Registry().push_back(std::move(command));
}

OskContext::OskContext(OskGlobalOptions options)
    : m_options(std::move(options))
{
}

OskContext::~OskContext() = default;

TOskConnect &OskContext::session()
{
    if (!m_session) {
        if (!g_environmentError.isEmpty()) {
            PrintErr(g_environmentError);
            std::fflush(stdout);
            std::exit(kExitUsage);
        }
        auto session = std::make_unique<TOskConnect>();
        const int silenceMs = m_options.timeoutSeconds * 1000;
        session->SetConnectTimeout(silenceMs);
        session->SetReplyTimeout(silenceMs);
        // Opened as the programs open theirs: encoding, namespace, address,
        // port, then the server's character set, so that a server in UTF-8
        // mode gets and gives its text unchanged whatever the encoding says.
        TConnection profile;
        if (!m_options.profile.isEmpty()) {
            ReadConnection(m_options.profile, profile);
            profile.Name = m_options.profile;
        } else if (!m_options.ssh.isEmpty()) {
            profile.Transport = TTransportKind::Ssh;
            profile.SshDestination = m_options.ssh;
            profile.RemoteCommand = m_options.remoteCommand;
            profile.Encoding = kDefaultEncoding;
        } else if (!m_options.socket.isEmpty()) {
            profile.Transport = TTransportKind::LocalSocket;
            profile.SocketPath = m_options.socket;
            profile.Encoding = kDefaultEncoding;
        } else {
            profile.Server = m_options.server;
            profile.Port = QString::number(m_options.port);
            profile.Encoding = kDefaultEncoding;
        }
        OpenSessionOrThrow(*session, profile);
        if (!session->Active()) {
            // The server as it was asked for: a host, an ssh destination or a socket.
            QByteArray text = "Failed to connect to server \"" + session->ServerAddress() + "\".\n";
            if (!session->OpenError().isEmpty())
                text += session->OpenError().toLocal8Bit() + '\n';
            PrintErr(text);
            std::fflush(stdout);
            std::exit(kExitUnreachable);
        }
        m_session = std::move(session);
    }
    return *m_session;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("osk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSK_VERSION));
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    OskGlobalOptions options;
    bool timeoutGiven = false;
    int i = 0;
    for (; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            PrintHelp();
            return 0;
        }
        if (a == QLatin1String("--version")) {
            std::printf("osk %s\n", OSK_VERSION);
            return 0;
        }
        if (!a.startsWith(QLatin1String("--")))
            break;
        QString value;
        const auto is = [&a](const char *name) {
            return a == QLatin1String(name) || a.startsWith(QLatin1String(name) + QLatin1Char('='));
        };
        if (is("--server")) {
            if (!OptionValue(args, i, QStringLiteral("--server"), value) || value.isEmpty()) {
                PrintErr("osk: --server needs a host\n");
                return kExitUsage;
            }
            options.server = value;
            options.serverGiven = true;
        } else if (is("--port")) {
            if (!NumberOption(args, i, "--port", "a number", 1, 65535, options.port))
                return kExitUsage;
            options.portGiven = true;
        } else if (is("--timeout")) {
            if (!NumberOption(args, i, "--timeout", "a number of seconds", 0, 86400, options.timeoutSeconds))
                return kExitUsage;
            timeoutGiven = true;
        } else if (is("--ssh") || is("--remote-command") || is("--socket")) {
            const QString name = a.section(QLatin1Char('='), 0, 0);
            if (!OptionValue(args, i, name, value) || value.isEmpty()) {
                PrintErr("osk: " + name.toLocal8Bit() + " needs a value\n");
                return kExitUsage;
            }
            (name == QLatin1String("--ssh") ? options.ssh
             : name == QLatin1String("--socket") ? options.socket
                                                  : options.remoteCommand) = value;
        } else if (a == QLatin1String("--quiet")) {
            SetOskQuiet(true);
        } else if (is("--profile")) {
            if (!OptionValue(args, i, QStringLiteral("--profile"), value) || value.isEmpty()) {
                PrintErr("osk: --profile needs a name\n");
                return kExitUsage;
            }
            options.profile = value;
        } else {
            PrintErr("osk: unknown option " + a.toLocal8Bit() + "\n" + kUsage);
            return kExitUsage;
        }
    }
    if (i >= args.size()) {
        PrintErr(QByteArray(kUsage) + "Run \"osk --help\" for the list of commands.\n");
        return kExitUsage;
    }
    const int ways = int(options.serverGiven || options.portGiven) + int(!options.ssh.isEmpty())
                     + int(!options.socket.isEmpty()) + int(!options.profile.isEmpty());
    if (ways > 1) {
        PrintErr("osk: choose one of --server/--port, --ssh, --socket and --profile\n");
        return kExitUsage;
    }
    if (!options.remoteCommand.isEmpty() && options.ssh.isEmpty()) {
        PrintErr("osk: --remote-command goes with --ssh\n");
        return kExitUsage;
    }
    ApplyEnvironmentDefaults(options, timeoutGiven);
    if (!options.ssh.isEmpty()) {
        QString why;
        if (TSshTarget target; !target.Parse(options.ssh, &why)) {
            PrintErr("osk: --ssh " + options.ssh.toLocal8Bit() + ": " + why.toLocal8Bit() + "\n");
            return kExitUsage;
        }
        options.server = options.ssh;
    }
    if (!options.socket.isEmpty())
        options.server = options.socket;
    // ssh may ask for a password or a host key on the terminal when there is
    // one; without one it may not ask at all.
    if (const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); tty >= 0) {
        ::close(tty);
        SetSshPrompting(TSshPrompting::Terminal);
    } else {
        SetSshPrompting(TSshPrompting::None);
    }
    if (!options.profile.isEmpty()) {
        if (!ListConnections().contains(options.profile)) {
            PrintErr("osk: no connection profile \"" + options.profile.toLocal8Bit() + "\"\n");
            return kExitUsage;
        }
        // Server and port for messages; the session itself is opened from the
        // profile by the shared opening sequence.
        TConnection profile;
        ReadConnection(options.profile, profile);
        options.server = profile.Transport == TTransportKind::Ssh           ? profile.SshDestination
                         : profile.Transport == TTransportKind::LocalSocket ? profile.SocketPath
                                                                            : profile.Server;
        options.port = PortFromText(profile.Port);
    }

    const QString name = args[i];
    const auto &commands = Registry();
    const auto found = std::find_if(commands.begin(), commands.end(), [&name](const OskCommand &c) {
        return name == QLatin1String(c.name);
    });
    if (found == commands.end()) {
        PrintErr("osk: unknown command \"" + name.toLocal8Bit() + "\"\nRun \"osk --help\" for the list of commands.\n");
        return kExitUsage;
    }

    QStringList commandArgs = args.mid(i + 1);
    if (AsksForHelp(commandArgs)) {
        PrintCommandHelp(*found);
        return 0;
    }
    // "--" only keeps a following "--help" from being taken as the option.
    commandArgs.removeOne(QStringLiteral("--"));

    OskContext context(options);
    int status;
    try {
        status = found->run(context, commandArgs);
    } catch (const std::exception &e) {
        std::fflush(stdout);
        PrintErr(QByteArray(e.what()) + '\n');
        status = ExitStatusOf(e);
    }
    std::fflush(stdout);
    return status;
}
