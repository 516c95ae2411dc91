/*
 * Builds the M command and expression text sent through a TOskConnect session, and uses it to list
 * routines by mask, find source directories and read one routine's source. ListRoutines sets the
 * server variable rpat for each pattern, then calls FetchRoutineBatch until it returns an empty
 * resume name. Each batch runs StartBatch and then ListBatch, and collects names through
 * OnGroupRead while the batch runs. Server variables such as rpat, c, limit, r, d, %ZR and %ZE
 * carry state from one request to the next, so the calls must come in the order shown.
 * ReadRoutineText finds and checks a directory, then gathers the output of a shell cat through
 * OnTerminalOutput.
 */
#include "routine-editor/core/routinequeries.h"

#include "routine-editor/core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"

namespace RoutineMText {

QByteArray PatternFromMask()
{
    // Replaces rpat on the server with $$pat^%srv(rpat), which ListBatch uses as an indirect
    // pattern (r?@rpat); rpat must already be set by PrepareRoutinePattern.
    return "s rpat=$$pat^%srv(rpat)";
}

QByteArray StartBatch(const QByteArray &resume)
{
    // Resets the match counter c and starts r at `resume`, which goes through DoubleQuotes so it
    // stays one M string literal; an empty resume makes the first $o start from the first name.
    return "s c=0,limit=" + QByteArray::number(kRoutineBatchSize) + ",r=\"" + DoubleQuotes(resume) + "\"";
}

QByteArray ListBatch()
{
    // %RSEL lists every routine source into %ZR in collation order; the loop
    // walks on from r and stops after `limit` matches with r at the last one.
    return "k %ZR,%ZE d SILENT^%RSEL(\"*\",\"SRC\") f  s r=$o(%ZR(r)) q:r=\"\"  i r?@rpat s c=c+1 d wo^%srv(r) q:c=limit";
}

QByteArray ResumeName()
{
    // After ListBatch, r is the last name taken when the batch filled up, or "" when $o ran off
    // the end, and that "" ends the loop in ListRoutines.
    return "r";
}

QByteArray Exists(const QByteArray &name)
{
    // True when $t(+0^name) gives a first line of non-zero length; the name goes in unquoted, so
    // the server reads it as M code.
    return "$l($t(+0^" + name + "))'=0";
}

QByteArray SelectRoutine(const QByteArray &name)
{
    // Runs %RSEL for this one name, which leaves %ZR(name) set to the source directory when it
    // finds one.
    return "k %ZR,%ZE d SILENT^%RSEL(\"" + DoubleQuotes(name) + "\",\"SRC\")";
}

QByteArray SelectedDirectory(const QByteArray &name)
{
    // $g gives "" when %RSEL found no source, and ReadRoutineText turns that into an error.
    return "$g(%ZR(\"" + DoubleQuotes(name) + "\"))";
}

QByteArray InitDirectories()
{
    // init^%RSEL needs %ZE (the source extension) when $ZROUTINES has an
    // object(source) entry.
    return "k d s %ZE=\".m\" d init^%RSEL";
}

QByteArray NextDirectoryKey(const QByteArray &key)
{
    // Walks the subscripts of d: an empty key gives the first one, and "" after the last ends
    // GetSourceDirectories.
    return "$o(d(\"" + DoubleQuotes(key) + "\"))";
}

QByteArray DirectoryAt(const QByteArray &key)
{
    return "$g(d(\"" + DoubleQuotes(key) + "\"))";
}

QByteArray CatSource(const QByteArray &location, const QByteArray &name)
{
    // The path is single-quoted for the shell; ReadRoutineText refuses
    // locations holding a quote of either kind.
    return "zsystem \"cat '" + RoutineServerFileName(location, name) + "'\"";
}

}  // namespace RoutineMText

void PrepareRoutinePattern(TOskConnect &session, const QByteArray &mask)
{
    // The type suffix is stripped from the mask before it becomes the server's rpat.
    session.SetVariable("rpat", StripRoutineTypeSuffix(mask));
    session.Execute(RoutineMText::PatternFromMask());
}

