// osk debug 'D ENTRY^ROUTINE' [--break POS]... [--break-on-error]: runs an
// entry under the debugger on its own connection and takes commands from
// standard input at every stop, one a line:
//   step | next | out | continue     step into, over, out of; go on
//   print EXPR | vars | stack         the stopped frame's value, locals, calls
//   quit                              end the program (also end of input)
//   input TEXT                        a line for the program's READs
// Input lines are read while the program runs too: those at the head of
// what is not yet read go to the program at once; at a stop they wait for
// the command that lets the program go on. Once standard input has ended, a
// program quiet for 3 seconds is checked on the server: one waiting in a
// READ of its input ends the run (exit 1).
// At a stop it prints "stopped at LABEL+N^ROUTINE: <source line>" (after an
// M error, first "error: $ZSTATUS"); the program's output goes to standard
// output as it comes. A run ends with "finished" when its program came to
// its end (also by its own HALT), "stopped" when quit (or the end of
// standard input at a stop) ended it; otherwise with a message on standard
// error and exit 1 (an M error, the job ending while it answered a query)
// or 3 (the server is gone). A --break position naming a routine or a
// label the server does not have is a usage error (exit 2).
// POS is LABEL+N^ROUTINE or ^ROUTINE:LINE (1-based file line).

#include "tools/oskcommand.h"

#include "debugger/debugrun.h"
#include "session/oskconnect.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <cerrno>
#include <memory>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

namespace {

// Standard input as lines, read without blocking while the program runs.
class TInputLines {
public:
    // Reads what has arrived; with `block`, waits until a line is complete
    // or the input has ended.
    void Read(bool block)
    {
        while (!m_ended && !m_buffer.contains('\n')) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (!block && ::poll(&in, 1, 0) <= 0)
                return;
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ended = true;
                if (!m_buffer.isEmpty())
                    m_buffer += '\n';
                return;
            }
            m_buffer.append(chunk, n);
        }
    }
    bool HasLine() const { return m_buffer.contains('\n'); }
    // Whether no further line can come.
    bool Ended() const { return m_ended && !HasLine(); }
    QByteArray Peek() const { return m_buffer.left(m_buffer.indexOf('\n')); }
    QByteArray Take()
    {
        const QByteArray line = Peek();
        m_buffer.remove(0, line.size() + 1);
        return line;
    }

private:
    QByteArray m_buffer;
    bool m_ended = false;
};

// "input TEXT": TEXT as it stands (a line "input" alone is an empty line).
bool IsInputLine(const QByteArray &line) { return line == "input" || line.startsWith("input "); }
QByteArray InputText(const QByteArray &line) { return line.mid(6); }

class TScriptDebugger : public TServerWaitHandler {
public:
    explicit TScriptDebugger(TDebugRun &run) : m_run(run) {}

    // While the program runs: the input lines at the head of standard input
    // go to it.
    bool Waiting(TOskConnect &, qint64) override
    {
        m_input.Read(false);
        while (m_input.HasLine() && IsInputLine(m_input.Peek()))
            Input(InputText(m_input.Take()));
        // No more input can come: a program quiet for 3 seconds may wait in a
        // READ for ever; the server ends the run if it does.
        if (m_input.Ended() && m_quiet.isValid() && m_quiet.elapsed() > 3000 && OnInputEnded) {
            m_quiet.start();
            OnInputEnded();
        }
        return true;
    }
    std::function<void()> OnInputEnded;
    void WaitEnded(TOskConnect &) override {}

    void Output(const QByteArray &bytes)
    {
        m_quiet.start();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
        m_atLineStart = bytes.endsWith('\n');
    }

    // Our own lines start on a line of their own, whatever the program wrote.
    void Line(const QByteArray &text) { Output((m_atLineStart ? QByteArray() : QByteArray("\n")) + text + '\n'); }
    void EndLine()
    {
        if (!m_atLineStart)
            Output("\n");
    }

