/*
 * Text helpers for the debugger, with no state of their own. They parse positions typed by the
 * user, map source lines to code lines and LABEL+N^ROUTINE places, and build the M commands and
 * answer words sent to %oskdbg. They also split callback payloads of the form "kind\nbody" into
 * TDebugMessage and turn ZWRITE output into a tree of variables. TDebugRun uses the position and
 * place helpers when it sets breakpoints, and the message and answer helpers during each callback.
 */
#include "debugger/debugtext.h"

#include "routine-core/routinefiles.h"
#include "session/mvalue.h"

namespace {

bool IsLabelChar(char c)
{
    // Used both for labels at line start and for names after "^" or in ZWRITE lines.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%';
}

// The label at the start of a line ("" when the line starts with a blank).
QByteArray LineLabel(const QByteArray &line)
{
    int i = 0;
    // The scan stops at the first non-label character, so "EN(X) ;note" gives "EN".
    while (i < line.size() && IsLabelChar(line[i]))
        ++i;
    return line.left(i);
}

// A label: "%" or a letter first, then letters and digits; or all digits.
bool IsLabelName(const QByteArray &label)
{
    // Labels longer than 31 characters are refused. Non-numeric labels must follow the routine
    // name rules.
    if (label.isEmpty() || label.size() > 31)
        return false;
    bool digits = true;
    for (char c : label)
        digits = digits && c >= '0' && c <= '9';
    return digits || IsServerRoutineName(label);
}

// The index after a quoted M string starting at `i` (which holds the quote).
int SkipString(const QByteArray &text, int i)
{
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
            // A doubled quote is an escaped quote. For `"a""b"x` starting at 0, the result is 6,
            // the index of x. An unterminated string ends at the text's size.
            if (i + 1 < text.size() && text[i + 1] == '"')
                ++i;
            else
                return i + 1;
        }
    }
    return int(text.size());
}

} // namespace

bool IsCodeLine(const QByteArray &line)
{
    const QByteArray label = LineLabel(line);
    int i = int(label.size());
    // A label followed by "(" starts a formal list and counts as code even with nothing after it.
    if (!label.isEmpty() && i < line.size() && line[i] == '(')
        return true;
    // Blanks, tabs and dots (DO levels) are skipped. " . ;note" is not code, and a bare "EN" is
    // not code either.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '.'))
        ++i;
    return i < line.size() && line[i] != ';';
}

int CodeLineAtOrAfter(const QList<QByteArray> &lines, int line)
{
    for (int i = qMax(line, 1); i <= lines.size(); ++i) {
        if (IsCodeLine(lines[i - 1]))
            return i;
    }
    return 0;
}

QByteArray PlaceOfLine(const QList<QByteArray> &lines, int line, const QByteArray &routine)
{
    for (int i = qMin(line, int(lines.size())); i >= 1; --i) {
        const QByteArray label = LineLabel(lines[i - 1]);
        if (!label.isEmpty()) {
            const int offset = line - i;
            return label + (offset ? "+" + QByteArray::number(offset) : QByteArray()) + '^' + routine;
        }
    }
    return '+' + QByteArray::number(line) + '^' + routine;
}

bool ParseDebugPosition(const QByteArray &text, TDebugPosition &position)
{
    position = TDebugPosition();
    const int caret = text.indexOf('^');
    if (caret < 0)
        return false;
    const QByteArray before = text.left(caret);
    QByteArray after = text.mid(caret + 1);
    if (before.isEmpty()) {
        // ^ROUTINE:LINE
        const int colon = after.indexOf(':');
        if (colon < 0)
            return false;
        bool ok = false;
        position.Line = after.mid(colon + 1).toInt(&ok);
        position.Routine = after.left(colon);
        return ok && position.Line > 0 && IsServerRoutineName(position.Routine);
    }
    const int plus = before.indexOf('+');
    position.Label = plus < 0 ? before : before.left(plus);
    if (plus >= 0) {
        bool ok = false;
        position.Offset = before.mid(plus + 1).toInt(&ok);
        // Refused cases include "EN+^R" (no number), a negative offset, and "EN++2^R". "+0^R" is
        // refused because a label-less place needs an offset of at least 1.
        if (!ok || position.Offset < 0 || before.mid(plus + 1).startsWith('+'))
            return false;
        if (position.Label.isEmpty() && position.Offset < 1)
            return false;
    }
    position.Routine = after;
    // "EN^DEMO" is accepted with offset 0.
    return (position.Label.isEmpty() || IsLabelName(position.Label)) && IsServerRoutineName(position.Routine);
}

