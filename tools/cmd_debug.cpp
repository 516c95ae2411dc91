// osk debug 'D ENTRY^ROUTINE' [--break POS]... [--break-on-error]: runs an
// entry under the debugger on its own connection and takes commands from
// standard input at every stop, one a line:
//   step | next | out | continue     step into, over, out of; go on
//   print EXPR | vars | stack         the stopped frame's value, locals, calls
//   quit                              end the program (also end of input)
//   input TEXT                        a line for the program's READs
// Input lines are read while the program runs too: those at the head of
// what is not yet read go to the program at once; at a stop they wait for
// the command that lets the program go on.
// At a stop it prints "stopped at LABEL+N^ROUTINE: <source line>" (after an
// M error, first "error: $ZSTATUS"); the program's output goes to standard
// output as it comes; "finished" ends a run that was not ended by an error
// (also one whose program HALTs).
// POS is LABEL+N^ROUTINE or ^ROUTINE:LINE (1-based file line).

#include "tools/oskcommand.h"

#include "debugger/debugrun.h"
#include "session/oskconnect.h"

#include <cerrno>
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
        return true;
    }
    void WaitEnded(TOskConnect &) override {}

    void Output(const QByteArray &bytes)
    {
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
        switch (m.Kind) {
        case TDebugMessage::dmStop:
            if (m.Reason == "error")
                Line("error: " + m.Status);
            Line("stopped at " + m.Place + ": " + m.Source);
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
        case TDebugMessage::dmUnknown: break;
        }
        return NextCommand();
    }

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
            if (word == "print" && line.size() > 6) return PrintAnswer(line.mid(6).trimmed());
            if (!line.isEmpty())
                std::fprintf(stderr, "osk debug: unknown command \"%s\" (step, next, out, continue, print EXPR, vars, stack, input TEXT, quit)\n",
                             line.constData());
        }
        return CommandAnswer(TDebugCommand::Stop);
    }
    TDebugRun &m_run;
    TInputLines m_input;
    bool m_atLineStart = true;
};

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
                std::fprintf(stderr, "osk debug: \"%s\" is not a position (LABEL+N^ROUTINE or ^ROUTINE:LINE)\n", mark.Place.constData());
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
    for (const TDebugRun::TPlaced &p : run.SetBreakpoints(marks)) {
        if (!p.Refusal.isEmpty())
            std::fprintf(stderr, "osk debug: %s\n", p.Refusal.toLocal8Bit().constData());
    }
    TScriptDebugger script(run);
    run.OnOutput = [&script](const QByteArray &bytes) { script.Output(bytes); };
    run.OnMessage = [&script](const TDebugMessage &m) { return script.Message(m); };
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
    if (end.Error) {
        script.EndLine();
        std::fprintf(stderr, "error: %s\n", end.Status.constData());
        return 1;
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