QByteArray FetchRoutineBatch(TOskConnect &session, const QByteArray &resume, QList<QByteArray> &names)
{
    // The guard also clears the handler when Execute throws, so the lambda never outlives `names`,
    // which it holds by reference.
    struct ClearEvent {
        TOskConnect &s;
        ~ClearEvent() { s.OnGroupRead = nullptr; }
    } clear{session};
    // Each group value read while the batch runs is appended; empty values are skipped, and cont
    // stays true so reading goes on.
    session.OnGroupRead = [&names](TOskConnect &, const QByteArray &value, bool &cont) {
        if (!value.isEmpty())
            names.append(value);
        cont = true;
    };
    session.Execute(RoutineMText::StartBatch(resume));
    session.Execute(RoutineMText::ListBatch());
    // Cleared before the Evaluate, so the reply holding r is not taken as a routine name.
    session.OnGroupRead = nullptr;
    return session.Evaluate(RoutineMText::ResumeName());
}

QList<QByteArray> ListRoutines(TOskConnect &session, const QByteArray &mask, const std::function<void(int)> &onBatch)
{
    QList<QByteArray> names;
    // Each pattern gets its own walk from the start; names from all patterns build up in one list,
    // and a name matched by two patterns appears twice.
    for (const QByteArray &pattern : RoutineMaskPatterns(mask)) {
        PrepareRoutinePattern(session, pattern);
        QByteArray resume;
        do {
            resume = FetchRoutineBatch(session, resume, names);
            // onBatch gets the running total of names so far, not the size of this batch.
            if (onBatch)
                onBatch(int(names.size()));
        } while (!resume.isEmpty());
    }
    return names;
}

QList<QByteArray> GetSourceDirectories(TOskConnect &session)
{
    QList<QByteArray> dirs;
    session.Execute(RoutineMText::InitDirectories());
    QByteArray key;
    for (;;) {
        // Each call passes the previous key, so the keys come back in collation order until ""
        // ends the walk.
        key = session.Evaluate(RoutineMText::NextDirectoryKey(key));
        if (key.isEmpty())
            break;
        const QByteArray dir = session.Evaluate(RoutineMText::DirectoryAt(key));
        // A directory listed under several keys is kept once, at the place where it first
        // appeared.
        if (!dirs.contains(dir))
            dirs.append(dir);
    }
    return dirs;
}

namespace {

// The source directory %RSEL finds for the routine, "" when it has none.
QByteArray SourceDirectoryOf(TOskConnect &session, const QByteArray &name)
{
    session.Execute(RoutineMText::SelectRoutine(name));
    return session.Evaluate(RoutineMText::SelectedDirectory(name));
}

}  // namespace

QByteArray ReadRoutineText(TOskConnect &session, const QByteArray &name, const QByteArray &location)
{
    if (!IsValidRoutineName(name))
        throw EBadRoutineArgument("\"" + name.toStdString() + "\" is not valid routine name.");
    // An empty location means the directory %RSEL finds for the routine is used.
    const QByteArray dir = location.isEmpty() ? SourceDirectoryOf(session, name) : location;
    if (dir.isEmpty())
        throw EBadRoutineArgument("No source file of routine " + name.toStdString() + " on the server.");
    // The directory must end in '/' and hold no quote or control character, because it is placed
    // inside single quotes in a shell command that is itself an M string.
    bool plain = dir.endsWith('/');
    for (const char c : dir)
        plain = plain && c != '\'' && c != '"' && uchar(c) >= ' ';
    if (!plain)
        throw EBadRoutineArgument("Not a routine directory: " + dir.toStdString());

    QByteArray text;
    struct ClearEvent {
        TOskConnect &s;
        ~ClearEvent() { s.OnTerminalOutput = nullptr; }
    } clear{session};
    session.OnTerminalOutput = [&text](TOskConnect &, const QByteArray &chunk) { text += chunk; };
    // The file text arrives through OnTerminalOutput; the returned reply only carries the status.
    const QByteArray reply = session.ExecuteTerminal(RoutineMText::CatSource(dir, name));
    session.ClearResult();
    // Any reply that does not start with "<OK>" becomes the error text, with NULs replaced by
    // blanks and the ends trimmed.
    if (!reply.startsWith("<OK>"))
        throw std::runtime_error("Reading routine " + name.toStdString() + " failed: "
                                 + QByteArray(reply).replace('\0', ' ').trimmed().toStdString());
    return text;
}

// Splits at LF, CR or CRLF, and drops only one empty last line: "a\r\nb" gives a and b, "a\n\n"
// gives just a, and "\n" gives no lines at all.
QList<QByteArray> SplitRoutineLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    int start = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.append(text.mid(start, i - start));
        // The LF of a CRLF pair is skipped, so the pair ends only one line.
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
