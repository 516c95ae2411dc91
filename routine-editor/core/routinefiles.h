#pragma once
// Reading and writing routine source files on the server, and the files'
// modification stamps. Every M text these operations send is built in
// routinefiles.cpp, next to a comment on what it does on GT.M.
//
// Texts are byte strings. Names and locations given here are local text
// (UTF-8); they are converted to the server's encoding when they go into a
// command. Lines are local text without line ends.

#include <QByteArray>
#include <QList>

class TOskConnect;

// A location that may be used as a file prefix: a directory path, i.e. not
// empty and ending with "/". A namespace ("USER") is not one.
bool IsDirectoryLocation(const QByteArray &location);

// The routine-name rule GT.M enforces: "%" or a letter first, then letters
// and digits, 1 to 31 characters ("%" alone included). Names that fail it
// are never put into an M or shell command.
bool IsServerRoutineName(const QByteArray &name);

// The $H stamp "days,seconds" of a stat time text ("YYYY-MM-DD hh:mm:ss.frac
// zone", local time of the server): days since 1840-12-31, seconds since
// midnight. Empty for a text that is not such a time (stat failed).
QByteArray StampFromStatLine(const QByteArray &text);

// A stamp "days,seconds" whose day number is a non-empty integer (a failed
// stat reading gives an empty or ",0"-like text, which is not valid).
bool IsValidModStamp(const QByteArray &stamp);

// The source file text split into lines: line breaks are LF, CR LF or CR;
// an empty last line (the file ended with a line break) is dropped.
QList<QByteArray> SplitRoutineText(const QByteArray &text);

// The bytes WriteRoutineText stores for `lines`: every line followed by LF,
// an empty line written as one blank.
QByteArray RoutineFileBytes(const QList<QByteArray> &lines);

// Single-quoted for the POSIX shell ('a'\''b').
QByteArray ShellQuote(const QByteArray &text);

// True when routine `name` can be found by the server ($TEXT of its first
// line is not empty). False, without a request, for a name GT.M refuses.
bool RoutineExists(TOskConnect &session, const QByteArray &name);

// The source directory %RSEL reports for the routine (ending with "/"), or
// empty when it has none.
QByteArray GetRoutineDirectory(TOskConnect &session, const QByteArray &name);

// The routine source directories of the server process, in $ZROUTINES order,
// without duplicates.
QList<QByteArray> ListSourceDirectories(TOskConnect &session);

struct TRoutineText {
    QList<QByteArray> Lines;
    QByteArray Stamp;     // empty when the stat reading failed
    QByteArray Location;  // the directory the text was read from
};

// Reads the routine's source file through cat. When `location` is not a
// directory path, the routine's directory is asked from the server first (an
// empty result reads nothing). One terminal request streams the file followed
// by its stat line, from which the stamp is taken.
TRoutineText ReadRoutineSource(TOskConnect &session, const QByteArray &name, const QByteArray &location);

// Writes `lines` as the routine's source file in directory `location` and
// returns the file's new stamp. The text goes into a temporary file beside
// the routine, which is then renamed over it, so an interrupted save leaves
// the old file whole. Lines are sent in a few large requests (see
// kWriteChunkBytes). Throws std::invalid_argument for a name GT.M refuses or a
// location that is not a directory, and the session's errors; a failed rename
// is reported as std::runtime_error.
QByteArray WriteRoutineText(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                            const QList<QByteArray> &lines);

// Requests a save of `lines` needs: one per chunk plus the write (which also
// reports the new stamp).
int WriteRequestCount(const QList<QByteArray> &lines);
inline constexpr int kWriteChunkBytes = 256 * 1024;

// Modification stamp of the routine's file in `location`: "days,seconds" in
// $H form, or empty when stat cannot read the file.
QByteArray GetModStamp(TOskConnect &session, const QByteArray &name, const QByteArray &location);
