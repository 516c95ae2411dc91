// osk profiles [--format text|json]: the stored connection profiles, one
// "NAME<TAB>SERVER<TAB>PORT<TAB>ENCODING" line each (or one JSON object), in
// the store's order; SERVER is "ssh [USER@]HOST[:PORT]" or "socket PATH" (and
// PORT empty) for a profile that connects through SSH or a local socket.
// osk profile-add NAME SERVER PORT [--encoding E] [--database D]
// osk profile-add NAME --ssh [USER@]HOST[:PORT] [--remote-command CMD] [...]
// osk profile-add NAME --socket PATH [...]: stores a profile (an existing one
// of that name is updated), as the chooser's Add does.

#include "tools/oskcommand.h"

#include "session/connection.h"
#include "session/opensession.h"
#include "session/textconv.h"

#include <cstdio>
#include <stdexcept>

namespace {

void PrintLine(const QString &line)
{
    // The line is encoded as UTF-8 and written with its LF in one fwrite, so text and JSON output
    // go to the same stdout stream.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

// The context is unused, so listing needs no server session: each name ListConnections returns is
// read from the store and printed in that order; exit 2 on a bad option or extra argument, 1 if
// writing to stdout failed.
int RunProfiles(OskContext &, const QStringList &given)
{
    QStringList args = given;
    OskFormat format;
    if (!TakeFormatOption(args, format))
        return 2;
    // TakeFormatOption has already removed --format and its value, so anything still left is an
    // unexpected argument.
    if (!args.isEmpty()) {
        std::fputs("usage: osk profiles [--format text|json]\n", stderr);
        return 2;
    }
    for (const QString &name : ListConnections()) {
        // Each profile is read into a newly constructed TConnection, so it starts from the type's
        // defaults rather than from the previous profile's fields.
        TConnection c;
        ReadConnection(name, c);
        if (format == OskFormat::Json) {
            QJsonObject line{{QStringLiteral("name"), name},
                             {QStringLiteral("server"), c.Server},
                             {QStringLiteral("port"), PortFromText(c.Port)},
                             {QStringLiteral("encoding"), c.Encoding},
                             {QStringLiteral("database"), c.Database}};
            // Only the SSH and local-socket transports add keys; a TCP profile's object has just
            // the five common keys.
            if (c.Transport == TTransportKind::Ssh) {
                line.insert(QStringLiteral("ssh"), c.SshDestination);
                line.insert(QStringLiteral("remoteCommand"), c.RemoteCommand);
            } else if (c.Transport == TTransportKind::LocalSocket) {
                line.insert(QStringLiteral("socket"), c.SocketPath);
            }
            PrintJsonLine(line);
        } else if (c.Transport == TTransportKind::Tcp) {
            PrintLine(name + '\t' + c.Server + '\t' + c.Port + '\t' + c.Encoding);
        } else {
            // For SSH and socket profiles the SERVER column holds ConnectionTarget and PORT is
            // left empty, which keeps four TAB-separated fields, e.g.
            // "team<TAB>target<TAB><TAB>UTF-8".
            PrintLine(name + '\t' + ConnectionTarget(c) + "\t\t" + c.Encoding);
        }
    }
    // A write error is checked once, after every profile has been printed.
    return std::ferror(stdout) ? 1 : 0;
}

// Returns 2 so that each parsing failure can simply return its result.
int ProfileAddUsage()
{
    std::fputs("usage: osk profile-add NAME SERVER PORT [--encoding E] [--database D]\n"
               "       osk profile-add NAME --ssh [USER@]HOST[:PORT] [--remote-command CMD] [--encoding E] [--database D]\n"
               "       osk profile-add NAME --socket PATH [--encoding E] [--database D]\n",
               stderr);
    return 2;
}

// Options and positionals are separated in one pass, then one of two branches validates and
// writes. Wrong argument shapes return 2, while a bad name, destination, socket path, port or
// encoding throws std::runtime_error with the reason.
int RunProfileAdd(OskContext &, const QStringList &args)
{
    QStringList positional;
    TConnection c;
    c.Encoding = QStringLiteral("UTF-8");  // the editor's preselected entry
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--encoding") || a == QLatin1String("--database")) {
            // An option given as the last argument has no value, so it is a usage error instead of
            // reading past the list.
            if (i + 1 >= args.size())
                return ProfileAddUsage();
            (a == QLatin1String("--encoding") ? c.Encoding : c.Database) = args[++i];
        } else if (a == QLatin1String("--ssh") || a == QLatin1String("--socket")
                   || a == QLatin1String("--remote-command")) {
            if (i + 1 >= args.size())
                return ProfileAddUsage();
            if (a == QLatin1String("--ssh")) {
                c.Transport = TTransportKind::Ssh;
                c.SshDestination = args[++i];
            } else if (a == QLatin1String("--socket")) {
                c.Transport = TTransportKind::LocalSocket;
                c.SocketPath = args[++i];
            } else {
                // --remote-command is only stored here; whether --ssh accompanies it is checked
                // after the loop, because it may come before --ssh.
                c.RemoteCommand = args[++i];
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            // Unknown double-dash options are refused; anything else, including "-", becomes
            // positional.
            return ProfileAddUsage();
        } else {
            positional << a;
        }
    }
    const bool sshGiven = !c.SshDestination.isNull(), socketGiven = !c.SocketPath.isNull();
    // SSH and socket together, or a remote command without SSH, cannot form one profile.
    if (sshGiven && socketGiven)
        return ProfileAddUsage();
    if (!c.RemoteCommand.isNull() && !sshGiven)
        return ProfileAddUsage();
    // An SSH or socket profile takes only NAME; Server and Port are never set in this branch.
    if (sshGiven || socketGiven) {
        if (positional.size() != 1)
            return ProfileAddUsage();
        c.Name = positional[0];
        QString why;
        if (!IsValidConnectionName(c.Name, &why))
            throw std::runtime_error(why.toStdString());
        // The TSshTarget is scoped to this if and used only to validate; because of the &&, Parse
        // runs only when --ssh was given.
        if (TSshTarget target; sshGiven && !target.Parse(c.SshDestination, &why))
            throw std::runtime_error(why.toStdString());
        // A path of only blanks counts as empty.
        if (socketGiven && c.SocketPath.trimmed().isEmpty())
            throw std::runtime_error("The socket path is empty.");
        if (!IsKnownEncoding(c.Encoding))
            throw std::runtime_error("Unknown encoding \"" + c.Encoding.toStdString() + "\".");
        WriteConnection(c);
        return 0;
    }
    // The TCP form needs exactly NAME SERVER PORT.
    if (positional.size() != 3)
        return ProfileAddUsage();
    c.Name = positional[0];
    c.Server = positional[1];
    c.Port = positional[2];

    QString why;
    if (!IsValidConnectionName(c.Name, &why))
        throw std::runtime_error(why.toStdString());
    if (c.Server.trimmed().isEmpty())
        throw std::runtime_error("The server is empty.");
    // The port must parse as base-10 and lie in 1..65535: "0", "65536" and "50a" fail, while
    // "05002" passes and is stored as typed.
    bool ok = false;
    const int port = c.Port.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        throw std::runtime_error("\"" + c.Port.toStdString() + "\" is not a TCP port.");
    if (!IsKnownEncoding(c.Encoding))
        throw std::runtime_error("Unknown encoding \"" + c.Encoding.toStdString() + "\".");
    WriteConnection(c);
    return 0;
}

// Each registrar object at namespace scope pairs a command name and synopsis with its Run function
// and help text.
const OskCommandRegistrar profilesRegistrar{OskCommand{
    "profiles", "profiles [--format text|json]",
    "list the stored connection profiles (name, server, port, encoding)", RunProfiles,
    "Options:\n"
    "  --format text|json  text (the default): NAME, SERVER, PORT and ENCODING\n"
    "                      separated by TABs; json: one object a profile with\n"
    "                      \"name\", \"server\", \"port\", \"encoding\" and \"database\"\n"
    "\n"
    "Example:\n"
    "  osk profiles --format json"}};
const OskCommandRegistrar profileAddRegistrar{OskCommand{
    "profile-add", "profile-add NAME (SERVER PORT | --ssh [USER@]HOST[:PORT] [--remote-command CMD] | --socket PATH) [--encoding E] [--database D]",
    "store a connection profile (an existing one of that name is updated)", RunProfileAdd,
    "Options:\n"
    "  --ssh [USER@]HOST[:PORT]\n"
    "                      connect through ssh to HOST (as USER, on PORT) in place\n"
    "                      of SERVER and PORT\n"
    "  --remote-command CMD\n"
    "                      what ssh runs on HOST (default: oskserver connection)\n"
    "  --socket PATH       connect to the server's local (Unix) socket PATH\n"
    "  --encoding E        the encoding of the server's text: UTF-8 (the default),\n"
    "                      Ansi (the system's code page) or a character set name\n"
    "                      such as ISO-8859-1 or Windows-1251\n"
    "  --database D        the database (namespace) the session opens\n"
    "\n"
    "Example:\n"
    "  osk profile-add \"Local demo\" 127.0.0.1 5002 --encoding UTF-8\n"
    "  osk profile-add team --ssh me@gtm.example.org"}};

}  // namespace
