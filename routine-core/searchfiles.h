#pragma once
// Searching text in the routines of the server: the matching engine, the
// lines the Search list shows, the search histories, and reading routine
// sources from the server in batches.
//
// Reading: the routine names and their source directories come from the
// file names of the source directories ($ZROUTINES order, as %RSEL finds
// them), listed in one request; the lines of many routines come back
// through one request that runs grep over their files on the server and sends
// its output as counted value chunks (every byte of a line arrives). For plain
// text, and for a regular expression that shows a text every match holds, the
// server passes on only the lines that may match (a pre-filter that never
// drops a hit); the client confirms every line with the search engine, which
// alone decides on whole words, case and regular expressions.

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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
// Sends the paths of the files in `dirs` (shell words) whose names match
// `glob` (a file-name pattern of letters, digits, "_" and "*"), each
// directory's after an entry "/", every entry ended by NUL, as value chunks of
// the running Execute.
QByteArray ListDirectoryFiles(const QByteArray &dirs, const QByteArray &glob);
// The same listing, an entry "//", then the lines grep selects with `filter`
// from `files` (shell words and patterns), as GrepFiles sends them.
QByteArray ListAndGrep(const QByteArray &dirs, const QByteArray &glob, const QByteArray &filter,
                       const QByteArray &files);
// %RSEL for one routine name (only names that pass the routine-name rule).
QByteArray SelectRoutine(const QByteArray &name);
QByteArray SelectedDirectory(const QByteArray &name);
// Sends, as value chunks, the lines grep selects with `filter` (grep
// options and patterns, shell-quoted) from `files` (shell words) as
// "PATH NUL number : text LF".
QByteArray GrepFiles(const QByteArray &filter, const QByteArray &files);
}  // namespace SearchMText

// The grep options and patterns that select, on the server, every line in
// which the search engine could find `text` (and some more), or nothing when
// no such filter is sure not to drop a hit: text beyond printable ASCII, or a
// regular expression without a RegexRequiredText (for one with it, the
// filter is that text's). Ignoring case, lines holding any byte above 127 are
// selected too.
// For a regular expression in the engine's dialect: the longest run of
// printable ASCII characters that every match holds, or nothing when the
// expression shows none for sure (alternation, option settings, only
// classes and groups).
std::optional<QString> RegexRequiredText(const QString &pattern);

std::optional<QByteArray> SearchPrefilter(const QString &text, bool caseSensitive, bool regularExpression);

// The routines whose names match `mask` (WildcardMatch) in name order, or,
// for a mask without "*" and "?", the one routine of that name (none when it
// has no source, or when the name is not a routine name).
QList<TServerRoutine> ListSearchRoutines(TOskConnect &session, const QByteArray &mask);

// Reads the sources of `routines` (a few requests in all); `onText` gets each
// routine's index and its lines (split as the editor splits a source file),
// in order. A missing file reads as no lines. `onText` returns false to stop.
void ReadRoutineSources(TOskConnect &session, const QList<TServerRoutine> &routines,
                        const std::function<bool(int index, const QList<QByteArray> &lines)> &onText);

// Reads only the lines of `routines` that grep selects with `filter`
// (SearchPrefilter); `onLines` gets each routine's index, in order, with its
// selected lines (1-based number, text), none for a routine without any.
void ReadCandidateLines(TOskConnect &session, const QList<TServerRoutine> &routines, const QByteArray &filter,
                        const std::function<bool(int index, const QList<QPair<int, QByteArray>> &lines)> &onLines);

// ReadCandidateLines with `filter` when there is one, otherwise every line of
// every routine (numbered from 1) through ReadRoutineSources.
void ReadSearchLines(TOskConnect &session, const QList<TServerRoutine> &routines,
                     const std::optional<QByteArray> &filter,
                     const std::function<bool(int index, const QList<QPair<int, QByteArray>> &lines)> &onLines);

// Largest command of one read request: the server runs a request through
// XECUTE, whose argument GT.M limits to 8,192 bytes (INDRMAXLEN).
inline constexpr int kSearchReadCommandBytes = 7600;

// Search in Files, as the editor's Search page and osk search run it.
struct TRoutineSearch {
    QString Text;        // the search text, untrimmed
    QString Mask;        // the routine mask, trimmed ("*", "A*", or one name)
    QStringList Types;   // SearchTypesForIndex of the type box
    bool CaseSensitive = false;
    bool WholeWords = false;
    bool RegularExpression = false;
};
struct TRoutineSearchTotals {
    int Occurrences = 0;
    int Routines = 0;
    bool Cancelled = false;
};

// Searches the routines of the mask: every routine is read once, every hit
// line confirmed by the engine and passed to `addLine` as SearchHitLine for
// the first type as it is found; the hits are repeated for each further type
// afterwards. `progress` (optional) gets the routines done and their number
// and returns false to stop. Throws std::runtime_error for a bad regular
// expression and the session's errors; the caller writes the "Searching for"
// line before and the totals (SearchTotalsLine) or "Search error: " after.
TRoutineSearchTotals SearchRoutines(TOskConnect &session, const TRoutineSearch &search,
                                    const std::function<void(const QString &line)> &addLine,
                                    const std::function<bool(int done, int total)> &progress = {});
