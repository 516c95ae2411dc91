/*
 * Runs one debug session at a time and turns the server's callbacks into signals for the UI. Start
 * opens a connection of its own, gathers the marks of the host's debug database, checks that the
 * routines compile, sets the breakpoints, caches their sources, and then blocks in TDebugRun::Run,
 * which calls Answer for every callback. At a stop, Answer queues stack, variable and watch
 * queries and runs a nested QEventLoop (m_wait). Continue, the step commands, Evaluate, AddWatch
 * and Stop fill in a command or query and quit that loop; Deliver routes each query's answer to
 * its signal. m_run and m_session are set only while Start is running.
 */
#include "debugger/ui/debugcontroller.h"

#include "debugger/debugrun.h"
#include "debugger/ui/debughost.h"
#include "marks/oskeldebugger.h"
#include "routine-core/routinefiles.h"
#include "routine-core/routinerules.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/messages.h"

#include <QEventLoop>

TDebugController::TDebugController(TDebugHost &host, QObject *parent)
    : QObject(parent), m_host(host)
{
}

TDebugController::~TDebugController() = default;

QString TDebugController::Local(const QByteArray &bytes) const { return QString::fromUtf8(ServerToLocal(bytes)); }
QByteArray TDebugController::Server(const QString &text) const { return LocalToServer(text.toUtf8()); }

