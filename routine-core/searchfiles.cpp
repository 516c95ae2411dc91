#include "routine-core/searchfiles.h"

#include "routine-core/routinefiles.h"
#include "routine-core/routinequeries.h"
#include "routine-core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include <stdexcept>

TTextSearchEngine::TTextSearchEngine(const QString &pattern, bool caseSensitive, bool wholeWords,
                                     bool regularExpression)
{
    QString expr = regularExpression ? pattern : QRegularExpression::escape(pattern);
    if (wholeWords)
        expr = QStringLiteral("(?<![\\w])(?:") + expr + QStringLiteral(")(?![\\w])");
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    m_re = QRegularExpression(expr, options);
}

bool TTextSearchEngine::Matches(const QString &line) const
{
    return m_re.isValid() && m_re.match(line).hasMatch();
}

QStringList SearchTypeNames()
{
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
    while (history.size() >= 32)
        history.removeAt(31);
    history.removeOne(remove);
    history.removeAll(text);
    history.prepend(text);
    return history;
}

QString StoredHistory(const QStringList &history)
{
    return history.mid(0, 10).join(QLatin1Char('\n'));
}

QStringList HistoryEntries(const QString &stored)
{
    QStringList entries;
    for (const QString &line : stored.split(QLatin1Char('\n'))) {
        QString entry = line;
        if (entry.endsWith(QLatin1Char('\r')))
            entry.chop(1);
        if (!entry.isEmpty())
            entries.append(entry);
    }
    return entries;
}

namespace SearchMText {

namespace {

// The listing of ListDirectoryFiles: the shell expands the pattern itself
// (no program is started, unlike ls), and NUL, which no file name holds, ends
// every entry. A directory without a match gives the pattern itself, which is
// no routine's file name.
QByteArray ListingScript(const QByteArray &dirs, const QByteArray &glob)
{
    return "for d in " + dirs + "; do printf '/\\0'; printf '%s\\0' \"$d\"" + glob + "; done";
}

}  // namespace

QByteArray ListDirectoryFiles(const QByteArray &dirs, const QByteArray &glob)
{
    return "d pipe^%srv(" + QuoteMString(ListingScript(dirs, glob)) + ")";
}

QByteArray ListAndGrep(const QByteArray &dirs, const QByteArray &glob, const QByteArray &filter,
                       const QByteArray &files)
{
    return "d pipe^%srv(" + QuoteMString(ListingScript(dirs, glob) + "; printf '//\\0'; "
                                         "LC_ALL=C grep -a -H -Z -n " + filter + " --" + files + " 2>/dev/null") + ")";
}

QByteArray SelectRoutine(const QByteArray &name)
{
    return "k %ZR,%ZE d SILENT^%RSEL(\"" + name + "\",\"SRC\")";
}

QByteArray SelectedDirectory(const QByteArray &name)
{
    return "$g(%ZR(\"" + name + "\"))";
}

// grep reads the files and prints each selected line as PATH NUL number ":"
// text LF (-H -Z -n; -a: a NUL or any other byte is text), in the C locale so
// that bytes are compared as bytes. pipe^%srv sends that output as counted
// value chunks, so every byte of a line arrives. Missing files and the
// messages of grep are left out.
QByteArray GrepFiles(const QByteArray &filter, const QByteArray &files)
{
    return "d pipe^%srv(" + QuoteMString("LC_ALL=C grep -a -H -Z -n " + filter + " -- " + files + " 2>/dev/null") + ")";
}

}  // namespace SearchMText