    QByteArray Message(const TDebugMessage &m)
    {
        m_quiet.invalidate();
        switch (m.Kind) {
        case TDebugMessage::dmStop:
            if (m.Reason == "error")
                Line("error: " + m.Status);
            Line(m.Place.isEmpty() ? QByteArray("stopped in the command line") : "stopped at " + m.Place + ": " + m.Source);
            break;
        case TDebugMessage::dmValue: Line(m.Value); break;
        case TDebugMessage::dmError: Line("error: " + m.Status); break;
        case TDebugMessage::dmVars:
        case TDebugMessage::dmStack:
            for (const QByteArray &l : m.Lines)
                Line(l);
            break;
        case TDebugMessage::dmUnread:  // the run answers these itself
        case TDebugMessage::dmEnd:
        case TDebugMessage::dmNoInput:
        case TDebugMessage::dmUnknown: break;
        }
        const QByteArray answer = NextCommand();
        m_quiet.start();
        return answer;
    }
    // The program runs from now on (quiet since).
    void Started() { m_quiet.start(); }

private:
    void Input(const QByteArray &text)
    {
        if (!m_run.SendInput(text))
            std::fprintf(stderr, "osk debug: input not sent: it holds a NUL, or the input not read since the last stop passes %lld KB\n",
                         static_cast<long long>(TDebugRun::kInputLimit / 1024));
    }

    QByteArray NextCommand()
    {
        for (;;) {
            m_input.Read(true);
            if (!m_input.HasLine())
                break;
            const QByteArray raw = m_input.Take();
            if (IsInputLine(raw)) {
                Input(InputText(raw));
                continue;
            }
            const QByteArray line = raw.trimmed();
            const QByteArray word = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '));
            if (word == "step") return CommandAnswer(TDebugCommand::StepInto);
            if (word == "next") return CommandAnswer(TDebugCommand::StepOver);
            if (word == "out") return CommandAnswer(TDebugCommand::StepOut);
            if (word == "continue") return CommandAnswer(TDebugCommand::Continue);
            if (word == "quit") return CommandAnswer(TDebugCommand::Stop);
            if (word == "vars") return VarsAnswer();
            if (word == "stack") return StackAnswer();
            if (word == "print" && line.size() > 6) {
                const QByteArray expression = line.mid(6).trimmed();
                if (expression.size() <= TDebugRun::kExpressionLimit)
                    return PrintAnswer(expression);
                std::fprintf(stderr, "osk debug: the expression is not evaluated: it passes %lld KB\n",
                             static_cast<long long>(TDebugRun::kExpressionLimit / 1024));
                continue;
            }
            if (!line.isEmpty())
                std::fprintf(stderr, "osk debug: unknown command \"%s\" (step, next, out, continue, print EXPR, vars, stack, input TEXT, quit)\n",
                             CutQuotedText(line).constData());
        }
        m_inputEnded = true;
        return CommandAnswer(TDebugCommand::Stop);
    }
public:
    // A stop found standard input at its end (and ended the run).
    bool InputEnded() const { return m_inputEnded; }

private:
    TDebugRun &m_run;
    TInputLines m_input;
    bool m_inputEnded = false;
    QElapsedTimer m_quiet;  // since the program last wrote or went on (invalid at a stop)
    bool m_atLineStart = true;
};

// A second connection to the run's server (nullptr when it cannot be opened).
std::unique_ptr<TOskConnect> ConnectAgain(OskContext &ctx)
{
    const TOskConnect &run = ctx.session();
    auto other = std::make_unique<TOskConnect>();
    other->SetServerAddress(run.ServerAddress());
    other->SetServerPort(run.ServerPort());
    other->SetConnectTimeout(run.ConnectTimeout() > 0 ? qMin(run.ConnectTimeout(), 5000) : 5000);
    other->SetReplyTimeout(5000);
    try {
        other->SetActive(true);
    } catch (const std::exception &) {
        return nullptr;
    }
    return other->Active() ? std::move(other) : nullptr;
}

// Whether the server still takes a connection: a run whose job ended while
// the program ran either HALTed (the server answers) or lost its server.
bool ServerAnswers(OskContext &ctx) { return ConnectAgain(ctx) != nullptr; }

