#pragma once
// One debug run on a connection of its own: sets the marks as breakpoints,
// runs the command line, streams the program's output and holds the
// dialogue at every stop. Synchronous: Run() returns when the program has
// ended; the handlers are called inside it, on the calling thread.
//
//   TOskConnect debugSession;  ... open it on the server ...
//   TDebugRun run(debugSession);
//   run.OnOutput = [](const QByteArray &bytes) { ... };
//   run.OnMessage = [](const TDebugMessage &m) { return CommandAnswer(TDebugCommand::StepOver); };
//   run.SetBreakpoints({{"DEMO", 5}});
//   const TDebugRun::TEnd end = run.Run("D ^DEMO", true);
//
// OnMessage receives each stop and each answer to a query, and returns the
// next answer (CommandAnswer, PrintAnswer, VarsAnswer, StackAnswer). The
// server job of the connection is the program: closing the connection ends
// it, and StopJob ends one that is busy and never stops.
//
// SendInput gives the program a line for its READs from the principal
// device, from a handler or an event processed during the run. Lines wait
// until the program reads them; at a stop the ones it has not read yet come
// back from the server and go out again when it goes on, so they keep their
// order with the lines typed while stopped. What it never read is in
// TEnd::UnreadInput.

#include "debugger/debugtext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class TOskConnect;

// A mark to become a breakpoint: a line of the routine's saved source, or a
// place; with an M condition and the pass from which on it stops.
struct TDebugMark {
    QByteArray Routine;
    int Line = 0;           // 1-based file line, or 0 when Place is given
    QByteArray Place;       // LABEL+N^ROUTINE (used when Line is 0)
    QByteArray Condition;   // empty: always
    int Hits = 1;
};

class TDebugRun {
public:
    explicit TDebugRun(TOskConnect &session);

    // Where a mark was set, or why it was refused.
    struct TPlaced {
        TDebugMark Mark;
        int Line = 0;          // the code line it stops on (0: refused)
        QByteArray Place;      // LABEL+N^ROUTINE of that line
        QString Refusal;       // the message when refused
        bool NotThere = false; // refused because its position names a routine
                               // or a label the server does not have
    };
    // Sets the marks as breakpoints. A mark on a line without code moves to
    // the next line with code; one after the last code line, or in a routine
    // the server does not have, is refused with a message.
    QList<TPlaced> SetBreakpoints(const QList<TDebugMark> &marks);

    struct TEnd {
        bool Error = false;   // the program ended by an M error
        QByteArray Status;    // its $ZSTATUS
        bool Stopped = false; // ended by a Stop answer
        bool Halted = false;  // the server job ended (the program's HALT, or
                              // the job ended from outside): the session is closed
        bool NoInput = false;   // ended waiting in a READ after NoInputExpression
        QByteArray UnreadInput; // input lines the program never read, each ending with LF
        QByteArray LostAfter;   // Halted at a stop: the last answer sent before the
                                // connection closed (a query such as "print ...", or
                                // the ping sent before the program is let go: the job
                                // ended, not by the program); empty when the program
                                // was running (its HALT, or the job ended from outside)
    };
    // Runs `command` (M command line) under the debugger until it ends. The
    // connection closing under the run ends it as Halted; the session's other
    // errors pass through.
    TEnd Run(const QByteArray &command, bool breakOnError);

    std::function<void(const QByteArray &bytes)> OnOutput;
    std::function<QByteArray(const TDebugMessage &message)> OnMessage;

    // The input a run sends between two stops at most (server bytes, line
    // ends counted): what the program has not read of it must fit an M
    // string when the server reads it back at the next stop.
    static constexpr qsizetype kInputLimit = 512 * 1024;
    // The longest expression a print answer carries (server bytes): the
    // server reads the answer as one M string.
    static constexpr qsizetype kExpressionLimit = 64 * 1024;
    // Queues `line` (server bytes, without its LF) for the program's READs.
    // False when no run is on its way, the line holds NUL or LF, or the
    // input since the last stop would pass kInputLimit.
    bool SendInput(const QByteArray &line);

    // Compiles `routines` (and links them into the run's job) before a run:
    // the compiler's messages of those that fail, empty when all compile.
    QString CompileErrors(const QList<QByteArray> &routines);

    // The source lines of a routine (its saved file), read once per run.
    QList<QByteArray> SourceLines(const QByteArray &routine);

    // Ends server job `pid` through `other` (a session that is not busy).
    static void StopJob(TOskConnect &other, qint64 pid);

private:
    QByteArray Answer(const TDebugMessage &message, TEnd &end);

    TOskConnect &m_session;
    // Input: while the program runs lines go out at once (m_sent counts what
    // went out since the server last gave back what was not read); during
    // a stop they wait in m_pending.
    bool m_running = false;
    bool m_atStop = false;
    QByteArray m_pending;
    QByteArray m_lastAnswer;
    QByteArray m_held;          // a command to the program, held while a ping asks
    bool m_pinging = false;     // whether the job is still there
    qsizetype m_sent = 0;
    QByteArray m_returned;      // unread input coming back in pieces
    TDebugMessage m_asked;      // the callback a sync answer put off
    QList<QByteArray> m_sourceNames;
    QList<QList<QByteArray>> m_sources;
};
