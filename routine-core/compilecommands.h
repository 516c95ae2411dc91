#pragma once
// Compiling a routine on the GT.M server, and reading the compiler's and the
// routine search's output lines back into a place in a routine.
//
// The compile runs GT.M's mumps compiler through a PIPE device on the server
// with standard error joined to standard output (the compiler writes its
// messages to standard error); the server sends that output back as counted
// value chunks, so no output file is made in any folder, and then the routine
// is linked into the server process from the file just compiled.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TOskConnect;

namespace CompileMText {
// Compiles `path` (a full file path, local text converted by the caller) and
// sends the compiler's messages as value chunks of the running Execute.
QByteArray Compile(const QByteArray &path);
// Links the routine from the file just compiled (by its full path: a bare
// file name would link the first copy found in $ZROUTINES).
QByteArray LinkRoutine(const QByteArray &path);
}  // namespace CompileMText

// Compiles routine `name` whose source is in `location` and links it. Every
// byte of output the two requests produce (the compiler's messages) goes to
// `output`; the session's terminal-output and group-read events point there
// for the length of the call and are put back afterwards.
//
// A `location` that is not a directory path (empty, or a namespace) is asked
// from the server (%RSEL). Throws std::invalid_argument for a name GT.M
// refuses or a directory GT.M would expand (CheckLiteralPath), std::runtime_error when the routine has no source directory or a
// request ends in an M error, and the session's own errors.
void CompileRoutine(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                    const std::function<void(const QByteArray &)> &output);

// A place a Go to Line leads to.
struct TLineTarget {
    QString Routine;  // empty: the line does not lead anywhere
    QString Type;     // empty for compiler messages
    int Line = 0;     // 1-based
    bool Valid() const { return !Routine.isEmpty() && Line > 0; }
};

// The GT.M compiler reports an error in four lines: the source line, a marker
// line holding "^----", "At column C, line L, source module PATH" and the
// message. From any of the four (index into `lines`) this gives the routine
// (PATH's file name up to its first ".", a leading "_" read as "%") and L.
TLineTarget CompileMessageTarget(const QStringList &lines, int index);

// A routine search hit "File NAME.TYPE, line N: text".
TLineTarget SearchHitTarget(const QString &line);