namespace {

bool IsAsciiLiteral(QChar c)
{
    return c.unicode() >= ' ' && c.unicode() <= '~';
}

// Skips the character class that starts at `i` ("["); the index after its
// "]", or -1 when the class does not end.
qsizetype SkipClass(const QString &p, qsizetype i)
{
    ++i;
    if (i < p.size() && p[i] == QLatin1Char('^'))
        ++i;
    if (i < p.size() && p[i] == QLatin1Char(']'))
        ++i;  // a "]" first is a member
    while (i < p.size()) {
        const QChar c = p[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 < p.size() && p[i + 1] == QLatin1Char('Q'))
                return -1;
            i += 2;
        } else if (c == QLatin1Char('[') && i + 1 < p.size() && p[i + 1] == QLatin1Char(':')) {
            const qsizetype end = p.indexOf(QStringLiteral(":]"), i + 2);
            if (end < 0)
                return -1;
            i = end + 2;
        } else if (c == QLatin1Char(']')) {
            return i + 1;
        } else {
            ++i;
        }
    }
    return -1;
}

// Skips the group that starts at `i` ("("); the index after its ")", or -1
// when it does not end or holds text whose extent is not plain to see.
qsizetype SkipGroup(const QString &p, qsizetype i)
{
    int depth = 0;
    while (i < p.size()) {
        const QChar c = p[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 < p.size() && p[i + 1] == QLatin1Char('Q'))
                return -1;
            i += 2;
        } else if (c == QLatin1Char('[')) {
            i = SkipClass(p, i);
            if (i < 0)
                return -1;
        } else if (c == QLatin1Char('(')) {
            // Options set inside ("(?x)" makes "#" start a comment) and verbs
            // change how the rest reads.
            const QChar k = i + 1 < p.size() ? p[i + 1] : QChar();
            const QChar k2 = i + 2 < p.size() ? p[i + 2] : QChar();
            if (k == QLatin1Char('*') || (k == QLatin1Char('?') && (k2.isLetter() || k2 == QLatin1Char('-') || k2 == QLatin1Char('^'))))
                if (!(k2 == QLatin1Char('P') && i + 3 < p.size() && p[i + 3] == QLatin1Char('<')))
                    return -1;
            ++depth;
            ++i;
        } else if (c == QLatin1Char(')')) {
            ++i;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return -1;
}

// Skips a quantifier at `i` ("*", "+", "?", "{n}", "{n,}", "{n,m}", "{,m}",
// with spaces too, and a lazy "?" or possessive "+" after it); `i` itself
// when there is none.
qsizetype SkipQuantifier(const QString &p, qsizetype i)
{
    if (i >= p.size())
        return i;
    qsizetype j = i;
    if (p[j] == QLatin1Char('*') || p[j] == QLatin1Char('+') || p[j] == QLatin1Char('?')) {
        ++j;
    } else if (p[j] == QLatin1Char('{')) {
        qsizetype k = j + 1;
        while (k < p.size() && (p[k].isDigit() || p[k] == QLatin1Char(',') || p[k] == QLatin1Char(' ')))
            ++k;
        if (k >= p.size() || p[k] != QLatin1Char('}'))
            return i;
        j = k + 1;
    } else {
        return i;
    }
    if (j < p.size() && (p[j] == QLatin1Char('?') || p[j] == QLatin1Char('+')))
        ++j;
    return j;
}

}  // namespace

