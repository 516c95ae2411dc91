/*
 * Finds LABEL+N^ROUTINE entry references in one M line and resolves them to a routine line. A line
 * goes through the tokenizer token by token. A small state machine over the tokens spots where DO,
 * GOTO, JOB and ZBREAK arguments begin, along with $TEXT arguments and extrinsic calls. Each
 * candidate byte span goes through ParseEntryReference, so only well-formed references are kept.
 * Resolution reads the editor's own lines or the server's copy of the routine, then finds the
 * label and offset.
 */
#include "navigation/entryreference.h"

#include "highlighter/gtmtokenizer.h"
#include "routine-core/labels.h"
#include "routine-core/routinefiles.h"

#include <QRegularExpression>
#include <QStringList>

QByteArray TEntryReference::Text() const
{
    QByteArray text;
    if (Extrinsic)
        text += "$$";
    text += Label;
    if (HasOffset)
        text += '+' + QByteArray::number(Offset);
    if (!Routine.isEmpty())
        text += '^' + Routine;
    return text;
}

std::optional<TEntryReference> ParseEntryReference(const QByteArray &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\$\\$)?((?:%|[A-Za-z0-9])[A-Za-z0-9]*)?(?:\\+([0-9]{1,9}))?(?:\\^((?:%|[A-Za-z0-9])[A-Za-z0-9]*))?$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text.trimmed()));
    if (!m.hasMatch())
        return std::nullopt;
    TEntryReference reference;
    reference.Extrinsic = m.hasCaptured(1);
    reference.Label = m.captured(2).toLatin1();
    reference.HasOffset = m.hasCaptured(3);
    reference.Offset = reference.HasOffset ? m.captured(3).toInt() : 0;
    reference.Routine = m.captured(4).toLatin1();
    // A text like "$$" alone, or an empty text, matches the pattern but names nothing, so it is
    // refused.
    if (reference.Label.isEmpty() && reference.Routine.isEmpty() && !reference.HasOffset)
        return std::nullopt;
    if (reference.Extrinsic && reference.HasOffset)
        return std::nullopt;
    return reference;
}

namespace {

// Each token records the tokenizer's range state before and after it. A space that moves the state
// into rsArguments is how the scanner knows arguments begin.
struct TToken {
    int Kind;
    int Pos;
    int Len;
    int StateBefore;
    int StateAfter;
};

bool IsEntryCommand(const QByteArray &word)
{
    static const char *const commands[] = {"d", "do", "g", "goto", "j", "job", "zb", "zbreak"};
    const QByteArray lower = word.toLower();
    for (const char *c : commands)
        if (lower == c)
            return true;
    return false;
}

bool IsTextFunction(const QByteArray &word)
{
    const QByteArray lower = word.toLower();
    return lower == "$t" || lower == "$text";
}

}  // namespace

TEntryReferenceScanner::TEntryReferenceScanner()
    : m_tokenizer(std::make_unique<TGTMTokenizer>())
{
}

TEntryReferenceScanner::~TEntryReferenceScanner() = default;

