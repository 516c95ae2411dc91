#include "debugger/debugrun.h"

#include "routine-core/compilecommands.h"
#include "routine-core/routinefiles.h"
#include "session/oskconnect.h"
#include "session/socketerror.h"

#include <QCoreApplication>

TDebugRun::TDebugRun(TOskConnect &session)
    : m_session(session)
{
}

QList<QByteArray> TDebugRun::SourceLines(const QByteArray &routine)
{
    const int known = m_sourceNames.indexOf(routine);
    if (known >= 0)
        return m_sources[known];
    QList<QByteArray> lines;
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
        if (line <= 0) {
            TDebugPosition position;
            if (!ParseDebugPosition(mark.Place, position)) {
                p.Refusal = QCoreApplication::translate("Debugger", "\"%1\" is not a position (LABEL+N^ROUTINE or ^ROUTINE:LINE).")
                                .arg(QString::fromLatin1(mark.Place));
                placed.append(p);
                continue;
            }
            routine = position.Routine;
            line = PositionLine(SourceLines(routine), position);
        }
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
    auto previousOutput = std::move(m_session.OnTerminalOutput);
    auto previousCallback = std::move(m_session.OnCallback);
    m_session.OnTerminalOutput = [this](TOskConnect &, const QByteArray &bytes) {
        if (OnOutput && !bytes.isEmpty())
            OnOutput(bytes);
    };
    m_session.OnCallback = [this, &end, &errorStop](TOskConnect &, const QByteArray &payload, QByteArray &answer) {
        const TDebugMessage message = ParseDebugMessage(payload);
        if (message.Kind == TDebugMessage::dmStop)
            errorStop = message.Reason == "error" ? message.Status : QByteArray();
        answer = OnMessage ? OnMessage(message) : CommandAnswer(TDebugCommand::Continue);
        if (answer == CommandAnswer(TDebugCommand::Stop))
            end.Stopped = true;
    };
    QByteArray reply;
    const auto restore = [&] {
        m_session.OnTerminalOutput = std::move(previousOutput);
        m_session.OnCallback = std::move(previousCallback);
    };
    try {
        reply = m_session.ExecuteTerminal(RunCommand(command, breakOnError));
    } catch (const ESocketError &e) {
        restore();
        if (e.Code != kPeerClosedCode)
            throw;
        end.Halted = true;
        return end;
    } catch (...) {
        restore();
        throw;
    }
    restore();

    if (reply.startsWith("<ERROR>")) {
        end.Error = true;
        end.Status = reply.mid(8);
        end.Status.chop(end.Status.endsWith('\0') ? 1 : 0);
    } else if (!errorStop.isEmpty() && !end.Stopped) {
        end.Error = true;
        end.Status = errorStop;
    }
    return end;
}

QString TDebugRun::CompileErrors(const QList<QByteArray> &routines)
{
    QString errors;
    for (const QByteArray &routine : routines) {
        if (!IsServerRoutineName(routine) || !RoutineExists(m_session, routine))
            continue;
        QByteArray messages;
        CompileRoutine(m_session, routine, QByteArray(), [&messages](const QByteArray &b) { messages += b; });
        if (messages.contains("-E-"))
            errors += QString::fromLocal8Bit(messages.trimmed()) + QLatin1Char('\n');
    }
    return errors.trimmed();
}

void TDebugRun::StopJob(TOskConnect &other, qint64 pid)
{
    other.Evaluate(StopJobExpression(pid));
}
