/*
 * TDebugRun drives one debug run over a session of its own. SetBreakpoints turns each mark into a
 * code line and a LABEL+N^ROUTINE place with the debugtext helpers, then sends the breakpoint
 * command. Run swaps the session's terminal-output and callback handlers for its own, executes the
 * run command, and restores the old handlers on every way out. Each server callback goes through
 * Answer, which shares m_atStop, m_pending, m_sent and m_returned with SendInput to keep typed
 * input in order across stops. Routine sources are cached per object by SourceLines.
 */
#include "debugger/debugrun.h"

#include "routine-core/compilecommands.h"
#include "routine-core/routinefiles.h"
#include "session/oskconnect.h"
#include "session/socketerror.h"

#include <QCoreApplication>

#include <utility>

TDebugRun::TDebugRun(TOskConnect &session)
    : m_session(session)
{
}

QList<QByteArray> TDebugRun::SourceLines(const QByteArray &routine)
{
    // m_sourceNames and m_sources are parallel lists indexed alike. A routine that is missing is
    // cached as an empty list, so the server is not asked again.
    const int known = m_sourceNames.indexOf(routine);
    if (known >= 0)
        return m_sources[known];
    QList<QByteArray> lines;
    // Names failing the server name rules, or routines that do not exist, give empty lines and so
    // are refused later.
    if (IsServerRoutineName(routine) && RoutineExists(m_session, routine))
        lines = ReadRoutineSource(m_session, routine, QByteArray()).Lines;
    m_sourceNames.append(routine);
    m_sources.append(lines);
    return lines;
}

QList<TDebugRun::TPlaced> TDebugRun::SetBreakpoints(const QList<TDebugMark> &marks)
{
    QList<TPlaced> placed;
    QList<QByteArray> places;
    for (const TDebugMark &mark : marks) {
        TPlaced p;
        p.Mark = mark;
        QByteArray routine = mark.Routine;
        int line = mark.Line;
        // A mark without a line is resolved from its Place text, and the resolved routine replaces
        // mark.Routine.
        if (line <= 0) {
            TDebugPosition position;
            if (!ParseDebugPosition(mark.Place, position)) {
                p.Refusal = QCoreApplication::translate("Debugger", "\"%1\" is not a position (LABEL+N^ROUTINE or ^ROUTINE:LINE).")
                                .arg(QString::fromLatin1(mark.Place));
                placed.append(p);
                continue;
            }
            routine = position.Routine;
            const QList<QByteArray> lines = SourceLines(routine);
            line = PositionLine(lines, position);
            // PositionLine returns 0 only for a missing label. A label-less position carries an
            // offset of at least 1, so an out-of-range line is left to the range check below.
            if (lines.isEmpty() || (line == 0 && !position.Label.isEmpty())) {
                // worded as go to definition words a reference that does not resolve
                p.NotThere = true;
                p.Refusal = lines.isEmpty()
                    ? QCoreApplication::translate("Debugger", "Routine \"%1\" not found.").arg(QString::fromLatin1(routine))
                    : QCoreApplication::translate("Debugger", "Label \"%1\" not found in %2.")
                          .arg(QString::fromLatin1(position.Label), QString::fromLatin1(routine));
                placed.append(p);
                continue;
            }
        }
        // Hits the cache when the position branch above already read this routine.
        const QList<QByteArray> lines = SourceLines(routine);
        if (lines.isEmpty()) {
            p.Refusal = QCoreApplication::translate("Debugger", "Routine %1 was not found on the server.")
                            .arg(QString::fromLatin1(routine));
        } else if (line < 1 || line > lines.size()) {
            p.Refusal = QCoreApplication::translate("Debugger", "Routine %1 has no line %2.")
                            .arg(QString::fromLatin1(routine)).arg(line);
        } else if (const int code = CodeLineAtOrAfter(lines, line); code == 0) {
            p.Refusal = QCoreApplication::translate("Debugger", "No line with code follows line %2 of %1: the breakpoint is not set.")
                            .arg(QString::fromLatin1(routine)).arg(line);
        } else {
            p.Line = code;
            p.Place = PlaceOfLine(lines, code, routine);
            try {
                // Only EMConnectError is caught here; other session exceptions leave
                // SetBreakpoints.
                m_session.Execute(BreakpointCommand(p.Place, mark.Condition, mark.Hits));
            } catch (const EMConnectError &e) {
                // the server refused the place (a label it does not know)
                p.Line = 0;
                p.Refusal = QString::fromLocal8Bit(e.what());
            }
            // Two marks that land on one line are one breakpoint (the later one).
            const int same = places.indexOf(p.Place);
            if (same >= 0 && p.Line)
                placed[same].Line = 0, placed[same].Refusal = QCoreApplication::translate("Debugger", "Another mark stops on the same line.");
        }
        places.append(p.Place);
        placed.append(p);
    }
    return placed;
}