std::vector<TFoundReference> TEntryReferenceScanner::References(const QByteArray &line)
{
    std::vector<TToken> tokens;
    TGTMTokenizer &h = *m_tokenizer;
    // The range is reset for every line, so state from a previous line never leaks into this one.
    h.ResetRange();
    int before = h.GetRange();
    h.SetLine(std::string_view(line.constData(), std::size_t(line.size())), 0);
    while (!h.GetEol()) {
        tokens.push_back({h.GetTokenKind(), h.GetTokenPos(), int(h.GetToken().size()), before, h.GetRange()});
        before = h.GetRange();
        h.Next();
    }

    const auto text = [&line, &tokens](std::size_t i) {
        return line.mid(tokens[i].Pos, tokens[i].Len);
    };
    // The bounds check lets callers probe i + 1 or i + 2 past the last token without a separate
    // test.
    const auto isSymbol = [&](std::size_t i, char c) {
        return i < tokens.size() && tokens[i].Kind == tkSymbol && line[tokens[i].Pos] == c;
    };

    std::vector<TFoundReference> found;
    const auto take = [&](int start, int end) {
        // Only spans that parse as a reference are kept. An argument like "X" still qualifies as a
        // label, but "@X" never reaches here, because takeArgument refuses a leading '@'.
        if (const auto reference = ParseEntryReference(line.mid(start, end - start)))
            found.push_back({start, end, *reference});
    };
    // An argument of DO/GOTO/JOB/ZBREAK or $TEXT starting at token i:
    // LABEL, LABEL^ROUTINE, ^ROUTINE, then "+" N and "^ROUTINE" where they fit.
    const auto takeArgument = [&](std::size_t i) {
        if (i >= tokens.size())
            return;
        std::size_t j = i;
        const int start = tokens[i].Pos;
        bool hasRoutine = false;
        if (tokens[j].Kind == tkIdentifier || tokens[j].Kind == tkNumber) {
            // When the first token already holds a '^', the routine comes with it, and no offset
            // or second routine is looked for.
            hasRoutine = text(j).contains('^');
            ++j;
        } else if (!isSymbol(j, '+')) {
            return;
        }
        if (!hasRoutine && isSymbol(j, '+') && j + 1 < tokens.size() && tokens[j + 1].Kind == tkNumber)
            j += 2;
        // The routine token must touch the previous token with no gap. "D A ^B" therefore does not
        // join ^B to A.
        if (!hasRoutine && j < tokens.size() && tokens[j].Kind == tkIdentifier && line[tokens[j].Pos] == '^'
            && tokens[j].Pos == tokens[j - 1].Pos + tokens[j - 1].Len)
            ++j;
        if (j == i)
            return;
        const int end = tokens[j - 1].Pos + tokens[j - 1].Len;
        take(start, end);
    };

    bool entryCommand = false;
    bool inArguments = false;
    bool argumentStart = false;
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TToken &t = tokens[i];
        // A start flag lives for exactly one token. It is read here and cleared at once, so only
        // the token right after a space, a top-level comma or a leading '-' can begin an argument.
        const bool atStart = argumentStart;
        argumentStart = false;
        switch (t.Kind) {
        case tkComment:
            // Nothing after a comment can be code, so scanning stops with what was found so far.
            return found;
        case tkKey:
            entryCommand = IsEntryCommand(text(i));
            inArguments = false;
            break;
        case tkSpace:
            // Only the space that enters the argument state starts arguments. A space that leaves
            // it ends the command, so the next command word decides again.
            if (t.StateAfter == rsArguments && t.StateBefore != rsArguments) {
                inArguments = true;
                argumentStart = true;
                depth = 0;
            } else if (t.StateBefore == rsArguments) {
                inArguments = false;
                entryCommand = false;
            }
            break;
        case tkUserFunction:
            // The whole token is offered; ParseEntryReference accepts it only if it has the
            // $$LABEL^ROUTINE shape.
            take(t.Pos, t.Pos + t.Len);
            break;
        case tkFunction:
            // Tokens i + 1 and i + 2 are the '(' and the first argument; isSymbol bounds the check
            // at the line's end.
            if (IsTextFunction(text(i)) && isSymbol(i + 1, '('))
                takeArgument(i + 2);
            break;
        case tkSymbol: {
            const char c = line[t.Pos];
            if (c == '(')
                ++depth;
            else if (c == ')')
                depth = qMax(0, depth - 1);
            else if (c == ',' && depth == 0 && inArguments)
                argumentStart = true;
            else if (c == '-' && atStart)
                argumentStart = true;  // ZBREAK -LABEL^ROUTINE removes a break
            break;
        }
        default:
            break;
        }
        // An argument is taken only at top level. In "D A(1,2),B", the comma inside the
        // parentheses starts nothing, and B is still found.
        if (atStart && entryCommand && inArguments && depth == 0
            && (t.Kind == tkIdentifier || t.Kind == tkNumber || isSymbol(i, '+')))
            takeArgument(i);
    }
    return found;
}

