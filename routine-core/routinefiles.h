#pragma once
// Reading and writing routine source files on the server, and the files'
// modification stamps. Every M text these operations send is built in
// routinefiles.cpp, next to a comment on what it does on GT.M.
//
// Texts are byte strings. Names and locations given here are local text
// (UTF-8); they are converted to the server's encoding when they go into a
// command. Lines are local text without line ends.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>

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

// The source file text split into lines at LF; every other byte, CR
// included, belongs to its line, so the lines written back give the same
// bytes. An empty last line (the file ended with a line break) is dropped.
QList<QByteArray> SplitRoutineText(const QByteArray &text);

// Cuts a file's bytes, arriving in pieces, into the lines SplitRoutineText
// gives for the whole text converted from the server's encoding: each run of
// whole lines is converted as it completes (an LF is the same byte in every
// server encoding and never part of a multi-byte character), so the whole
// text is never held, nor copied, at once.
class TLineCutter {
public:
    explicit TLineCutter(QList<QByteArray> &lines) : m_lines(lines) {}
    void Add(QByteArrayView bytes);
    // The line after the last LF, when there is one; call once at the end.
    void Finish();

private:
    void Cut(const QByteArray &text);
    QList<QByteArray> &m_lines;
    QByteArray m_tail;  // the bytes after the last LF so far (server encoding)
};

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
// without duplicates, and (unless `withServerRoutines`) without the
// directories of the tools' own server routines (%osksrv, %srv), which are no
// place for the user's routines.
QList<QByteArray> ListSourceDirectories(TOskConnect &session, bool withServerRoutines = false);

struct TRoutineText {
    QList<QByteArray> Lines;
    QByteArray Stamp;     // empty when the stat reading failed
    QByteArray Location;  // the directory the text was read from
};

// Reads the routine's source file. When `location` is not a directory path,
// the routine's directory is asked from the server first (an empty result
// reads nothing). One request brings the file's stat line (taken first) and
// its bytes as counted value chunks, so every byte arrives: lines are split
// at LF only, and a CR, a NUL or any byte above 127 stays in its line.
// Throws std::invalid_argument for a location GT.M would expand (CheckLiteralPath).
TRoutineText ReadRoutineSource(TOskConnect &session, const QByteArray &name, const QByteArray &location);

// The bytes of a file on the server (a path in the server's encoding), read
// as ReadRoutineSource reads a routine; a missing file reads as no bytes.
QByteArray ReadRoutineFileBytes(TOskConnect &session, const QByteArray &path);

// Writes `lines` as the routine's source file in directory `location` and
// returns the file's new stamp. The one safe write every routine writer uses:
// the text goes into a temporary file with an unguessable name beside the
// routine, which takes the old file's owner and permission bits and is then
// renamed over it, so an interrupted or failed save leaves the old file
// byte-identical (and the temporary file is removed while the server can). A
// routine file that is a symbolic link is written through to its target.
// Lines are sent in a few large requests (see kWriteChunkBytes). Throws
// std::invalid_argument for a name GT.M refuses, a location that is not a
// directory or one GT.M would expand; an M error on the server as the
// session's EMConnectError and a failed rename as std::runtime_error, both
// naming the routine.
QByteArray WriteRoutineText(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                            const QList<QByteArray> &lines);
// The same for lines and a file path already in the server's encoding (the
// routine import writes the bytes of a transfer file as they are).
QByteArray WriteRoutineFile(TOskConnect &session, const QByteArray &name, const QByteArray &path,
                            const QList<QByteArray> &lines);

// The most bytes one streamed reply (a routine file, compiler output, a
// search batch) may bring; past it the session closes rather than let a
// runaway server fill the client's memory.
inline constexpr qsizetype kStreamedReplyLimit = qsizetype(256) * 1024 * 1024;

// Runs an Execute whose reply the server sends as value chunks (wo^%srv) and
// hands every chunk to `onChunk`, in order. For this request the session's
// reply limit is `limit`; OnGroupRead and the limit are put back afterwards.
void ExecuteChunked(TOskConnect &session, const QByteArray &command,
                    const std::function<void(const QByteArray &chunk)> &onChunk,
                    qsizetype limit = kStreamedReplyLimit);

// Throws std::invalid_argument, naming the character, for a path GT.M would
// not take literally in OPEN or ZLINK: it expands "$NAME" from the
// environment, so the file would land elsewhere.
void CheckLiteralPath(const QByteArray &path);

// Requests a save of `lines` needs: one per chunk plus the write (which also
// reports the new stamp).
int WriteRequestCount(const QList<QByteArray> &lines);
// Below the server's largest field (an M string, 1 MiB) with room to spare.
inline constexpr int kWriteChunkBytes = 960 * 1024;

// Modification stamp of the routine's file in `location`: "days,seconds" in
// $H form, or empty when stat cannot read the file.
QByteArray GetModStamp(TOskConnect &session, const QByteArray &name, const QByteArray &location);
