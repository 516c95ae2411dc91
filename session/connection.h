#pragma once
// Connection profiles: named server addresses kept in the settings store
// (settings.h) as the group "Connections/<Name>" with the values "Address",
// "Port", "Database" and "Encoding". An older value "Host" is read as the
// server when "Address" is missing. How the profile connects is stored beside
// them: "Transport" ("TCP", "SSH" or "Local socket"; missing: TCP),
// "SSHDestination", "RemoteCommand" and "SocketPath".

#include "session/transport.h"

#include <QString>
#include <QStringList>

// One connection profile. All fields are text as typed.
struct TConnection {
    QString Name;      // unique among the profiles; the name of its key
    QString Server;    // host name or dotted IPv4 address
    QString Port;      // TCP port as typed
    QString Database;  // namespace the session works in
    QString Encoding;  // the server's character encoding (textconv.h); empty: none
    TTransportKind Transport = TTransportKind::Tcp;  // "Connect through"
    QString SshDestination{};  // SSH: [user@]host[:port]
    QString RemoteCommand{};   // SSH: what ssh runs there; empty: the default
    QString SocketPath{};      // Local socket: its path
};

// What a profile connects to, for lists and messages: "HOST", "ssh
// [USER@]HOST[:PORT]" or "socket PATH".
QString ConnectionTarget(const TConnection &connection);

// Whether `name` can be stored as a profile key. Names that are empty, hold
// "/" or "\" (the store's key separators) or control characters are refused;
// `why`, when given, receives the reason as a user-facing sentence.
bool IsValidConnectionName(const QString &name, QString *why = nullptr);

// Replaces the contents of `list` with the names of all stored profiles, in
// the store's enumeration order. No Connections key gives an empty list.
void ListConnections(QStringList &list);
QStringList ListConnections();

// Fills Server, Port, Database, Encoding and the transport's fields of `connection` from the values
// stored for profile `name` that are present; missing values (and a missing
// profile) leave the fields untouched. Name is never changed.
void ReadConnection(const QString &name, TConnection &connection);

// Creates or updates the profile's key with its Address, Port, Database and
// Encoding values. Throws std::invalid_argument for a name that
// IsValidConnectionName refuses (nothing is written then).
void WriteConnection(const TConnection &connection);

// Removes the profile's key when it exists.
void DeleteConnection(const QString &name);