std::optional<TEntryReference> EntryReferenceAt(const QByteArray &line, int column)
{
    TEntryReferenceScanner scanner;
    // End is inclusive here, so a caret just right of the last character still counts. A fresh
    // scanner is made for each call.
    for (const TFoundReference &f : scanner.References(line))
        if (column >= f.Start && column <= f.End)
            return f.Reference;
    return std::nullopt;
}

std::optional<TEntryReference> EntryReferenceAt(const QString &line, int column)
{
    if (column < 0 || column > line.size())
        return std::nullopt;
    // The column becomes a byte offset by encoding the text left of it. After "é", column 1 is
    // byte 2.
    return EntryReferenceAt(line.toUtf8(), int(line.left(column).toUtf8().size()));
}

TEntryTarget ResolveInLines(const TEntryReference &reference, const QByteArray &routine,
                            const QList<QByteArray> &lines)
{
    TEntryTarget target;
    // A reference without ^ROUTINE stays in the routine it was written in.
    target.Routine = reference.Routine.isEmpty() ? routine : reference.Routine;
    if (target.Routine.isEmpty()) {
        target.Missing = TMissingPart::Routine;
        return target;
    }
    int index;
    // "^R" and "+0^R" both land on the first line without any label search.
    if (reference.Label.isEmpty() && reference.Offset == 0) {
        index = 0;
    } else {
        QStringList text;
        text.reserve(lines.size());
        for (const QByteArray &line : lines)
            text.append(QString::fromLatin1(line));
        QString where = QString::fromLatin1(reference.Label);
        if (reference.HasOffset)
            where += QLatin1Char('+') + QString::number(reference.Offset);
        index = LabelOffsetLine(text, where);
        // A failed lookup is a missing label when a label was named. With no label, it counts as
        // an offset past the end, caught below.
        if (index < 0 && !reference.Label.isEmpty()) {
            target.Missing = TMissingPart::Label;
            return target;
        }
    }
    // The label search may return a line past the text when the offset runs beyond the end.
    if (index < 0 || index >= lines.size()) {
        target.Missing = TMissingPart::Offset;
        return target;
    }
    target.Line = index + 1;
    target.Text = lines[index];
    return target;
}

TEntryTarget ResolveOnServer(TOskConnect &session, const TEntryReference &reference,
                             const QByteArray &currentRoutine, const QList<QByteArray> &currentLines)
{
    // The editor's own text is used even when the server copy differs, so unsaved edits are what
    // the jump sees.
    if (reference.Routine.isEmpty() || reference.Routine == currentRoutine)
        return ResolveInLines(reference, currentRoutine, currentLines);
    TEntryTarget missing;
    missing.Routine = reference.Routine;
    missing.Missing = TMissingPart::Routine;
    // An invalid name fails before RoutineExists is called, so no request goes out for it.
    if (!IsServerRoutineName(reference.Routine) || !RoutineExists(session, reference.Routine))
        return missing;
    const TRoutineText text = ReadRoutineSource(session, reference.Routine, QByteArray());
    // An empty Location means the read found no source, which is reported as a missing routine.
    if (text.Location.isEmpty())
        return missing;
    return ResolveInLines(reference, reference.Routine, text.Lines);
}

QString UnresolvedMessage(const TEntryReference &reference, const TEntryTarget &target)
{
    const QString routine = QString::fromLatin1(target.Routine);
    switch (target.Missing) {
    case TMissingPart::None:
        return QString();
    case TMissingPart::Routine:
        // With no routine at all, the message quotes the reference as written, since there is no
        // name to show.
        if (target.Routine.isEmpty())
            return QStringLiteral("No routine in \"%1\".").arg(QString::fromLatin1(reference.Text()));
        return QStringLiteral("Routine \"%1\" not found.").arg(routine);
    case TMissingPart::Label:
        return QStringLiteral("Label \"%1\" not found in %2.").arg(QString::fromLatin1(reference.Label), routine);
    case TMissingPart::Offset:
        return QStringLiteral("\"%1\" is past the end of %2.").arg(QString::fromLatin1(reference.Text()), routine);
    }
    // Reached only for a value outside the listed enumerators.
    return QString();
}
