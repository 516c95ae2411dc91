/*
 * Implements searching text in server routines: a regular-expression matcher, the lines the Search
 * list shows, search histories, and listing and reading routines from the server.
 * ListSearchRoutines either looks up one routine name, or runs %RSEL once and pulls %ZR back in
 * batches of "name TAB dir" lines, with osksn holding the walk's place between requests.
 * ReadRoutineSources packs file paths into zsystem awk requests that stay under
 * kSearchReadCommandBytes. It then parses the stream of "F" headers back into files and passes
 * each routine's lines to the callback in list order.
 */
#include "routine-editor/core/searchfiles.h"

#include "routine-editor/core/routinefiles.h"
#include "routine-editor/core/routinequeries.h"
#include "routine-editor/core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"

#include <stdexcept>

TTextSearchEngine::TTextSearchEngine(const QString &pattern, bool caseSensitive, bool wholeWords,
                                     bool regularExpression)
{
    // Plain text is escaped, so characters such as '.' or '(' match only themselves.
    QString expr = regularExpression ? pattern : QRegularExpression::escape(pattern);
    if (wholeWords)
        expr = QStringLiteral("(?<![\\w])(?:") + expr + QStringLiteral(")(?![\\w])");
    // With Unicode properties, \w in the whole-word check also covers non-ASCII letters and
    // digits.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    m_re = QRegularExpression(expr, options);
}

bool TTextSearchEngine::Matches(const QString &line) const
{
    // An invalid pattern matches no line instead of raising an error at each call.
    return m_re.isValid() && m_re.match(line).hasMatch();
}

QStringList SearchTypeNames()
{
    // The order must stay in step with the cases of SearchTypesForIndex, because the box index
    // picks the types.
    return {QStringLiteral("INT"), QStringLiteral("MAC"), QStringLiteral("INC"), QStringLiteral("MAC & INC"),
            QStringLiteral("ALL Types")};
}

QStringList SearchTypesForIndex(int index)
{
    switch (index) {
    case 0: return {QStringLiteral("INT")};
    case 1: return {QStringLiteral("MAC")};
    case 2: return {QStringLiteral("INC")};
    case 3: return {QStringLiteral("MAC"), QStringLiteral("INC")};
    case 4: return {QStringLiteral("INT"), QStringLiteral("MAC"), QStringLiteral("INC")};
    // Any other index gives no types.
    default: return {};
    }
}

QString SearchingLine(const QString &text, const QString &mask, const QStringList &types)
{
    QString line = QStringLiteral("Searching for ") + text + QStringLiteral(" in ") + mask;
    for (const QString &type : types)
        line += QLatin1Char('.') + type + QLatin1Char(' ');
    return line;
}

QString SearchHitLine(const QString &name, const QString &type, int line, const QString &text)
{
    return QStringLiteral("File ") + name + QLatin1Char('.') + type + QStringLiteral(", line ")
           + QString::number(line) + QStringLiteral(": ") + text;
}

QString SearchTotalsLine(int occurrences, int routines)
{
    if (occurrences == 0)
        return QStringLiteral("Not found.");
    return QStringLiteral("Found %1 occurrence/s in %2 routine/s.").arg(occurrences).arg(routines);
}

bool IsWildcardMask(const QString &mask)
{
    return mask.contains(QLatin1Char('*')) || mask.contains(QLatin1Char('?'));
}

QStringList PushHistory(QStringList history, const QString &text, const QString &remove)
{
    // Drops entries from the end until 31 are left; with 40 entries and a new text, 9 are dropped
    // and prepending the text gives 32.
    while (history.size() >= 32)
        history.removeAt(31);
    // removeOne takes out only the first entry equal to `remove`, while removeAll takes every copy
    // of `text`, so the text ends up in the list once, on top.
    history.removeOne(remove);
    history.removeAll(text);
    history.prepend(text);
    return history;
}

QString StoredHistory(const QStringList &history)
{
    // Only the first 10 entries are kept in storage.
    return history.mid(0, 10).join(QLatin1Char('\n'));
}

