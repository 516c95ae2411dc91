// osk profiles: the stored connection profiles, one "NAME<TAB>SERVER<TAB>PORT<TAB>ENCODING"
// line each, in the store's order; SERVER is "ssh [USER@]HOST[:PORT]" or
// "socket PATH" (and PORT empty) for a profile that connects through SSH or
// a local socket.
// osk profile-add NAME SERVER PORT [--encoding E] [--database D]
// osk profile-add NAME --ssh [USER@]HOST[:PORT] [--remote-command CMD] [...]
// osk profile-add NAME --socket PATH [...]: stores a profile (an existing one
// of that name is updated), as the chooser's Add does.

#include "tools/oskcommand.h"

#include "session/connection.h"
#include "session/textconv.h"

#include <cstdio>
#include <stdexcept>

namespace {

void PrintLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

int RunProfiles(OskContext &, const QStringList &args)
{
    if (!args.isEmpty()) {
        std::fputs("usage: osk profiles\n", stderr);
        return 2;
    }
    for (const QString &name : ListConnections()) {
        TConnection c;
        ReadConnection(name, c);
        if (c.Transport == TTransportKind::Tcp)
            PrintLine(name + '\t' + c.Server + '\t' + c.Port + '\t' + c.Encoding);
        else
            PrintLine(name + '\t' + ConnectionTarget(c) + "\t\t" + c.Encoding);
    }
    return std::ferror(stdout) ? 1 : 0;
}

int ProfileAddUsage()
{
    std::fputs("usage: osk profile-add NAME SERVER PORT [--encoding E] [--database D]\n"
               "       osk profile-add NAME --ssh [USER@]HOST[:PORT] [--remote-command CMD] [--encoding E] [--database D]\n"
               "       osk profile-add NAME --socket PATH [--encoding E] [--database D]\n",
               stderr);
    return 2;
}

int RunProfileAdd(OskContext &, const QStringList &args)
{
    QStringList positional;
    TConnection c;
    c.Encoding = QStringLiteral("UTF-8");  // the editor's preselected entry
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--encoding") || a == QLatin1String("--database")) {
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
                c.RemoteCommand = args[++i];
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            return ProfileAddUsage();
        } else {
            positional << a;
        }
    }
    const bool sshGiven = !c.SshDestination.isNull(), socketGiven = !c.SocketPath.isNull();
    if (sshGiven && socketGiven)
        return ProfileAddUsage();
    if (!c.RemoteCommand.isNull() && !sshGiven)
        return ProfileAddUsage();
    if (sshGiven || socketGiven) {
        if (positional.size() != 1)
            return ProfileAddUsage();
        c.Name = positional[0];
        QString why;
        if (!IsValidConnectionName(c.Name, &why))
            throw std::runtime_error(why.toStdString());
        if (TSshTarget target; sshGiven && !target.Parse(c.SshDestination, &why))
            throw std::runtime_error(why.toStdString());
        if (socketGiven && c.SocketPath.trimmed().isEmpty())
            throw std::runtime_error("The socket path is empty.");
        if (!IsKnownEncoding(c.Encoding))
            throw std::runtime_error("Unknown encoding \"" + c.Encoding.toStdString() + "\".");
        WriteConnection(c);
        return 0;
    }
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
    bool ok = false;
    const int port = c.Port.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        throw std::runtime_error("\"" + c.Port.toStdString() + "\" is not a TCP port.");
    if (!IsKnownEncoding(c.Encoding))
        throw std::runtime_error("Unknown encoding \"" + c.Encoding.toStdString() + "\".");
    WriteConnection(c);
    return 0;
}

const OskCommandRegistrar profilesRegistrar{OskCommand{
    "profiles", "profiles", "list the stored connection profiles (name, server, port, encoding)", RunProfiles}};
const OskCommandRegistrar profileAddRegistrar{OskCommand{
    "profile-add", "profile-add NAME (SERVER PORT | --ssh [USER@]HOST[:PORT] [--remote-command CMD] | --socket PATH) [--encoding E] [--database D]",
    "store a connection profile (an existing one of that name is updated)", RunProfileAdd}};

}  // namespace