TDebugRun::TEnd TDebugRun::Run(const QByteArray &command, bool breakOnError)
{
    TEnd end;
    QByteArray errorStop;
    // The previous handlers are moved out and are put back by `restore` on every path, including
    // rethrows.
    auto previousOutput = std::move(m_session.OnTerminalOutput);
    auto previousCallback = std::move(m_session.OnCallback);
    m_session.OnTerminalOutput = [this](TOskConnect &, const QByteArray &bytes) {
        if (OnOutput && !bytes.isEmpty())
            OnOutput(bytes);
    };
    // end and errorStop are captured by reference, so the handlers must be replaced before Run
    // returns.
    m_session.OnCallback = [this, &end, &errorStop](TOskConnect &, const QByteArray &payload, QByteArray &answer) {
        const TDebugMessage message = ParseDebugMessage(payload);
        // Only the latest stop counts: a later stop for another reason clears the error status.
        if (message.Kind == TDebugMessage::dmStop)
            errorStop = message.Reason == "error" ? message.Status : QByteArray();
        answer = Answer(message, end);
        m_lastAnswer = answer;
    };
    // output shows as it comes: a prompt before a READ too
    const bool passOnPause = m_session.TerminalPassOnPause();
    m_session.SetTerminalPassOnPause(true);
    // Per-run state is reset here, but the source cache is kept.
    m_running = true;
    m_atStop = false;
    m_pending.clear();
    m_returned.clear();
    m_lastAnswer.clear();
    m_held.clear();
    m_pinging = false;
    m_sent = 0;
    QByteArray reply;
    const auto restore = [&] {
        m_running = false;
        m_session.SetTerminalPassOnPause(passOnPause);
        m_session.OnTerminalOutput = std::move(previousOutput);
        m_session.OnCallback = std::move(previousCallback);
    };
    try {
        reply = m_session.ExecuteTerminal(RunCommand(command, breakOnError));
    } catch (const ESocketError &e) {
        restore();
        // A closed peer is the job ending. Other socket errors propagate after the handlers are
        // restored.
        if (e.Code != kPeerClosedCode)
            throw;
        end.Halted = true;
        // At a stop, the last answer sent (a query, or the ping) is what the job ended under.
        if (m_atStop)
            end.LostAfter = m_lastAnswer;
        return end;
    } catch (...) {
        restore();
        throw;
    }
    restore();

    if (reply.startsWith("<ERROR>")) {
        end.Error = true;
        // Skips the 7-byte "<ERROR>" tag and the byte after it, then drops one trailing NUL if
        // present.
        end.Status = reply.mid(8);
        end.Status.chop(end.Status.endsWith('\0') ? 1 : 0);
    } else if (!errorStop.isEmpty() && !end.Stopped) {
        end.Error = true;
        end.Status = errorStop;
    }
    return end;
}