std::optional<QString> RegexRequiredText(const QString &pattern)
{
    // Runs of literal characters at the top level of the expression: every
    // match holds each of them. Whatever is not plainly a literal (classes,
    // groups, escapes of letters, ".", anchors) ends a run; a quantifier takes
    // its character out of the run. Alternation, option settings, verbs and
    // \Q..\E leave no sure run.
    QString best, run;
    const auto endRun = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar c = pattern[i];
        bool literal = false;
        QChar lit;
        qsizetype next = i + 1;
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= n)
                return std::nullopt;
            const QChar e = pattern[i + 1];
            next = i + 2;
            if (e.unicode() < 128 && e.isLetterOrNumber()) {
                if (!QStringLiteral("dDwWsSbBhHvVRAzZGKXtnrfae0123456789").contains(e))
                    return std::nullopt;
            } else if (IsAsciiLiteral(e)) {
                literal = true;
                lit = e;
            }
        } else if (c == QLatin1Char('|')) {
            return std::nullopt;
        } else if (c == QLatin1Char('(')) {
            if (i + 1 < n && pattern[i + 1] == QLatin1Char('*'))
                return std::nullopt;
            if (i + 1 < n && pattern[i + 1] == QLatin1Char('?')) {
                const QChar k = i + 2 < n ? pattern[i + 2] : QChar();
                const bool plainGroup = QStringLiteral(":=!>#'").contains(k)
                                        || (k == QLatin1Char('<') && i + 3 < n)
                                        || (k == QLatin1Char('P') && i + 3 < n && pattern[i + 3] == QLatin1Char('<'));
                if (k.isNull() || !plainGroup)
                    return std::nullopt;
            }
            next = SkipGroup(pattern, i);
            if (next < 0)
                return std::nullopt;
        } else if (c == QLatin1Char('[')) {
            next = SkipClass(pattern, i);
            if (next < 0)
                return std::nullopt;
        } else if (IsAsciiLiteral(c) && !QStringLiteral(".^$*+?{}[])").contains(c)) {
            literal = true;
            lit = c;
        } else if (c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('?') || c == QLatin1Char('{')) {
            // A quantifier after something not in the run (or a "{" taken as itself).
            endRun();
            next = std::max(SkipQuantifier(pattern, i), i + 1);
            i = next;
            continue;
        }
        const qsizetype after = SkipQuantifier(pattern, next);
        if (literal && after == next) {
            run += lit;
        } else if (literal && pattern[next] == QLatin1Char('+')) {
            run += lit;  // at least once
            endRun();
        } else {
            endRun();
        }
        i = after;
    }
    endRun();
    if (best.isEmpty())
        return std::nullopt;
    return best;
}

std::optional<QByteArray> SearchPrefilter(const QString &text, bool caseSensitive, bool regularExpression)
{
    if (regularExpression) {
        // grep's dialects differ from the engine's: the server looks only for
        // a piece of text every match must hold, as plain text.
        const std::optional<QString> required = RegexRequiredText(text);
        if (!required)
            return std::nullopt;
        return SearchPrefilter(*required, caseSensitive, false);
    }
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        // Only plain ASCII text has the same bytes in every server encoding;
        // a line end can never be inside a line.
        if (c.unicode() > 126 || c.unicode() == '\n' || c.unicode() == '\r' || c.unicode() == 0)
            return std::nullopt;
    }
    const QByteArray bytes = text.toLatin1();
    if (caseSensitive)
        return "-F -e " + ShellQuote(bytes);
    // Ignoring case, a letter may also match a character outside ASCII (the
    // Kelvin sign for "k"): every line holding a byte above 127 is passed on
    // too, and the client decides. Both go as fixed strings (-F): the text,
    // and each byte 128..255 as a pattern of its own (one per line of the
    // second -e, made by awk in the C locale). grep matches fixed strings in
    // time linear in the text searched also for a long pattern, where the
    // same text as a regular expression (-E) takes cubic time to prepare.
    return "-i -F -e " + ShellQuote(bytes)
           + " -e \"$(LC_ALL=C awk 'BEGIN{for(i=128;i<256;i++)printf \"%c\\n\",i}')\"";
}

