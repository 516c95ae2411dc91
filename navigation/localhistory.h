#pragma once
// The local history of routines: before a save overwrites a routine on the
// server, the text the server had is kept in a folder of the user's data
// folder, one folder per server and routine, one file per version, so any
// saved-over version can be compared and restored.
//
//   <root>/<server key>/<routine file name without .m>/<UTC time>.m
//
// The root defaults to the application's data folder (QStandardPaths'
// AppDataLocation) + "/history"; folders are private to the user. Versions
// are kept newest first within the limits the caller sets: at most
// MaxVersions files and MaxBytes bytes per routine (the newest is always
// kept). A version is stored whole or not at all (written to a temporary
// file and renamed).
//
// What the save path provides: one call, before it writes the routine.
//
//   KeepBeforeSave(history, session, name, location);
//
// Call before writing ROUTINE on SERVER with the text currently on the
// server: it reads that text (one request) and keeps it, unless the server
// has no such file yet or the text equals the newest version kept.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class TOskConnect;

struct THistoryVersion {
    QString Id;      // the version's file name; Read takes it
    QDateTime Time;  // when it was kept (UTC)
    qint64 Size = 0; // bytes
};

class TLocalHistory {
public:
    static constexpr int kDefaultMaxVersions = 50;
    static constexpr qint64 kDefaultMaxBytes = 32 * 1024 * 1024;

    // `root` empty: DefaultRoot().
    explicit TLocalHistory(const QString &root = QString(), int maxVersions = kDefaultMaxVersions,
                           qint64 maxBytes = kDefaultMaxBytes);

    static QString DefaultRoot();
    // "HOST_PORT" with every character outside letters, digits, "." and "-"
    // turned into "_" (so it is one harmless folder name).
    static QString ServerKey(const QByteArray &address, int port);
    static QString ServerKey(const TOskConnect &session);

    QString Root() const { return m_root; }
    int MaxVersions() const { return m_maxVersions; }
    // The count limit for the versions kept from now on (at least 1).
    void SetMaxVersions(int versions) { m_maxVersions = versions < 1 ? 1 : versions; }
    qint64 MaxBytes() const { return m_maxBytes; }

    // Keeps `text` (the routine's lines as local UTF-8 text, each ended by
    // LF, as RoutineFileBytes gives them) as the newest
    // version and prunes. Returns false without storing for an invalid
    // routine name and when `text` equals the newest version; throws
    // std::runtime_error when the file cannot be written.
    bool Keep(const QString &server, const QByteArray &routine, const QByteArray &text);

    // The versions kept, newest first.
    QList<THistoryVersion> Versions(const QString &server, const QByteArray &routine) const;
    // A version's bytes; empty when it is not there.
    QByteArray Read(const QString &server, const QByteArray &routine, const QString &id) const;
    // Removes the versions beyond the limits.
    void Prune(const QString &server, const QByteArray &routine) const;

    // The routine's folder (empty for an invalid routine name).
    QString Folder(const QString &server, const QByteArray &routine) const;

private:
    QString m_root;
    int m_maxVersions;
    qint64 m_maxBytes;
};

// The save hook, see above. Returns whether a version was kept.
bool KeepBeforeSave(TLocalHistory &history, TOskConnect &session, const QByteArray &name,
                    const QByteArray &location);