int PositionLine(const QList<QByteArray> &lines, const TDebugPosition &position)
{
    if (position.Line > 0)
        return position.Line;
    if (position.Label.isEmpty())
        return position.Offset;
    for (int i = 0; i < lines.size(); ++i) {
        if (LineLabel(lines[i]) == position.Label)
            return i + 1 + position.Offset;
    }
    return 0;
}

QList<QByteArray> RoutinesOfCommand(const QByteArray &command)
{
    QList<QByteArray> names;
    for (int i = 0; i < command.size(); ++i) {
        if (command[i] == '"') {
            // Carets inside string literals are ignored. `D ^DEMO W "^X",$$F^LIB` yields DEMO and
            // LIB, each listed once in first-seen order.
            i = SkipString(command, i) - 1;
            continue;
        }
        if (command[i] != '^')
            continue;
        int end = i + 1;
        while (end < command.size() && IsLabelChar(command[end]))
            ++end;
        const QByteArray name = command.mid(i + 1, end - i - 1);
        if (IsServerRoutineName(name) && !names.contains(name))
            names.append(name);
        i = end - 1;
    }
    return names;
}

bool IsToolsOwnPlace(const QByteArray &place)
{
    const qsizetype caret = place.lastIndexOf('^');
    // A place with no caret, an empty routine, or one of the tool's own routines is treated as the
    // tool's own.
    if (caret < 0)
        return true;
    const QByteArray routine = place.mid(caret + 1);
    return routine.isEmpty() || routine == "%oskdbg" || routine == "%osksrv" || routine == "%srv";
}

// A hit count below 1 is sent as 1.
QByteArray BreakpointCommand(const QByteArray &place, const QByteArray &condition, int hits)
{
    // The place has passed the name rules (no quotes in it); the condition is
    // the user's M expression, handed over as a string and put into the
    // ZBREAK action by the server.
    return "d brk^%oskdbg(\"" + place + "\"," + QuoteMString(condition) + ',' + QByteArray::number(qMax(hits, 1)) + ')';
}

QByteArray RunCommand(const QByteArray &command, bool breakOnError)
{
    // The command is quoted as one M string, and the break-on-error flag is sent as 1 or 0.
    return "d run^%oskdbg(" + QuoteMString(command) + ',' + (breakOnError ? "1" : "0") + ')';
}

QByteArray StopJobExpression(qint64 pid)
{
    return "$zsigproc(" + QByteArray::number(pid) + ",15)";
}

QByteArray NoInputExpression(qint64 pid)
{
    // Same form as StopJobExpression, but with signal 10.
    return "$zsigproc(" + QByteArray::number(pid) + ",10)";
}

QByteArray CommandAnswer(TDebugCommand command)
{
    switch (command) {
    case TDebugCommand::StepInto: return "into";
    case TDebugCommand::StepOver: return "over";
    case TDebugCommand::StepOut: return "outof";
    case TDebugCommand::Continue: return "go";
    case TDebugCommand::Stop: return "stop";
    }
    // A value outside the listed commands falls back to "go".
    return "go";
}

// The expression follows a newline, and the whole answer is read as one M string (see
// kExpressionLimit).
QByteArray PrintAnswer(const QByteArray &expression) { return "print\n" + expression; }
QByteArray VarsAnswer() { return "vars"; }
QByteArray StackAnswer() { return "stack"; }
QByteArray SyncAnswer() { return "sync"; }

QByteArray PingAnswer() { return "ping"; }

