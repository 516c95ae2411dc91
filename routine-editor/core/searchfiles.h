#pragma once
// Searching text in the routines of the server: the matching engine, the
// lines the Search list shows, the search histories, and reading routine
// sources from the server in batches.
//
// Reading: the routine names and their source directories come from one
// SILENT^%RSEL run, fetched a batch of names at a time; the sources of many
// routines come back through one zsystem request that runs awk over their
// files and writes each file as a header line "F" followed by its lines, each
// after one blank, so file boundaries survive any routine text.

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

class TOskConnect;

// Matches one line of text against a search pattern: plain text or a regular
// expression (QRegularExpression's dialect), with or without case, whole
// words only (a match must not touch a letter, digit or "_" on either side).
class TTextSearchEngine {
public:
    TTextSearchEngine(const QString &pattern, bool caseSensitive, bool wholeWords, bool regularExpression);
    bool IsValid() const { return m_re.isValid(); }
    QString ErrorString() const { return m_re.errorString(); }
    bool Matches(const QString &line) const;

private:
    QRegularExpression m_re;
};

// Types searched for an index of the "Type of routines:" box: 0 INT, 1 MAC,
// 2 INC, 3 MAC and INC, 4 all three.
QStringList SearchTypesForIndex(int index);
// The box's entries, in index order.
QStringList SearchTypeNames();

// "Searching for TEXT in MASK.INT .MAC " (each type as "." + type + " ").
QString SearchingLine(const QString &text, const QString &mask, const QStringList &types);
// "File NAME.TYPE, line N: text".
QString SearchHitLine(const QString &name, const QString &type, int line, const QString &text);
// "Found N occurrence/s in M routine/s." or "Not found.".
QString SearchTotalsLine(int occurrences, int routines);

// A mask is a wildcard mask when it holds "*" or "?".
bool IsWildcardMask(const QString &mask);

// The history after a dialog closed with `text`: cut to at most 31 entries,
// the entry equal to `remove` taken out, `text` put on top.
QStringList PushHistory(QStringList history, const QString &text, const QString &remove);
// A stored history: the first 10 entries, one per line.
QString StoredHistory(const QStringList &history);
// Entries of a stored history (empty lines dropped).
QStringList HistoryEntries(const QString &stored);

// One routine on the server with the directory of its source.
struct TServerRoutine {
    QByteArray Name;       // server encoding
    QByteArray Directory;  // ends with "/"
};

namespace SearchMText {
// Runs %RSEL over every routine: %ZR(name)=source directory.
QByteArray SelectAllRoutines();
// Starts the walk over %ZR.
QByteArray StartWalk();
// Collects the next names after osksn into oskbl ("name TAB dir LF" ...),
// up to about `budget` bytes; osksn is left at the last name taken.
QByteArray CollectBatch(int budget);
QByteArray BatchExpression();
// %RSEL for one routine name (only names that pass the routine-name rule).
QByteArray SelectRoutine(const QByteArray &name);
QByteArray SelectedDirectory(const QByteArray &name);
// Streams the files (single-quoted paths) in the layout described above.
QByteArray SendFiles(const QList<QByteArray> &paths);
}  // namespace SearchMText

// The routines whose names match `mask` (WildcardMatch) in name order, or,
// for a mask without "*" and "?", the one routine of that name (none when it
// has no source, or when the name is not a routine name).
QList<TServerRoutine> ListSearchRoutines(TOskConnect &session, const QByteArray &mask);

// Reads the sources of `routines` (a few requests in all); `onText` gets each
// routine's index and its lines (split as the editor splits a source file),
// in order. A missing file reads as no lines. `onText` returns false to stop.
// Restores the session's terminal-output event.
void ReadRoutineSources(TOskConnect &session, const QList<TServerRoutine> &routines,
                        const std::function<bool(int index, const QList<QByteArray> &lines)> &onText);

// Largest command of one read request: the server runs a request through
// XECUTE, whose argument GT.M limits to 8,192 bytes (INDRMAXLEN).
inline constexpr int kSearchReadCommandBytes = 7600;