void TDebugController::SetState(TState state)
{
    // Emits only on a real change, so stateChanged handlers such as ShowState run once per
    // transition.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void TDebugController::Start(const QString &command, bool breaking)
{
    // A second Start while a run is on is ignored. If saving the modified routines fails, nothing
    // changes, not even the history.
    if (m_state != dsIdle || command.trimmed().isEmpty())
        return;
    if (!m_host.SaveModifiedRoutines())
        return;
    m_history.removeAll(command);
    m_history.prepend(command);
    while (m_history.size() > 20)
        m_history.removeLast();

    // The session must outlive `run`. m_run points at that local object, so it is cleared further
    // down before `run` goes out of scope.
    std::unique_ptr<TOskConnect> session = m_host.OpenDebugSession();
    if (!session || !session->Active()) {
        ShowError(tr("A debug session could not be opened on the server."));
        return;
    }
    TDebugRun run(*session);
    m_run = &run;
    m_session = session.get();
    m_stopRequested = false;
    m_sourceNames.clear();
    m_sources.clear();
    SetState(dsRunning);

    QString ending = tr("finished");
    try {
        const QByteArray serverCommand = Server(command);
        QList<TDebugMark> marks;
        if (breaking) {
            const QString database = m_host.DebugDatabase();
            for (const auto &b : m_host.DebugMarks().Breakpoints) {
                // Only marks of the host's debug database count, compared case-insensitively. The
                // routine name loses its type suffix, and the condition is converted to the
                // server's encoding.
                if (b->Database.compare(database, Qt::CaseInsensitive) == 0)
                    marks.append({StripRoutineTypeSuffix(b->Routine.toLatin1()), b->Line, {}, Server(b->Condition), b->Hits});
            }
        }
        // The routines of the command plus every marked routine, each once, so the compile check
        // and the source cache cover both. D TOTAL^DEMO(3) with a mark in UTIL gives [DEMO, UTIL].
        QList<QByteArray> routines = RoutinesOfCommand(serverCommand);
        for (const TDebugMark &m : marks)
            if (!routines.contains(m.Routine))
                routines.append(m.Routine);
        const QString compileErrors = run.CompileErrors(routines);
        // When anything fails to compile, no breakpoint is set and the program never runs.
        if (!compileErrors.isEmpty()) {
            ending = tr("not started: the program does not compile");
            ShowError(tr("The program does not compile:\n%1").arg(compileErrors));
        } else {
            for (const TDebugRun::TPlaced &p : run.SetBreakpoints(marks)) {
                // A refused breakpoint is reported as output, and the run goes on without it.
                if (!p.Refusal.isEmpty())
                    emit output(tr("Breakpoint at line %1 of %2 not set: %3\n")
                                    .arg(p.Mark.Line).arg(QString::fromLatin1(p.Mark.Routine), p.Refusal));
            }
            // m_sourceNames and m_sources are parallel lists: the same index names a routine and
            // holds its lines.
            for (const QByteArray &routine : routines) {
                m_sourceNames.append(routine);
                m_sources.append(run.SourceLines(routine));
            }
            run.OnOutput = [this](const QByteArray &bytes) { emit output(Local(bytes)); };
            run.OnMessage = [this](const TDebugMessage &message) { return Answer(message); };
            // Errors break only when this is a breaking run and Break on Error is on.
            const TDebugRun::TEnd end = run.Run(serverCommand, breaking && m_breakOnError);
            // Unread input is counted in LF-ended lines, so "a\nb\n" reports 2.
            if (const qsizetype unread = end.UnreadInput.count('\n'))
                emit output(tr("[%n line(s) of input not read by the program]\n", nullptr, int(unread)));
            // The first matching case wins. A halt after the user's Stop counts as stopped, and
            // when nothing matches the ending stays "finished".
            if (end.Stopped || (end.Halted && m_stopRequested))
                ending = tr("stopped");
            else if (end.Halted && !end.LostAfter.isEmpty())
                ending = tr("ended: the server job ended while the program was stopped");
            else if (end.Halted)
                ending = tr("finished: the program halted");
            else if (end.Error)
                ending = tr("ended by an error: %1").arg(Local(end.Status));
        }
    } catch (const std::exception &e) {
        // Stop from another session ends the job, and the connection dropping then throws here, so
        // after a Stop request this is reported as a plain stop.
        ending = m_stopRequested ? tr("stopped") : tr("ended: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    // Everything belonging to the run is cleared and the state set to idle before finished is
    // emitted, so its handlers can start a new run.
    m_run = nullptr;
    m_session = nullptr;
    session.reset();  // closing the connection ends the server job
    m_stop = TDebugMessage();
    m_queries.clear();
    m_command.clear();
    m_host.SetCurrentLine(QString(), 0);
    SetState(dsIdle);
    emit finished(ending);
}

// Called inside the run for every callback: returns the next answer.
QByteArray TDebugController::Answer(const TDebugMessage &message)
{
    // A stop replaces the pending queries with stack, variables and then each watch with its
    // index. Any other message answers m_current, the query sent last, since each query is
    // answered by the next callback.
    if (message.Kind == TDebugMessage::dmStop) {
        m_stop = message;
        m_queries = {{Query::Stack, {}, 0}, {Query::Vars, {}, 0}};
        for (int i = 0; i < m_watches.size(); ++i)
            m_queries.append({Query::Watch, m_watches[i], i});
        SetState(dsStopped);
        ShowStop();
        emit stopped(m_stop);
    } else {
        Deliver(m_current, message);
    }
    // In order of priority: a stop request, then queued queries, then the user's command, else
    // wait. Queries therefore go out before the command that makes the program go on.
    for (;;) {
        if (m_stopRequested)
            return CommandAnswer(TDebugCommand::Stop);
        if (!m_queries.isEmpty()) {
            m_current = m_queries.takeFirst();
            switch (m_current.kind) {
            case Query::Stack: return StackAnswer();
            case Query::Vars: return VarsAnswer();
            case Query::Watch:
            case Query::Evaluate: return PrintAnswer(Server(m_current.expression));
            }
        }
        if (!m_command.isEmpty()) {
            const QByteArray command = m_command;
            m_command.clear();
            m_host.SetCurrentLine(QString(), 0);
            SetState(dsRunning);
            return command;
        }
        // Wait for the user, with the program's windows working.
        QEventLoop wait;
        m_wait = &wait;
        emit awaitingCommand();
        // A slot of awaitingCommand may already have given a command or stopped the run. A quit()
        // before exec() would not end the loop, so exec() is skipped in that case.
        if (m_command.isEmpty() && m_queries.isEmpty() && !m_stopRequested)
            wait.exec();
        m_wait = nullptr;
    }
}

void TDebugController::Deliver(const Query &query, const TDebugMessage &message)
{
    // For watches and Evaluate, an error answer becomes "<error: $ZSTATUS>" instead of a value.
    const QString value = message.Kind == TDebugMessage::dmError ? tr("<error: %1>").arg(Local(message.Status))
                                                                   : Local(message.Value);
    switch (query.kind) {
    case Query::Stack: {
        QList<QByteArray> places;
        for (const QByteArray &p : message.Lines)
            if (!IsToolsOwnPlace(p))
                places.append(p);
        emit stackChanged(places);
        break;
    }
    case Query::Vars: emit variablesChanged(message.Lines); break;
    case Query::Watch: emit watchValue(query.index, query.expression, value); break;
    case Query::Evaluate: emit evaluated(query.expression, value); break;
    }
}

void TDebugController::ShowStop()
{
    if (IsToolsOwnPlace(m_stop.Place))
        return;
    const int line = LineOfPlace(m_stop.Place);
    // The routine is whatever follows the first '^' of the place.
    const QString routine = QString::fromLatin1(m_stop.Place.mid(m_stop.Place.indexOf('^') + 1));
    m_host.ShowRoutineLine(routine, line);
    m_host.SetCurrentLine(routine, line);
}

int TDebugController::LineOfPlace(const QByteArray &place)
{
    TDebugPosition position;
    if (!ParseDebugPosition(place, position))
        return 0;
    int known = m_sourceNames.indexOf(position.Routine);
    if (known < 0) {
        // A routine the run stepped into: its saved source, read through the
        // editor's session (the run's own is inside the stop).
        QList<QByteArray> lines;
        TOskConnect &editor = m_host.EditorSession();
        if (editor.Active() && !editor.Busy()) {
            try {
                lines = ReadRoutineSource(editor, position.Routine, QByteArray()).Lines;
            } catch (const std::exception &) {
                lines.clear();
            }
        }
        m_sourceNames.append(position.Routine);
        m_sources.append(lines);
        known = int(m_sources.size()) - 1;
    }
    const int line = PositionLine(m_sources[known], position);
    // A position past the end of the cached source gives 0, and so does an empty cache.
    return line <= m_sources[known].size() ? line : 0;
}

void TDebugController::ShowPlace(const QByteArray &place)
{
    if (IsToolsOwnPlace(place))
        return;
    const int line = LineOfPlace(place);
    // Unlike ShowStop, this moves the view only and leaves the current-line marker where it is.
    m_host.ShowRoutineLine(QString::fromLatin1(place.mid(place.indexOf('^') + 1)), line);
}

void TDebugController::Command(const QByteArray &answer)
{
    // Commands count only while stopped. The waiting loop in Answer picks up m_command, and a
    // later command given before that replaces an earlier one.
    if (m_state != dsStopped)
        return;
    m_command = answer;
    if (m_wait)
        m_wait->quit();
}

void TDebugController::Continue() { Command(CommandAnswer(TDebugCommand::Continue)); }
void TDebugController::StepInto() { Command(CommandAnswer(TDebugCommand::StepInto)); }
void TDebugController::StepOver() { Command(CommandAnswer(TDebugCommand::StepOver)); }
void TDebugController::StepOut() { Command(CommandAnswer(TDebugCommand::StepOut)); }

void TDebugController::Evaluate(const QString &expression)
{
    if (m_state != dsStopped || expression.trimmed().isEmpty())
        return;
    // Appended after the stop's own queries; its answer comes through evaluated().
    m_queries.append({Query::Evaluate, expression.trimmed(), 0});
    if (m_wait)
        m_wait->quit();
}

bool TDebugController::SendInput(const QString &line)
{
    // Input is accepted while a run exists, whether it is running or stopped.
    if (!m_run)
        return false;
    if (!m_run->SendInput(Server(line))) {
        ShowError(tr("The line was not sent to the program: it holds a NUL character, or the input not read since the "
                     "last stop passes %1 KB.").arg(TDebugRun::kInputLimit / 1024));
        return false;
    }
    // as a terminal echoes what is typed
    emit output(line + QLatin1Char('\n'));
    return true;
}

void TDebugController::Stop()
{
    if (m_state == dsIdle)
        return;
    m_stopRequested = true;
    // While stopped, waking the wait is enough: Answer sees the flag and answers with the stop
    // command.
    if (m_state == dsStopped) {
        if (m_wait)
            m_wait->quit();
        return;
    }
    // The program runs and will not stop by itself: end its server job from
    // another session; the run then sees its connection go.
    const qint64 pid = m_session ? m_session->SessionId().toLongLong() : 0;
    // Without a usable job id nothing more is done, but the flag stays set, so whatever ends the
    // run is reported as stopped.
    if (pid <= 0)
        return;
    try {
        TOskConnect &editor = m_host.EditorSession();
        if (editor.Active() && !editor.Busy()) {
            TDebugRun::StopJob(editor, pid);
        } else if (std::unique_ptr<TOskConnect> other = m_host.OpenDebugSession(); other && other->Active()) {
            TDebugRun::StopJob(*other, pid);
        }
    } catch (const std::exception &e) {
        ShowError(tr("The program could not be stopped: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

void TDebugController::AddWatch(const QString &expression)
{
    const QString e = expression.trimmed();
    // Watches are trimmed, and a duplicate is ignored.
    if (e.isEmpty() || m_watches.contains(e))
        return;
    m_watches.append(e);
    const int index = int(m_watches.size()) - 1;
    if (m_state == dsStopped) {
        m_queries.append({Query::Watch, e, index});
        if (m_wait)
            m_wait->quit();
    } else {
        // Not stopped: the watch is listed with an empty value until the next stop fills it in.
        emit watchValue(index, e, QString());
    }
}

void TDebugController::RemoveWatch(int index)
{
    if (index >= 0 && index < m_watches.size())
        m_watches.removeAt(index);
}