QStringList HistoryEntries(const QString &stored)
{
    QStringList entries;
    for (const QString &line : stored.split(QLatin1Char('\n'))) {
        QString entry = line;
        // A trailing CR is dropped, so text stored with CRLF line ends reads back the same.
        if (entry.endsWith(QLatin1Char('\r')))
            entry.chop(1);
        if (!entry.isEmpty())
            entries.append(entry);
    }
    return entries;
}

namespace SearchMText {

// SILENT^%RSEL leaves %ZR(name)=directory for every routine source found in
// $ZROUTINES ($o over ^$R is not available on GT.M).
QByteArray SelectAllRoutines()
{
    return "k %ZR,%ZE d SILENT^%RSEL(\"*\",\"SRC\")";
}

QByteArray StartWalk()
{
    return "s osksn=\"\"";
}

QByteArray CollectBatch(int budget)
{
    // Appends "name TAB dir LF" for each name and stops once $zl(oskbl) passes the budget, so a
    // batch may overrun it by one line; osksn keeps the place for the next call.
    return "s oskbl=\"\" f  s osksn=$o(%ZR(osksn)) q:osksn=\"\"  s oskbl=oskbl_osksn_$c(9)_%ZR(osksn)_$c(10) q:$zl(oskbl)>"
           + QByteArray::number(budget);
}

// The batch, followed by a line "." once the walk has reached the end (a
// further batch would start over from the first name).
QByteArray BatchExpression()
{
    // A lone "." line cannot be mistaken for data, because every data line holds a TAB.
    return "$g(oskbl)_$s($g(osksn)=\"\":\".\",1:\"\")";
}

QByteArray SelectRoutine(const QByteArray &name)
{
    // The name goes in unquoted; the only caller passes it only after IsServerRoutineName accepts
    // it.
    return "k %ZR,%ZE d SILENT^%RSEL(\"" + name + "\",\"SRC\")";
}

QByteArray SelectedDirectory(const QByteArray &name)
{
    return "$g(%ZR(\"" + name + "\"))";
}

// awk reads the files itself (getline), so a missing or empty file still
// gets its header and the files stay in step with the list.
QByteArray SendFiles(const QList<QByteArray> &paths)
{
    QByteArray args;
    for (const QByteArray &path : paths)
        args += ' ' + ShellQuote(path);
    const QByteArray program =
        "BEGIN{for(i=1;i<ARGC;i++){print \"F\";while((getline l<ARGV[i])>0)print \" \" l;close(ARGV[i])}}";
    // The whole shell command becomes an M string for zsystem, and stderr is discarded, so an
    // unreadable file yields only its header.
    return "zsystem " + QuoteMString("awk '" + program + "'" + args + " 2>/dev/null");
}

}  // namespace SearchMText

namespace {

// Directories of a batch reply are plain paths from $ZROUTINES; a line that
// does not look like one is skipped rather than put into a shell command.
bool UsableDirectory(const QByteArray &dir)
{
    // Control characters are refused as well, since a CR would stay in the directory after the
    // reply is split at LF.
    if (!IsDirectoryLocation(dir))
        return false;
    for (const char c : dir) {
        if (uchar(c) < ' ')
            return false;
    }
    return true;
}

}  // namespace

QList<TServerRoutine> ListSearchRoutines(TOskConnect &session, const QByteArray &mask)
{
    QList<TServerRoutine> routines;
    // Without a wildcard, only this one name is looked up, with no walk over all routines.
    if (!IsWildcardMask(QString::fromLatin1(mask))) {
        if (!IsServerRoutineName(mask))
            return routines;
        session.Execute(SearchMText::SelectRoutine(mask));
        const QByteArray dir = session.Evaluate(SearchMText::SelectedDirectory(mask));
        if (UsableDirectory(dir))
            routines.append({mask, dir});
        return routines;
    }
    // Selecting and resetting the walk go in one request, so the first CollectBatch starts from
    // the first name in %ZR.
    session.Execute(SearchMText::SelectAllRoutines() + " " + SearchMText::StartWalk());
    for (;;) {
        session.Execute(SearchMText::CollectBatch(16000));
        QByteArray batch = session.Evaluate(SearchMText::BatchExpression());
        // The end marker is a "." that is the whole batch or comes right after an LF: "A\tdir/\n."
        // is the last batch and is cut to "A\tdir/\n".
        const bool last = batch.endsWith('.') && (batch.size() == 1 || batch[batch.size() - 2] == '\n');
        if (last)
            batch.chop(1);
        for (const QByteArray &line : batch.split('\n')) {
            const int tab = line.indexOf('\t');
            // Skips the empty piece after the final LF and any line that has no name before its
            // TAB.
            if (tab <= 0)
                continue;
            const QByteArray name = line.left(tab);
            const QByteArray dir = line.mid(tab + 1);
            // %RSEL selected every routine, so the mask is applied here, along with the name and
            // directory checks.
            if (WildcardMatch(name, mask) && IsServerRoutineName(name) && UsableDirectory(dir))
                routines.append({name, dir});
        }
        // An empty batch also ends the loop, so the walk cannot repeat forever.
        if (last || batch.isEmpty())
            break;
    }
    return routines;
}