namespace {

// Directories of a batch reply are plain paths from $ZROUTINES; a line that
// does not look like one is skipped rather than put into a shell command.
bool UsableDirectory(const QByteArray &dir)
{
    if (!IsDirectoryLocation(dir))
        return false;
    for (const char c : dir) {
        if (uchar(c) < ' ')
            return false;
    }
    return true;
}

// Runs an Execute whose reply comes as value chunks and returns them joined.
QByteArray ExecuteGathered(TOskConnect &session, const QByteArray &command)
{
    QByteArray all;
    try {
        ExecuteChunked(session, command, [&all](const QByteArray &chunk) { all += chunk; });
    } catch (const EMConnectError &e) {
        if ((e.ErrorCode != ceNoJob && e.ErrorCode != ceUnknown) || !session.Active())
            throw;
        throw std::runtime_error(std::string("Reading routines failed: ") + e.what());
    }
    return all;
}

// The lines grep printed, per file path: (line number, text) in file order.
using TGrepLines = QHash<QByteArray, QList<QPair<int, QByteArray>>>;
TGrepLines ParseGrepOutput(const QByteArray &out)
{
    TGrepLines lines;
    qsizetype pos = 0;
    const qsizetype n = out.size();
    while (pos < n) {
        const qsizetype nul = out.indexOf('\0', pos);
        if (nul < 0)
            break;
        const qsizetype colon = out.indexOf(':', nul + 1);
        const qsizetype lf = colon < 0 ? -1 : out.indexOf('\n', colon + 1);
        if (lf < 0)
            break;
        const int number = out.mid(nul + 1, colon - nul - 1).toInt();
        lines[out.mid(pos, nul - pos)].append({number, out.mid(colon + 1, lf - colon - 1)});
        pos = lf + 1;
    }
    return lines;
}

// The file arguments for `routines` in few commands within GT.M's limit for
// an XECUTE argument: each file by name, or, for many, every "*.m" of their
// directories (the client keeps only the routines' own files).
QList<QByteArray> FileArgumentGroups(const QList<TServerRoutine> &routines, const QByteArray &filter)
{
    QList<QByteArray> groups;
    const int fixed = int(SearchMText::GrepFiles(filter, {}).size() + filter.count('"'));
    QByteArray args;
    for (const TServerRoutine &r : routines) {
        const QByteArray path = ShellQuote(RoutineServerFileName(r.Directory, r.Name));
        const int size = int(path.size() + path.count('"') + 1);
        if (!args.isEmpty() && fixed + args.size() + size > kSearchReadCommandBytes) {
            groups.append(args);
            args.clear();
        }
        args += (args.isEmpty() ? "" : " ") + path;
    }
    if (!args.isEmpty())
        groups.append(args);
    if (groups.size() <= 1)
        return groups;
    QList<QByteArray> dirs;
    for (const TServerRoutine &r : routines)
        if (!dirs.contains(r.Directory))
            dirs.append(r.Directory);
    QByteArray globs;
    for (const QByteArray &d : dirs)
        globs += (globs.isEmpty() ? "" : " ") + ShellQuote(d) + "*.m";
    if (fixed + globs.size() + globs.count('"') <= kSearchReadCommandBytes)
        return {globs};
    return groups;
}

}  // namespace

namespace {

// The source directories in $ZROUTINES order (server text, usable in a
// shell command) and the same as shell words.
struct TSourceDirectories {
    QList<QByteArray> Dirs;
    QByteArray Words;
};
TSourceDirectories SearchDirectories(TOskConnect &session)
{
    TSourceDirectories result;
    for (const QByteArray &local : ListSourceDirectories(session, true)) {
        const QByteArray dir = LocalToServer(local);
        if (UsableDirectory(dir)) {
            result.Dirs.append(dir);
            result.Words += ' ' + ShellQuote(dir);
        }
    }
    return result;
}

// The routines of a directory listing (ListDirectoryFiles) as %RSEL finds
// them: NAME.m files (_NAME.m for %NAME), the first directory in $ZROUTINES
// order holding a name being its source, in name order.
QList<TServerRoutine> RoutinesOfListing(const QByteArray &listing, const QList<QByteArray> &dirs,
                                        const QByteArray &mask)
{
    QList<TServerRoutine> routines;
    QSet<QByteArray> seen;
    int dir = -1;
    for (const QByteArray &path : listing.split('\0')) {
        if (path == "/") {
            ++dir;
            continue;
        }
        if (dir < 0 || dir >= dirs.size() || !path.startsWith(dirs[dir]) || !path.endsWith(".m"))
            continue;
        QByteArray name = path.sliced(dirs[dir].size()).chopped(2);
        if (name.startsWith('_'))
            name[0] = '%';
        if (IsServerRoutineName(name) && WildcardMatch(name, mask) && !seen.contains(name)) {
            seen.insert(name);
            routines.append({name, dirs[dir]});
        }
    }
    std::sort(routines.begin(), routines.end(),
              [](const TServerRoutine &a, const TServerRoutine &b) { return a.Name < b.Name; });
    return routines;
}

// The file-name pattern of a wildcard mask's fixed start ("ABC*" -> "ABC*.m",
// "%A?" -> "_A*.m"): only those files can hold its routines.
QByteArray MaskFileGlob(const QByteArray &mask)
{
    QByteArray stem;
    for (int i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (c == '*' || c == '?')
            break;
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c == '%' && i == 0)
            stem += '_';
        else if (alnum)
            stem += c;
        else
            return "*.m";
    }
    return stem + "*.m";
}

}  // namespace

