#include "session/opensession.h"

#include "session/oskconnect.h"
#include "session/textconv.h"

int PortFromText(const QString &portText)
{
    bool ok = false;
    const int port = portText.toInt(&ok, 10);
    // A number outside the port range would be cut to some other port by the socket layer.
    if (!ok || port < 1 || port > 65535)
        return 5000;
    return port;
}

bool OpenSessionOrThrow(TOskConnect &session, const TConnection &profile)
{
    SetConnectionEncoding(profile.Encoding);
    try {
        // Address and port cannot change on an open session: a reopen starts closed.
        if (session.Active())
            session.SetActive(false);
        session.SetNameSpace(profile.Database.toUtf8());
        session.SetTransport(profile.Transport);
        switch (profile.Transport) {
        case TTransportKind::Ssh:
            session.SetServerAddress(profile.SshDestination.toUtf8());
            session.SetRemoteCommand(profile.RemoteCommand.toUtf8());
            session.SetServerPort(0);
            break;
        case TTransportKind::LocalSocket:
            session.SetServerAddress(profile.SocketPath.toUtf8());
            session.SetServerPort(0);
            break;
        case TTransportKind::Tcp:
            session.SetServerAddress(profile.Server.toUtf8());
            session.SetServerPort(PortFromText(profile.Port));
            break;
        }
        session.SetActive(true);
        if (!session.Active())
            return false;
        ReadServerCharacterSet(session);
        if (!CheckLogin(session, profile.Database)) {
            session.SetActive(false);
            return false;
        }
    } catch (...) {
        // A session that fails half-way is closed.
        try {
            session.SetActive(false);
        } catch (...) {
        }
        throw;
    }
    return session.Active();
}

bool OpenSession(TOskConnect &session, const TConnection &profile)
{
    try {
        return OpenSessionOrThrow(session, profile);
    } catch (...) {
        // Opening never throws: the owner hears of a session that is not open.
        return false;
    }
}

void ReadServerCharacterSet(TOskConnect &session)
{
    // The server's character-set mode: "M" stores bytes, "UTF-8" stores
    // Unicode text, which then needs no conversion on this side.
    SetPassThroughText(session.Evaluate(QByteArrayLiteral("$zchset")) != "M");
}

bool CheckLogin(TOskConnect &session, const QString &database)
{
    Q_UNUSED(session);
    Q_UNUSED(database);
    return true;
}
