#pragma once
// The debugger's rules and texts, without a session: where a mark stops
// (the next line with code, as LABEL+N^ROUTINE of the saved source), the
// positions osk debug accepts, the M texts of the debug connection, and the
// payloads the server's %oskdbg routine sends at a stop.
//
// Protocol of a debug run (all on a connection of its own):
//   x  d brk^%oskdbg("LABEL+N^ROUTINE",condition,hits)   one per mark
//   t  d run^%oskdbg(command,onerror)                   the program; its
//      output streams as terminal output. At each stop the output pauses
//      (NUL) and a "<CALLBACK>" asks for a command; the answer is one of
//      into, over, outof, go, stop (the program goes on or ends) or a query
//      (print LF expr, vars, stack), answered by the next callback.
//      While the program runs, lines of input for its READs may be sent
//      (each ending with LF, no NUL). A client that has sent input answers
//      the next callback with sync first: the input the program had not read
//      comes back in unread callbacks, to be sent again when it goes on. The
//      end callback after the program's last line is answered with ok.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

// ---- where marks stop ----------------------------------------------------

// Whether source line `line` is one a breakpoint stops on: commands after
// the label and the line's dots, or a label with a formal list. Empty lines,
// comment-only lines and a bare label with a comment are not.
bool IsCodeLine(const QByteArray &line);

// The first line with code at or after 1-based `line`, or 0 when there is none.
int CodeLineAtOrAfter(const QList<QByteArray> &lines, int line);

// The place of 1-based `line` in `lines` as the server names it:
// "LABEL+N^ROUTINE" from the nearest label at or above the line ("LABEL^ROUTINE"
// on the label's own line), "+N^ROUTINE" when no label is above it.
QByteArray PlaceOfLine(const QList<QByteArray> &lines, int line, const QByteArray &routine);

// A position of osk debug: "LABEL+N^ROUTINE" (also "LABEL^ROUTINE",
// "+N^ROUTINE") or "^ROUTINE:LINE" with the 1-based line of the file.
struct TDebugPosition {
    QByteArray Routine;
    QByteArray Label;   // empty for a line position or "+N"
    int Offset = 0;     // LABEL+N: N
    int Line = 0;       // ^ROUTINE:LINE: the file line, else 0
};
// False for anything else, or when the routine or label is not a name.
bool ParseDebugPosition(const QByteArray &text, TDebugPosition &position);

// The 1-based file line of a position in `lines`, or 0 when its label is not
// there.
int PositionLine(const QList<QByteArray> &lines, const TDebugPosition &position);

// Whether `place` (LABEL+N^ROUTINE) is in one of the tools' own server
// routines (%oskdbg, %osksrv, %srv), or is no place at all (empty): never a
// place of the program, so never shown or opened as one.
bool IsToolsOwnPlace(const QByteArray &place);

// The routines a command line names after "^" (D TOTAL^DEMO(3), W $$SQUARE^X),
// each once, in order; names GT.M would refuse are left out.
QList<QByteArray> RoutinesOfCommand(const QByteArray &command);

// ---- M texts of the debug connection -------------------------------------

// Sets a breakpoint at `place` (a place PlaceOfLine made, or one that passed
// ParseDebugPosition) with an M condition (empty: always) and a hit count.
QByteArray BreakpointCommand(const QByteArray &place, const QByteArray &condition, int hits);
// Runs command line `command` (the user's own M, e.g. D ^DEMO) under the debugger.
QByteArray RunCommand(const QByteArray &command, bool breakOnError);
// An expression that ends server job `pid` (SIGTERM, as MUPIP STOP sends),
// for a run that does not come to a stop by itself.
QByteArray StopJobExpression(qint64 pid);
// An expression that interrupts server job `pid` (SIGUSR1) while it runs a
// debug run: when its program waits in a READ of the connection, the run
// ends with a noinput callback (the client has no more input for it).
QByteArray NoInputExpression(qint64 pid);

// ---- answers at a stop ---------------------------------------------------

enum class TDebugCommand { StepInto, StepOver, StepOut, Continue, Stop };
QByteArray CommandAnswer(TDebugCommand command);
QByteArray PrintAnswer(const QByteArray &expression);
QByteArray VarsAnswer();
QByteArray StackAnswer();
// The answer that asks for the input the program has not read (unread callbacks).
QByteArray SyncAnswer();
// The answer that asks whether the job is still there (answered by "pong").
QByteArray PingAnswer();

// ---- what the server sends at a stop -------------------------------------

// One callback payload: a stop, or the answer to a query.
struct TDebugMessage {
    enum TKind { dmStop, dmValue, dmError, dmVars, dmStack, dmUnread, dmEnd, dmNoInput, dmUnknown } Kind = dmUnknown;
    QByteArray Reason;   // Stop: "break", "step" or "error"
    QByteArray Place;    // Stop: LABEL+N^ROUTINE
    QByteArray Source;   // Stop: the source line
    QByteArray Status;   // Stop on an error, Error: $ZSTATUS
    QByteArray Value;    // Value: the value; Unread: input bytes the program had not read
    bool More = false;   // Unread: a further unread callback follows
    QList<QByteArray> Lines;  // Vars: ZWRITE lines; Stack: places, innermost first
};
TDebugMessage ParseDebugMessage(const QByteArray &payload);

// ---- variables -------------------------------------------------------------

// One name or subscript level of the stopped frame's variables: a tree built
// from ZWRITE lines. `Text` is the name, or the subscript as an M literal.
struct TDebugVariable {
    QByteArray Text;
    QByteArray Value;       // M literal, as ZWRITE writes it
    bool HasValue = false;
    std::vector<std::unique_ptr<TDebugVariable>> Children;
};
// The variables of ZWRITE lines (`X=1`, `A("k",2)="v"`) as trees, one per
// name, in the order the names first appear; subscripts nest in order.
// Lines that are not ZWRITE form (a truncation mark) are left out.
std::vector<std::unique_ptr<TDebugVariable>> BuildVariableTree(const QList<QByteArray> &lines);

// A ZWRITE line split into name, subscripts (each an M literal) and value;
// false when it is not one.
bool SplitZwriteLine(const QByteArray &line, QByteArray &name, QList<QByteArray> &subscripts, QByteArray &value);