QList<TServerRoutine> ListSearchRoutines(TOskConnect &session, const QByteArray &mask)
{
    QList<TServerRoutine> routines;
    if (!IsWildcardMask(QString::fromLatin1(mask))) {
        if (!IsServerRoutineName(mask))
            return routines;
        session.Execute(SearchMText::SelectRoutine(mask));
        const QByteArray dir = session.Evaluate(SearchMText::SelectedDirectory(mask));
        if (UsableDirectory(dir))
            routines.append({mask, dir});
        return routines;
    }
    // Listed by the shell, which is far quicker than %RSEL's walk in M.
    const TSourceDirectories dirs = SearchDirectories(session);
    if (dirs.Dirs.isEmpty())
        return routines;
    return RoutinesOfListing(ExecuteGathered(session, SearchMText::ListDirectoryFiles(dirs.Words, MaskFileGlob(mask))),
                             dirs.Dirs, mask);
}

void ReadRoutineSources(TOskConnect &session, const QList<TServerRoutine> &routines,
                        const std::function<bool(int index, const QList<QByteArray> &lines)> &onText)
{
    // Every line: grep with an empty pattern; a batch of files per request
    // so that the caller can show progress and stop between batches.
    const QByteArray every = "-e ''";
    int next = 0;
    while (next < routines.size()) {
        const int first = next;
        QByteArray args;
        const int fixed = int(SearchMText::GrepFiles(every, {}).size());
        while (next < routines.size()) {
            const QByteArray path = ShellQuote(RoutineServerFileName(routines[next].Directory, routines[next].Name));
            const int size = int(path.size() + path.count('"') + 1);
            if (!args.isEmpty() && fixed + args.size() + size > kSearchReadCommandBytes)
                break;
            args += (args.isEmpty() ? "" : " ") + path;
            ++next;
        }
        const TGrepLines found = ParseGrepOutput(ExecuteGathered(session, SearchMText::GrepFiles(every, args)));
        for (int i = first; i < next; ++i) {
            QList<QByteArray> lines;
            for (const auto &[number, text] : found.value(RoutineServerFileName(routines[i].Directory, routines[i].Name)))
                lines.append(text);
            if (!onText(i, lines))
                return;
        }
    }
}

void ReadCandidateLines(TOskConnect &session, const QList<TServerRoutine> &routines, const QByteArray &filter,
                        const std::function<bool(int index, const QList<QPair<int, QByteArray>> &lines)> &onLines)
{
    TGrepLines found;
    for (const QByteArray &files : FileArgumentGroups(routines, filter)) {
        const TGrepLines part = ParseGrepOutput(ExecuteGathered(session, SearchMText::GrepFiles(filter, files)));
        for (auto it = part.begin(); it != part.end(); ++it)
            found.insert(it.key(), it.value());
    }
    for (int i = 0; i < routines.size(); ++i) {
        if (!onLines(i, found.value(RoutineServerFileName(routines[i].Directory, routines[i].Name))))
            return;
    }
}