void ReadRoutineSources(TOskConnect &session, const QList<TServerRoutine> &routines,
                        const std::function<bool(int index, const QList<QByteArray> &lines)> &onText)
{
    // Saves the caller's terminal-output handler and puts it back on every exit, whether by
    // return, throw or onText stopping.
    struct Restore {
        TOskConnect &s;
        TOskConnect::TMTerminalEvent previous;
        ~Restore() { s.OnTerminalOutput = previous; }
    } restore{session, session.OnTerminalOutput};

    int next = 0;
    while (next < routines.size()) {
        // The command stays within GT.M's limit for an XECUTE argument.
        QList<QByteArray> paths;
        // Starts from the length of the command with no paths, which is the fixed awk text and its
        // wrapping.
        int bytes = int(SearchMText::SendFiles({}).size());
        const int first = next;
        while (next < routines.size()) {
            const QByteArray path = RoutineServerFileName(routines[next].Directory, routines[next].Name);
            // Counts the quoted path, one blank before it, and an allowance of 4 bytes for each
            // double quote in the path.
            const int size = int(ShellQuote(path).size() + path.count('"') * 4 + 1);
            // Every request takes at least one path, even one that alone passes the limit, so
            // `next` always moves on.
            if (!paths.isEmpty() && bytes + size > kSearchReadCommandBytes)
                break;
            paths.append(path);
            bytes += size;
            ++next;
        }
        QByteArray text;
        session.OnTerminalOutput = [&text](TOskConnect &, const QByteArray &chunk) { text += chunk; };
        const QByteArray reply = session.ExecuteTerminal(SearchMText::SendFiles(paths));
        session.ClearResult();
        // Reset right after each request, so the collecting lambda never sees output from any
        // other command.
        session.OnTerminalOutput = restore.previous;
        if (!reply.startsWith("<OK>"))
            throw std::runtime_error("Reading routines failed: "
                                     + QByteArray(reply).replace('\0', ' ').trimmed().toStdString());

        // Rebuild each file's bytes and split them as a source file is split.
        int index = first - 1;
        QByteArray file;
        bool open = false;
        // Before the first header there is no open file, so nothing is delivered; after that, a
        // false return from onText ends the whole read.
        const auto deliver = [&]() {
            return !open || onText(index, SplitRoutineText(file));
        };
        int start = 0;
        const int n = int(text.size());
        while (start < n) {
            int end = int(text.indexOf('\n', start));
            if (end < 0)
                end = n;
            // A header is a line holding only "F"; data lines lose their leading blank, and any
            // other line is ignored.
            if (text[start] == 'F' && end == start + 1) {
                if (!deliver())
                    return;
                ++index;
                file.clear();
                open = true;
            } else if (text[start] == ' ') {
                // Every line gets an LF back, including a last line that had none in the file.
                file.append(text.constData() + start + 1, end - start - 1);
                file.append('\n');
            }
            start = end + 1;
        }
        if (!deliver())
            return;
        // Each header moved index on by one: with first 10 and next 15 but only 3 headers, index
        // is 12 and 2 files are reported missing.
        if (index != next - 1)
            throw std::runtime_error("Reading routines failed: " + std::to_string(next - 1 - index)
                                     + " source files did not come back.");
    }
}