// The answer to one callback of the run. Input sent since the last stop may
// wait unread in front of the answer: the first answer then asks for it back
// (sync), and the callback itself is answered once it is all back.
QByteArray TDebugRun::Answer(const TDebugMessage &message, TEnd &end)
{
    // Any callback means the job is waiting at the server for this answer.
    m_atStop = true;
    TDebugMessage asked = message;
    if (message.Kind == TDebugMessage::dmUnread) {
        // Unread input comes back in pieces. A piece with More set gets another sync, and the last
        // piece goes in front of the lines typed while stopped.
        m_returned += message.Value;
        if (message.More)
            return SyncAnswer();
        m_pending.prepend(std::exchange(m_returned, QByteArray()));
        m_sent = 0;
        // The callback that was put off by the first sync is answered now.
        asked = m_asked;
    } else if (m_sent > 0) {
        m_asked = message;
        return SyncAnswer();
    }
    if (asked.Kind == TDebugMessage::dmNoInput) {
        end.NoInput = true;
        return "ok";
    }
    if (asked.Kind == TDebugMessage::dmEnd) {
        end.UnreadInput = std::exchange(m_pending, QByteArray());
        return "ok";
    }
    QByteArray answer;
    // While pinging, this callback is the job's reply to the ping, so the held command is sent.
    const bool pong = m_pinging;
    if (pong) {
        // the job is still there: the command the ping held goes now
        answer = std::exchange(m_held, QByteArray());
        m_pinging = false;
    } else {
        answer = OnMessage ? OnMessage(asked) : CommandAnswer(TDebugCommand::Continue);
    }
    // Stop ends the run, and the queued input is reported as never read.
    if (answer == CommandAnswer(TDebugCommand::Stop)) {
        end.Stopped = true;
        end.UnreadInput = std::exchange(m_pending, QByteArray());
    } else if (answer == CommandAnswer(TDebugCommand::StepInto) || answer == CommandAnswer(TDebugCommand::StepOver)
               || answer == CommandAnswer(TDebugCommand::StepOut) || answer == CommandAnswer(TDebugCommand::Continue)) {
        if (!pong) {
            // Once the program goes on, a connection that closes is its end
            // (a HALT): first make sure the job did not end while stopped.
            m_held = answer;
            m_pinging = true;
            // m_atStop stays true, so a connection closing now sets LostAfter to the ping.
            return PingAnswer();
        }
        // the program goes on: what waited goes out right after the answer
        m_atStop = false;
        // m_sent restarts from what is flushed now, because the server just handed back everything
        // that was unread.
        m_sent = m_pending.size();
        m_session.SendTerminalInput(std::exchange(m_pending, QByteArray()));
    }
    // Query answers (print, vars, stack) leave the job stopped, with input still queued.
    return answer;
}

bool TDebugRun::SendInput(const QByteArray &line)
{
    if (!m_running || line.contains('\0') || line.contains('\n'))
        return false;
    // The count covers all input since the last stop, plus the LF. For example, with 524,000 bytes
    // already sent, a 287-byte line reaches exactly 524,288 and passes, while one byte more is
    // refused.
    if (m_sent + m_pending.size() + m_returned.size() + line.size() + 1 > kInputLimit)
        return false;
    // At a stop, a line is queued so that the unread lines returned by the sync go out before it.
    if (m_atStop) {
        m_pending += line + '\n';
    } else {
        m_sent += line.size() + 1;
        m_session.SendTerminalInput(line + '\n');
    }
    return true;
}

QString TDebugRun::CompileErrors(const QList<QByteArray> &routines)
{
    QString errors;
    for (const QByteArray &routine : routines) {
        // Routines that do not exist are skipped, not reported.
        if (!IsServerRoutineName(routine) || !RoutineExists(m_session, routine))
            continue;
        QByteArray messages;
        CompileRoutine(m_session, routine, QByteArray(), [&messages](const QByteArray &b) { messages += b; });
        // A routine is counted as failing only when its compiler output contains "-E-".
        if (messages.contains("-E-"))
            errors += QString::fromLocal8Bit(messages.trimmed()) + QLatin1Char('\n');
    }
    return errors.trimmed();
}

void TDebugRun::StopJob(TOskConnect &other, qint64 pid)
{
    // Evaluates $zsigproc with signal 15 for `pid` on the other session, because the run's own
    // session is busy.
    other.Evaluate(StopJobExpression(pid));
}