TRoutineSearchTotals SearchRoutines(TOskConnect &session, const TRoutineSearch &search,
                                    const std::function<void(const QString &line)> &addLine,
                                    const std::function<bool(int done, int total)> &progress)
{
    TRoutineSearchTotals totals;
    const TTextSearchEngine engine(search.Text, search.CaseSensitive, search.WholeWords, search.RegularExpression);
    if (!engine.IsValid())
        throw std::runtime_error(engine.ErrorString().toStdString());
    if (search.Types.isEmpty())
        return totals;
    const QByteArray mask = LocalToServer(search.Mask.toUtf8());
    const std::optional<QByteArray> filter =
        SearchPrefilter(search.Text, search.CaseSensitive, search.RegularExpression);
    // Plain text over a wildcard mask: the routines and their candidate lines
    // come from one request (the listing, then grep over the files the mask
    // can name); otherwise the routines are listed first.
    QList<TServerRoutine> routines;
    TGrepLines candidates;
    const bool oneRequest = filter && IsWildcardMask(search.Mask);
    if (oneRequest) {
        const TSourceDirectories dirs = SearchDirectories(session);
        const QByteArray glob = MaskFileGlob(mask);
        QByteArray files;
        for (const QByteArray &dir : dirs.Dirs)
            files += ' ' + ShellQuote(dir) + glob;
        if (!dirs.Dirs.isEmpty()) {
            const QByteArray out =
                ExecuteGathered(session, SearchMText::ListAndGrep(dirs.Words, glob, *filter, files));
            // No path of the listing is "//", and grep's output has digits after each NUL.
            const qsizetype split = out.indexOf(QByteArrayView("\0//\0", 4));
            routines = RoutinesOfListing(out.left(split < 0 ? out.size() : split + 1), dirs.Dirs, mask);
            if (split >= 0)
                candidates = ParseGrepOutput(out.mid(split + 4));
        }
    } else {
        routines = ListSearchRoutines(session, mask);
    }

    // Every routine is read once; its hit lines are listed for the first
    // type as they come and for the further types afterwards.
    struct THits {
        QString Name;
        QList<QPair<int, QString>> Lines;
    };
    QList<THits> found;
    const auto confirm = [&](int index, const QList<QPair<int, QByteArray>> &candidates) {
        THits hits;
        hits.Name = QString::fromUtf8(ServerToLocal(routines[index].Name));
        for (const auto &[number, line] : candidates) {
            const QString text = QString::fromUtf8(ServerToLocal(line));
            if (engine.Matches(text))
                hits.Lines.append({number, text});
        }
        if (!hits.Lines.isEmpty()) {
            for (const auto &[n, text] : hits.Lines)
                addLine(SearchHitLine(hits.Name, search.Types.first(), n, text));
            totals.Occurrences += int(hits.Lines.size());
            totals.Routines += 1;
            found.append(hits);
        }
        totals.Cancelled = progress && !progress(index + 1, int(routines.size()));
        return !totals.Cancelled;
    };
    if (oneRequest) {
        for (int i = 0; i < routines.size(); ++i)
            if (!confirm(i, candidates.value(RoutineServerFileName(routines[i].Directory, routines[i].Name))))
                break;
    } else {
        ReadSearchLines(session, routines, filter, confirm);
    }
    for (int t = 1; t < search.Types.size() && !totals.Cancelled; ++t) {
        for (const THits &hits : found) {
            for (const auto &[n, text] : hits.Lines)
                addLine(SearchHitLine(hits.Name, search.Types[t], n, text));
            totals.Occurrences += int(hits.Lines.size());
            totals.Routines += 1;
        }
    }
    return totals;
}

void ReadSearchLines(TOskConnect &session, const QList<TServerRoutine> &routines,
                     const std::optional<QByteArray> &filter,
                     const std::function<bool(int index, const QList<QPair<int, QByteArray>> &lines)> &onLines)
{
    if (filter) {
        ReadCandidateLines(session, routines, *filter, onLines);
        return;
    }
    ReadRoutineSources(session, routines, [&](int index, const QList<QByteArray> &lines) {
        QList<QPair<int, QByteArray>> numbered;
        numbered.reserve(lines.size());
        for (int i = 0; i < lines.size(); ++i)
            numbered.append({i + 1, lines[i]});
        return onLines(index, numbered);
    });
}