int RunDebug(OskContext &ctx, const QStringList &args)
{
    QByteArray command;
    QList<TDebugMark> marks;
    bool breakOnError = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--break") && i + 1 < args.size()) {
            TDebugMark mark;
            mark.Place = args[++i].toLocal8Bit();
            TDebugPosition position;
            if (!ParseDebugPosition(mark.Place, position)) {
                std::fprintf(stderr, "osk debug: \"%s\" is not a position (LABEL+N^ROUTINE or ^ROUTINE:LINE)\n",
                             CutQuotedText(mark.Place).constData());
                return 2;
            }
            marks.append(mark);
        } else if (args[i] == QLatin1String("--break-on-error")) {
            breakOnError = true;
        } else if (command.isEmpty() && !args[i].startsWith(QLatin1String("--"))) {
            command = args[i].toLocal8Bit();
        } else {
            command.clear();
            break;
        }
    }
    if (command.isEmpty()) {
        std::fputs("usage: osk debug 'D ENTRY^ROUTINE' [--break POS]... [--break-on-error]\n", stderr);
        return 2;
    }

    TDebugRun run(ctx.session());
    QList<QByteArray> routines = RoutinesOfCommand(command);
    for (const TDebugMark &mark : marks) {
        TDebugPosition position;
        ParseDebugPosition(mark.Place, position);
        if (!routines.contains(position.Routine))
            routines.append(position.Routine);
    }
    const QString compileErrors = run.CompileErrors(routines);
    if (!compileErrors.isEmpty()) {
        std::fprintf(stderr, "osk debug: the program does not compile:\n%s\n", compileErrors.toLocal8Bit().constData());
        return 1;
    }
    bool notThere = false;
    for (const TDebugRun::TPlaced &p : run.SetBreakpoints(marks)) {
        if (!p.Refusal.isEmpty())
            std::fprintf(stderr, "osk debug: %s\n", p.Refusal.toLocal8Bit().constData());
        notThere = notThere || p.NotThere;
    }
    // a position naming what the server does not have is a bad argument
    if (notThere)
        return 2;
    TScriptDebugger script(run);
    run.OnOutput = [&script](const QByteArray &bytes) { script.Output(bytes); };
    run.OnMessage = [&script](const TDebugMessage &m) { return script.Message(m); };
    // At the end of standard input, a second connection asks the server to
    // end a run whose program waits in a READ.
    std::unique_ptr<TOskConnect> other;
    script.OnInputEnded = [&ctx, &other] {
        try {
            if (!other)
                other = ConnectAgain(ctx);
            if (other)
                other->Evaluate(NoInputExpression(ctx.session().SessionId().toLongLong()));
        } catch (const std::exception &) {
            other.reset();  // the server has gone: the run learns it on its own connection
        }
    };
    script.Started();
    TServerWaitHandler *const previous = TOskConnect::WaitHandler();
    TOskConnect::SetWaitHandler(&script);
    TDebugRun::TEnd end;
    try {
        end = run.Run(command, breakOnError);
    } catch (...) {
        TOskConnect::SetWaitHandler(previous);
        throw;
    }
    TOskConnect::SetWaitHandler(previous);
    if (const qsizetype unread = end.UnreadInput.count('\n'))
        std::fprintf(stderr, "osk debug: %lld line(s) of input were not read by the program\n", static_cast<long long>(unread));
    if (end.NoInput) {
        script.EndLine();
        std::fputs("osk debug: the program waits for input, and standard input has ended: the run is ended\n", stderr);
        return 1;
    }
    if (end.Error) {
        script.EndLine();
        std::fprintf(stderr, "error: %s\n", end.Status.constData());
        return 1;
    }
    if (end.Stopped || (end.Halted && end.LostAfter == CommandAnswer(TDebugCommand::Stop))) {
        script.Line("stopped");
        return 0;
    }
    if (end.Halted && end.LostAfter == PingAnswer()) {
        script.EndLine();
        std::fputs("osk debug: the server job ended while the program was stopped; the run is lost\n", stderr);
        return 3;
    }
    if (end.Halted && !end.LostAfter.isEmpty()) {
        // the job ended on a query at a stop (not by the program's HALT)
        script.EndLine();
        std::fprintf(stderr, "osk debug: the server job ended while answering \"%s\"; the run is lost\n",
                     CutQuotedText(QByteArray(end.LostAfter).replace('\n', ' ')).constData());
        return 1;
    }
    if (end.Halted && !ServerAnswers(ctx)) {
        script.EndLine();
        std::fputs("osk debug: the connection to the server was lost; the run is lost\n", stderr);
        return 3;
    }
    script.Line("finished");
    return 0;
}

const OskCommandRegistrar debugCommand(OskCommand{"debug", "debug 'D ENTRY^ROUTINE' [--break POS]... [--break-on-error]",
                                     "run an entry under the debugger; commands from standard input (step, next, out, "
                                     "continue, print EXPR, vars, stack, input TEXT, quit)", RunDebug,
    "Options:\n"
    "  --break POS        stop before POS: LABEL+N^ROUTINE or ^ROUTINE:LINE (the\n"
    "                     file's 1-based line); give it again for more places\n"
    "  --break-on-error   stop where an M error is raised, before it ends the run\n"
    "\n"
    "Example:\n"
    "  osk debug 'D ^DEMO' --break DEMO+5^DEMO"});

} // namespace
