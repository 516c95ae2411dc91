/*
 * Keeps connection profiles in the settings store, one group per profile under "Connections". Each
 * function that builds a key from a name first checks the name with IsValidConnectionName, so a
 * separator cannot make it reach another group. An invalid name is skipped silently when reading
 * or deleting, but writing throws. Reads merge the stored values into the caller's struct and
 * leave absent ones alone. Writes always set the four base values, remove transport keys whose
 * value is empty, and then sync.
 */
#include "session/connection.h"

#include "session/settings.h"

#include <QSettings>
#include <stdexcept>

namespace {

const char kConnectionsGroup[] = "Connections";

// For example, the profile Lab gives "Connections/Lab".
QString ProfileGroup(const QString &name) { return QLatin1String(kConnectionsGroup) + QLatin1Char('/') + name; }

}  // namespace

bool IsValidConnectionName(const QString &name, QString *why)
{
    QString reason;
    if (name.isEmpty())
        reason = QStringLiteral("The connection name is empty.");
    else if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        reason = QStringLiteral("A connection name cannot contain \"/\" or \"\\\".");
    else
        for (const QChar c : name)
            if (c.category() == QChar::Other_Control) {
                reason = QStringLiteral("A connection name cannot contain control characters.");
                break;
            }
    // The reason is written even when it is empty, so success clears any earlier text in why.
    if (why)
        *why = reason;
    return reason.isEmpty();
}

void ListConnections(QStringList &list)
{
    auto store = OpenSettingsStore();
    store->beginGroup(QLatin1String(kConnectionsGroup));
    list = store->childGroups();
    store->endGroup();
}

QStringList ListConnections()
{
    QStringList list;
    ListConnections(list);
    return list;
}

void ReadConnection(const QString &name, TConnection &connection)
{
    if (!IsValidConnectionName(name))
        return;
    auto store = OpenSettingsStore();
    store->beginGroup(ProfileGroup(name));
    auto read = [&](const char *key, QString &field) {
        const QVariant value = store->value(QLatin1String(key));
        // An absent key gives an invalid QVariant and leaves the field as the caller set it. A
        // value read back as a string list (an unquoted comma in an INI file) is joined again with
        // commas, so "a,b" comes back as "a,b".
        if (value.isValid())
            field = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                             : value.toString();
    };
    read("Host", connection.Server);  // the older name; "Address" wins when both exist
    read("Address", connection.Server);
    read("Port", connection.Port);
    read("Database", connection.Database);
    read("Encoding", connection.Encoding);
    QString transport;
    read("Transport", transport);
    // A missing Transport leaves connection.Transport as it was rather than resetting it to TCP.
    if (!transport.isNull())
        connection.Transport = TransportKindFromName(transport);
    read("SSHDestination", connection.SshDestination);
    read("RemoteCommand", connection.RemoteCommand);
    read("SocketPath", connection.SocketPath);
    store->endGroup();
}

void WriteConnection(const TConnection &connection)
{
    QString why;
    if (!IsValidConnectionName(connection.Name, &why))
        throw std::invalid_argument(why.toStdString());
    auto store = OpenSettingsStore();
    store->beginGroup(ProfileGroup(connection.Name));
    store->setValue(QStringLiteral("Address"), connection.Server);
    store->setValue(QStringLiteral("Port"), connection.Port);
    store->setValue(QStringLiteral("Database"), connection.Database);
    store->setValue(QStringLiteral("Encoding"), connection.Encoding);
    // A TCP profile's values are those of old (no "Transport": TCP); the
    // other transports' fields are keys of their own.
    const auto keep = [&](const char *key, const QString &value) {
        // Removing an empty key instead of writing "" keeps a TCP profile to the four base values.
        // It also clears a field left over from an earlier transport.
        if (value.isEmpty())
            store->remove(QLatin1String(key));
        else
            store->setValue(QLatin1String(key), value);
    };
    keep("SSHDestination", connection.SshDestination);
    keep("RemoteCommand", connection.RemoteCommand);
    keep("SocketPath", connection.SocketPath);
    // TCP is stored as no key, so reading such a profile keeps the struct's default Tcp.
    keep("Transport", connection.Transport == TTransportKind::Tcp ? QString() : TransportKindName(connection.Transport));
    store->endGroup();
    store->sync();
}

QString ConnectionTarget(const TConnection &connection)
{
    switch (connection.Transport) {
    case TTransportKind::Ssh: return QStringLiteral("ssh ") + connection.SshDestination;
    case TTransportKind::LocalSocket: return QStringLiteral("socket ") + connection.SocketPath;
    case TTransportKind::Tcp: break;
    }
    // Tcp breaks out of the switch to the plain server name.
    return connection.Server;
}

void DeleteConnection(const QString &name)
{
    // An empty name or one with a separator would remove the wrong key.
    if (!IsValidConnectionName(name))
        return;
    auto store = OpenSettingsStore();
    // Removing the group removes every value under it, the transport keys included.
    store->remove(ProfileGroup(name));
    store->sync();
}