TDebugMessage ParseDebugMessage(const QByteArray &payload)
{
    TDebugMessage m;
    // Without a newline, the whole payload is the kind and the body is empty.
    const int nl = payload.indexOf('\n');
    const QByteArray kind = nl < 0 ? payload : payload.left(nl);
    const QByteArray body = nl < 0 ? QByteArray() : payload.mid(nl + 1);
    if (kind == "stop") {
        // Fields missing from the body come back empty through value().
        const QList<QByteArray> f = body.split('\n');
        m.Kind = TDebugMessage::dmStop;
        m.Reason = f.value(0);
        m.Place = f.value(1);
        m.Source = f.value(2);
        m.Status = f.value(3);
    } else if (kind == "value") {
        m.Kind = TDebugMessage::dmValue;
        m.Value = body;
    } else if (kind == "error") {
        m.Kind = TDebugMessage::dmError;
        m.Status = body;
    } else if (kind == "unread") {
        const int more = body.indexOf('\n');
        m.Kind = TDebugMessage::dmUnread;
        // "unread\n1\nabc\n" gives More true and Value "abc\n". Without a second newline, Value is
        // empty.
        m.More = body.left(more) == "1";
        m.Value = more < 0 ? QByteArray() : body.mid(more + 1);
    } else if (kind == "end") {
        m.Kind = TDebugMessage::dmEnd;
    } else if (kind == "noinput") {
        m.Kind = TDebugMessage::dmNoInput;
    } else if (kind == "vars" || kind == "stack") {
        m.Kind = kind == "vars" ? TDebugMessage::dmVars : TDebugMessage::dmStack;
        // An empty body leaves Lines empty, rather than holding one empty line from split.
        if (!body.isEmpty())
            m.Lines = body.split('\n');
    }
    return m;
}

bool SplitZwriteLine(const QByteArray &line, QByteArray &name, QList<QByteArray> &subscripts, QByteArray &value)
{
    subscripts.clear();
    int i = 0;
    while (i < line.size() && IsLabelChar(line[i]))
        ++i;
    // `X("a",2)=5` gives name X, subscripts `"a"` and `2`, and value `5`.
    name = line.left(i);
    if (name.isEmpty())
        return false;
    if (i < line.size() && line[i] == '(') {
        // Subscripts: literals and $C() joins, split at commas outside
        // strings and parentheses.
        int depth = 0, start = ++i;
        // depth skips the commas inside $C(...), so `X($C(1,2),3)=1` gives the subscripts
        // `$C(1,2)` and `3`.
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                i = SkipString(line, i) - 1;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && depth > 0) {
                --depth;
            } else if ((c == ',' || c == ')') && depth == 0) {
                subscripts.append(line.mid(start, i - start));
                start = i + 1;
                if (c == ')')
                    break;
            }
        }
        // A subscript list with no closing parenthesis makes the line unreadable.
        if (i >= line.size())
            return false;
        ++i;
    }
    if (i >= line.size() || line[i] != '=')
        return false;
    value = line.mid(i + 1);
    return true;
}

std::vector<std::unique_ptr<TDebugVariable>> BuildVariableTree(const QList<QByteArray> &lines)
{
    std::vector<std::unique_ptr<TDebugVariable>> roots;
    const auto child = [](std::vector<std::unique_ptr<TDebugVariable>> &list, const QByteArray &text) {
        // ZWRITE lists a name's nodes together and in order: the match, if
        // any, is the last entry.
        if (list.empty() || list.back()->Text != text) {
            list.push_back(std::make_unique<TDebugVariable>());
            list.back()->Text = text;
        }
        return list.back().get();
    };
    for (const QByteArray &line : lines) {
        QByteArray name, value;
        QList<QByteArray> subscripts;
        // Lines that do not split as name, subscripts and value are skipped.
        if (!SplitZwriteLine(line, name, subscripts, value))
            continue;
        TDebugVariable *node = child(roots, name);
        for (const QByteArray &s : subscripts)
            node = child(node->Children, s);
        // A node can hold both a value and children, as with X=1 followed by X(1)=2.
        node->Value = value;
        node->HasValue = true;
    }
    return roots;
}
