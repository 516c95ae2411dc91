/*
 * Stores earlier texts of each routine as timestamped files under one folder per server and
 * routine. Versions lists and sorts them from their file names, and Read returns one. Keep writes
 * a new version unless it equals the newest, then calls Prune to apply the count and size limits.
 * KeepBeforeSave is the single save-path entry: it reads the server's current text and hands it to
 * Keep.
 */
#include "navigation/localhistory.h"

#include "routine-core/routinefiles.h"
#include "routine-core/routinerules.h"
#include "session/oskconnect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <stdexcept>

namespace {

// The quoted 'T' takes three characters in the format but one in the output. A formatted stem is
// therefore kTimeFormat.size() - 2 = 18 characters, the figure used to split file names.
const QString kTimeFormat = QStringLiteral("yyyyMMdd'T'HHmmsszzz");

constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

// Version file names: the UTC time to the millisecond, "-N" when two fall in
// the same millisecond, ".m".
QDateTime TimeOfId(const QString &id)
{
    // A name whose first 18 characters are not such a time gives an invalid time, so Versions and
    // Read ignore that file.
    QDateTime time = QDateTime::fromString(id.left(kTimeFormat.size() - 2), kTimeFormat);
    time.setTimeZone(QTimeZone::utc());
    return time;
}

// The N of "-N" (0 without one): versions kept in the same millisecond.
int SequenceOfId(const QString &id)
{
    const QString rest = id.mid(kTimeFormat.size() - 2);
    // For "-3.m" the part before '.' is "3", giving 3. For a plain ".m" ending the result is 0.
    return rest.startsWith(QLatin1Char('-')) ? rest.mid(1).section(QLatin1Char('.'), 0, 0).toInt() : 0;
}

bool MakePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // Permissions are set even when the folder already existed, so every level ends up owner-only.
    QFile::setPermissions(path, kPrivateFolder);
    return true;
}

}  // namespace

TLocalHistory::TLocalHistory(const QString &root, int maxVersions, qint64 maxBytes)
    : m_root(root.isEmpty() ? DefaultRoot() : root)
    , m_maxVersions(qMax(1, maxVersions))
    , m_maxBytes(qMax<qint64>(0, maxBytes))
{
}

QString TLocalHistory::DefaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/history");
}

QString TLocalHistory::ServerKey(const QByteArray &address, int port)
{
    QString key = QString::fromUtf8(address);
    for (QChar &c : key) {
        const char16_t u = c.unicode();
        // Each UTF-16 unit outside the allowed set becomes '_'. Address "a:b" with port 80 gives
        // "a_b_80".
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                           || u == '-';
        if (!plain)
            c = u'_';
    }
    return key + QLatin1Char('_') + QString::number(port);
}

QString TLocalHistory::ServerKey(const TOskConnect &session)
{
    return ServerKey(session.ServerAddress(), session.ServerPort());
}

QString TLocalHistory::Folder(const QString &server, const QByteArray &routine) const
{
    // Rejecting '/', "." and ".." keeps the server part one folder directly under the root.
    if (!IsServerRoutineName(routine) || server.isEmpty() || server.contains(QLatin1Char('/'))
        || server == QLatin1String(".") || server == QLatin1String(".."))
        return QString();
    QByteArray file = RoutineFileName(routine);
    file.chop(2);  // ".m"
    return m_root + QLatin1Char('/') + server + QLatin1Char('/') + QString::fromLatin1(file);
}

QList<THistoryVersion> TLocalHistory::Versions(const QString &server, const QByteArray &routine) const
{
    QList<THistoryVersion> versions;
    const QString folder = Folder(server, routine);
    if (folder.isEmpty())
        return versions;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.m")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QDateTime time = TimeOfId(file.fileName());
        if (time.isValid())
            versions.append({file.fileName(), time, file.size()});
    }
    std::sort(versions.begin(), versions.end(), [](const THistoryVersion &a, const THistoryVersion &b) {
        // Versions kept in the same millisecond share a time, so the higher sequence counts as
        // newer.
        return a.Time != b.Time ? a.Time > b.Time : SequenceOfId(a.Id) > SequenceOfId(b.Id);
    });
    return versions;
}

QByteArray TLocalHistory::Read(const QString &server, const QByteArray &routine, const QString &id) const
{
    const QString folder = Folder(server, routine);
    // The id must be a plain version file name in this folder, not a path.
    if (folder.isEmpty() || id.contains(QLatin1Char('/')) || !TimeOfId(id).isValid())
        return QByteArray();
    QFile file(folder + QLatin1Char('/') + id);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool TLocalHistory::Keep(const QString &server, const QByteArray &routine, const QByteArray &text)
{
    const QString folder = Folder(server, routine);
    if (folder.isEmpty())
        return false;
    const QList<THistoryVersion> versions = Versions(server, routine);
    // Comparing with the newest version avoids storing the same text twice in a row.
    if (!versions.isEmpty() && Read(server, routine, versions.first().Id) == text)
        return false;
    if (!MakePrivateFolder(m_root) || !MakePrivateFolder(m_root + QLatin1Char('/') + server)
        || !MakePrivateFolder(folder))
        throw std::runtime_error("Cannot create the history folder " + folder.toStdString());

    const QString stem = QDateTime::currentDateTimeUtc().toString(kTimeFormat);
    // Within one millisecond the versions count on after the last one kept.
    int sequence = -1;
    // The search starts at -1, so the first version in a millisecond gets no suffix. With stem.m
    // and stem-1.m present, the new one is stem-2.m.
    for (const QString &id : QDir(folder).entryList({stem + QStringLiteral("*.m")}, QDir::Files))
        sequence = qMax(sequence, SequenceOfId(id));
    ++sequence;
    const QString name = stem + (sequence == 0 ? QString() : QLatin1Char('-') + QString::number(sequence))
                         + QStringLiteral(".m");

    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial version.
    QSaveFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error("Cannot keep the previous version of " + routine.toStdString() + ": "
                                 + file.errorString().toStdString());
    QFile::setPermissions(folder + QLatin1Char('/') + name, kPrivateFile);
    Prune(server, routine);
    return true;
}

void TLocalHistory::Prune(const QString &server, const QByteArray &routine) const
{
    const QString folder = Folder(server, routine);
    const QList<THistoryVersion> versions = Versions(server, routine);
    qint64 bytes = 0;
    for (int i = 0; i < versions.size(); ++i) {
        bytes += versions[i].Size;
        // The walk runs newest first and the byte total includes every version. Index 0 is never
        // removed, and once the total passes the limit all older ones go. With a 100-byte limit
        // and sizes 60, 50, 30, the totals 110 and 140 remove the second and third.
        if (i > 0 && (i >= m_maxVersions || bytes > m_maxBytes))
            QFile::remove(folder + QLatin1Char('/') + versions[i].Id);
    }
}

bool KeepBeforeSave(TLocalHistory &history, TOskConnect &session, const QByteArray &name,
                    const QByteArray &location)
{
    if (!IsServerRoutineName(name))
        return false;
    const TRoutineText current = ReadRoutineSource(session, name, location);
    // An empty stamp means the server has no file yet.
    if (current.Stamp.isEmpty())
        return false;  // no file on the server yet: nothing to lose
    return history.Keep(TLocalHistory::ServerKey(session), name, RoutineFileBytes(current.Lines));
}
