#pragma once
// The M texts that list routines and read routine sources on a GT.M server,
// and the request sequences that run them through the session. Names and
// directories are byte strings in the server's encoding; callers convert
// (ServerToLocal / LocalToServer) at their edge.
//
// Server side: GT.M's %RSEL (SILENT^%RSEL, init^%RSEL) and the %srv routine
// ($$pat^%srv, wo^%srv).

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>
#include <stdexcept>

class TOskConnect;

// The command texts, one function per text, as they are sent.
namespace RoutineMText {
// Turns the mask in rpat into an M pattern, in rpat.
QByteArray PatternFromMask();
// Starts a batch after routine `resume` ("" = from the first routine).
QByteArray StartBatch(const QByteArray &resume);
// Sends (wo^%srv) up to 1000 routine names after r that match rpat, each
// ended by LF, as one value; leaves r at the last name sent, or "" when the
// listing is done. %RSEL runs once per listing: its list is kept on the
// server between the batches.
QByteArray ListBatch();
// The expression read after a batch: the name to resume after.
QByteArray ResumeName();
// Whether the routine exists (links it when it does): "1" or "0".
QByteArray Exists(const QByteArray &name);
// Finds the routine's source file ...
QByteArray SelectRoutine(const QByteArray &name);
// ... and this expression gives its directory ("" when there is none).
QByteArray SelectedDirectory(const QByteArray &name);
}  // namespace RoutineMText

// A routine name or directory that cannot be put into a command safely.
class EBadRoutineArgument : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

inline constexpr int kRoutineBatchSize = 1000;

// Sets rpat on the server to the pattern of one mask item ("A*", "?B").
void PrepareRoutinePattern(TOskConnect &session, const QByteArray &mask);
// Fetches one batch of routine names after `resume` into `names` (appended)
// and returns the name to resume after: "" when the pattern is finished.
QByteArray FetchRoutineBatch(TOskConnect &session, const QByteArray &resume, QList<QByteArray> &names);
// Every routine matching a list mask (RoutineMaskPatterns): pattern after
// pattern, in batches; a name matching two patterns comes twice. `onBatch`,
// when given, is called after each batch with the number of names so far.
QList<QByteArray> ListRoutines(TOskConnect &session, const QByteArray &mask,
                               const std::function<void(int)> &onBatch = {});

// The routine source directories, each once, in $ZROUTINES order, without
// the tools' own server routines (ListSourceDirectories in server text).
QList<QByteArray> GetSourceDirectories(TOskConnect &session);
// The bytes of the routine's source file, every byte as stored (counted
// value chunks, see ReadRoutineFileBytes); a missing file reads as no bytes.
// An empty location is looked up with %RSEL (SelectRoutine). Throws
// EBadRoutineArgument for an invalid name or a location that is not a plain
// directory path (it must end with "/" and hold no control character; a
// quote is data like any other byte: the path reaches M as a string
// literal and the shell single-quoted), and when no
// source file of the routine is found; throws
// std::runtime_error when the server reports an error instead of "<OK>".
QByteArray ReadRoutineText(TOskConnect &session, const QByteArray &name, const QByteArray &location = {});
// The bytes of the routine's source file in its own directory (osk get), or
// nothing when the server knows no routine of that name ($TEXT). Whether it
// is known is asked only when no source file or no bytes are found, so a
// routine that is read costs no link of it on the server. Throws as
// ReadRoutineText for a routine known without a source file.
std::optional<QByteArray> ReadExistingRoutineText(TOskConnect &session, const QByteArray &name);
// Lines of a routine text, as SplitRoutineText splits them: at LF only.
QList<QByteArray> SplitRoutineLines(const QByteArray &text);
