/*
 * Parses what %oskjob and GT.M's tools send back (lke lock listings, the tab-separated job list,
 * and the dump a job writes on $ZJOBEXAM) into the entry types, and checks a lock reference before
 * ClearLock puts it into an M command. The parsers read line by line and keep a little state
 * between lines: the current region and a pending reference for locks, the own and server pids for
 * jobs, and a section state for dumps. IsLockReference and ReadSubscript move one byte position
 * along the reference and stop at the first rule it breaks, giving the reason in words.
 */
#include "jobs/jobtext.h"

#include <QRegularExpression>

namespace {

// M name rules: "%" or a letter first, then only letters and digits.
bool IsNameStart(char c) { return c == '%' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// " Owned by PID= 123 which is an existing process" at the end of a line.
const QRegularExpression &OwnerPattern()
{
    // Group 1 is the reference before the owner text and is empty when the owner stands on a line
    // of its own; group 2 is the pid; group 3 says whether the process still exists. The lazy
    // ".*?" leaves the blanks before "Owned" to "\s*".
    static const QRegularExpression re(
        QStringLiteral("^(.*?)\\s*Owned by PID= *(\\d+) which is an? (existing|nonexistent) process\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression &RequestPattern()
{
    // A waiting request; its pid is added to the lock listed just before it.
    static const QRegularExpression re(QStringLiteral("^\\s*Request\\s+PID= *(\\d+)"));
    return re;
}

}  // namespace

QList<TLockEntry> ParseLockList(const QByteArray &lkeOutput)
{
    // A region name: a capital first, then capitals, digits, "_" or "$", at most 31 characters in
    // all.
    static const QRegularExpression region(QStringLiteral("^[A-Z][A-Z0-9_$]{0,30}$"));
    QList<TLockEntry> locks;
    QByteArray currentRegion;
    QByteArray pending;  // a reference whose owner comes on the next line
    QList<QByteArray> lines = lkeOutput.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // Latin-1 keeps every byte as one character, so the text stays bytes.
        const QString text = QString::fromLatin1(line);
        // Blank lines and %GTM- or %YDB- messages drop any pending reference, so it cannot be
        // paired with a later owner.
        if (line.trimmed().isEmpty() || line.startsWith("%GTM-") || line.startsWith("%YDB-")) {
            pending.clear();
            continue;
        }
        if (const auto m = RequestPattern().match(text); m.hasMatch()) {
            // A request line that comes before any lock is dropped.
            if (!locks.isEmpty())
                locks.last().Waiters.append(m.captured(1).toLongLong());
            continue;
        }
        if (const auto m = OwnerPattern().match(text); m.hasMatch()) {
            TLockEntry lock;
            lock.Region = currentRegion;
            const QByteArray reference = m.captured(1).toLatin1();
            // "ABC(1,2)" alone on one line becomes pending. The next line, "   Owned by PID= 77
            // which is an existing process", matches with an empty group 1, so the lock takes the
            // pending reference.
            lock.Reference = reference.isEmpty() ? pending : reference;
            lock.Pid = m.captured(2).toLongLong();
            lock.Alive = m.captured(3) == QLatin1String("existing");
            pending.clear();
            locks.append(lock);
            continue;
        }
        // A region's name stands alone; a reference too long for its line
        // has its owner on the next one, indented.
        const bool ownerFollows = i + 1 < lines.size() && lines[i + 1].startsWith(' ')
                                  && lines[i + 1].contains("Owned by PID=");
        if (!ownerFollows && !line.startsWith(' ') && region.match(text).hasMatch()) {
            currentRegion = line;
            pending.clear();
            continue;
        }
        // Any other line is held as a reference whose owner should come next; a later such line
        // replaces it.
        pending = line;
    }
    return locks;
}

namespace {

// Reads one subscript at `pos` (a number, or "..." and $C(...) parts joined
// by "_"); advances pos. False when there is none.
bool ReadSubscript(const QByteArray &s, qsizetype &pos, QString &why)
{
    const qsizetype n = s.size();
    if (pos >= n) {
        why = QStringLiteral("a subscript is missing");
        return false;
    }
    const char c = s[pos];
    if (c == '-' || c == '.' || IsDigit(c)) {
        // Only 64 bytes are matched at a time. "-1.5E3" is one number. "1." matches only "1", and
        // the "." left over fails the caller's check for "," or ")".
        static const QRegularExpression number(QStringLiteral("^-?(\\d+(\\.\\d+)?|\\.\\d+)(E-?\\d+)?"));
        const auto m = number.match(QString::fromLatin1(s.mid(pos, 64)));
        if (!m.hasMatch()) {
            why = QStringLiteral("a number subscript is malformed");
            return false;
        }
        pos += m.capturedLength();
        return true;
    }
    // A subscript that is not a number is a chain of string and $C parts; inside a string a
    // doubled quote stays part of it, so "a""b" is one part.
    for (;;) {
        if (pos < n && s[pos] == '"') {
            ++pos;
            for (;;) {
                if (pos >= n) {
                    why = QStringLiteral("a string has no closing quote");
                    return false;
                }
                if (s[pos] == '"') {
                    if (pos + 1 < n && s[pos + 1] == '"') {
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                ++pos;
            }
        } else if (s.mid(pos, 3).toUpper() == "$C(") {
            pos += 3;
            for (;;) {
                const qsizetype start = pos;
                while (pos < n && IsDigit(s[pos]))
                    ++pos;
                if (pos == start || pos - start > 7) {
                    why = QStringLiteral("a $C() holds no character code");
                    return false;
                }
                if (pos < n && s[pos] == ',') {
                    ++pos;
                    continue;
                }
                break;
            }
            if (pos >= n || s[pos] != ')') {
                why = QStringLiteral("a $C() is not closed");
                return false;
            }
            ++pos;
        } else {
            why = QStringLiteral("a subscript is neither a number nor a string");
            return false;
        }
        // "_" joins another part, as in "a"_$C(9)_"b"; a number subscript returns before this
        // point and cannot be joined.
        if (pos < n && s[pos] == '_') {
            ++pos;
            continue;
        }
        return true;
    }
}

}  // namespace

// why is written only when the reference is refused. A name with no subscripts, such as ^LCK or
// %X, is accepted as soon as the name has been read.
bool IsLockReference(const QByteArray &reference, QString *why)
{
    QString reason;
    auto refuse = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (reference.isEmpty())
        return refuse(QStringLiteral("the reference is empty"));
    if (reference.size() > 1000)
        return refuse(QStringLiteral("the reference is longer than 1000 bytes"));
    for (const char c : reference) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            return refuse(QStringLiteral("the reference holds a control character"));
    }
    // A leading "^" is allowed and not counted in the name's 31-character limit.
    qsizetype pos = reference.startsWith('^') ? 1 : 0;
    const qsizetype n = reference.size();
    if (pos >= n || !IsNameStart(reference[pos]))
        return refuse(QStringLiteral("the name must begin with % or a letter"));
    const qsizetype nameStart = pos++;
    while (pos < n && IsAlnum(reference[pos]))
        ++pos;
    if (pos - nameStart > 31)
        return refuse(QStringLiteral("the name is longer than 31 characters"));
    if (pos == n)
        return true;
    if (reference[pos] != '(')
        return refuse(QStringLiteral("the name is followed by something else than subscripts"));
    ++pos;
    // count is checked after each subscript, so 31 subscripts pass and the 32nd is refused.
    int count = 0;
    for (;;) {
        if (!ReadSubscript(reference, pos, reason))
            return refuse(reason);
        if (++count > 31)
            return refuse(QStringLiteral("a lock reference has at most 31 subscripts"));
        if (pos < n && reference[pos] == ',') {
            ++pos;
            continue;
        }
        break;
    }
    if (pos >= n || reference[pos] != ')')
        return refuse(QStringLiteral("the subscripts are not closed by \")\""));
    // The closing ")" must be the last byte of the reference.
    if (pos + 1 != n)
        return refuse(QStringLiteral("something follows the subscripts"));
    return true;
}

TLockClearOutcome LockClearOutcome(const QByteArray &lkeOutput)
{
    // Decided by lke's message texts alone; "Lock removed : " wins when both texts appear.
    if (lkeOutput.contains("Lock removed : "))
        return TLockClearOutcome::Cleared;
    if (lkeOutput.contains("NOLOCKMATCH"))
        return TLockClearOutcome::NoSuchLock;
    return TLockClearOutcome::Failed;
}

QList<TJobEntry> ParseJobList(const QByteArray &text)
{
    QList<TJobEntry> jobs;
    // The "S" line with the own pid and the server's parent may come anywhere; it is applied only
    // after all jobs are read.
    qint64 ownPid = 0, serverParent = 0;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3 && f[0] == "S") {
            ownPid = f[1].toLongLong();
            serverParent = f[2].toLongLong();
            continue;
        }
        if (f.size() < 7)
            continue;
        TJobEntry job;
        bool ok = false;
        job.Pid = f[0].toLongLong(&ok);
        // Lines whose first field is not a number above 0 are skipped.
        if (!ok || job.Pid <= 0)
            continue;
        job.ParentPid = f[1].toLongLong();
        job.User = f[2];
        job.Started = f[3];
        job.CpuTime = f[4];
        // Field 5: "1" means environment, "0" other, and anything else unknown.
        job.Kind = f[5] == "1" ? TJobEntry::jkEnvironment : f[5] == "0" ? TJobEntry::jkOther : TJobEntry::jkUnknown;
        // Tabs inside the command line survive because fields 6 onward are joined again.
        job.CommandLine = f.mid(6).join('\t');
        jobs.append(job);
    }
    // The session mark wins over the server mark, and a parent pid of 0 or 1 marks no job as a
    // server job.
    for (TJobEntry &job : jobs) {
        if (job.Pid == ownPid)
            job.Kind = TJobEntry::jkSession;
        else if (serverParent > 1 && job.ParentPid == serverParent)
            job.Kind = TJobEntry::jkServer;
    }
    return jobs;
}

QString JobKindText(TJobEntry::TKind kind)
{
    switch (kind) {
    case TJobEntry::jkSession: return QStringLiteral("this session");
    case TJobEntry::jkServer: return QStringLiteral("server");
    case TJobEntry::jkEnvironment: return QStringLiteral("environment");
    case TJobEntry::jkOther: return QStringLiteral("other");
    case TJobEntry::jkUnknown: break;
    }
    return QStringLiteral("not shown");
}

// The first special with the name wins; a missing one gives an empty array, so Pid() then gives 0.
QByteArray TJobDump::Special(const QByteArray &name) const
{
    for (const auto &s : Specials) {
        if (s.first == name)
            return s.second;
    }
    return QByteArray();
}

qint64 TJobDump::Pid() const { return Special("$JOB").toLongLong(); }

// "  EN+3^ABC:1234  note" gives Place "EN+3^ABC", Routine "ABC", Label "EN", Offset 3 and Note
// "note"; without "+" the offset is 0, and "^ABC" has an empty label.
TJobFrame ParseJobFrame(const QByteArray &line)
{
    TJobFrame frame;
    const QByteArray trimmed = line.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed[end] != ' ' && trimmed[end] != '\t')
        ++end;
    QByteArray place = trimmed.left(end);
    frame.Note = trimmed.mid(end).trimmed();
    const qsizetype caret = place.indexOf('^');
    if (caret < 0) {
        // "(Call-In Level Entry)" and other frames outside routines.
        frame.Place = trimmed;
        frame.Note.clear();
        return frame;
    }
    const qsizetype colon = place.indexOf(':', caret);
    if (colon > 0)
        place.truncate(colon);  // the routine's checksum
    frame.Place = place;
    frame.Routine = place.mid(caret + 1);
    const QByteArray labelOffset = place.left(caret);
    const qsizetype plus = labelOffset.indexOf('+');
    frame.Label = plus < 0 ? labelOffset : labelOffset.left(plus);
    frame.Offset = plus < 0 ? 0 : labelOffset.mid(plus + 1).toInt();
    return frame;
}

namespace {

// The "=" between a ZWRITE line's name (with subscripts) and its value.
qsizetype ZwriteEquals(const QByteArray &line)
{
    // Quotes toggle the flag, so a doubled quote toggles it twice and the scan stays inside the
    // string; depth counts parentheses outside strings. For X("a=b")=1 the "=" returned is at
    // index 8.
    bool quoted = false;
    int depth = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == '=' && depth == 0)
            return i;
    }
    return -1;
}

bool IsVariableLine(const QByteArray &line)
{
    qsizetype i = line.startsWith('*') ? 1 : 0;  // an alias container
    if (i >= line.size() || !IsNameStart(line[i]))
        return false;
    ++i;
    while (i < line.size() && IsAlnum(line[i]))
        ++i;
    // True for a name followed by "=" or "(": "X=1", "%A(1)=2" and "*X(1)=..." pass, while
    // "$ZV=..." and "LOCK X" do not.
    return i < line.size() && (line[i] == '=' || line[i] == '(');
}

QByteArray Unquoted(const QByteArray &value)
{
    // Strips one pair of outer quotes and undoes doubled quotes, so the bytes "a""b" inside quotes
    // become a"b.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2).replace("\"\"", "\"");
    return value;
}

}  // namespace

TJobDump ParseJobDump(const QByteArray &sent)
{
    QByteArray dump = sent;
    // 11 is the length of "\n-OSK-CUT-\n"; the pieces beside the cut are dropped, and only whole
    // lines from both sides are joined.
    const qsizetype cut = sent.indexOf("\n-OSK-CUT-\n");
    if (cut >= 0) {
        // The last line of the start and the first of the end are pieces.
        const QByteArray start = sent.left(cut);
        const QByteArray end = sent.mid(cut + 11);
        const qsizetype lastFull = start.lastIndexOf('\n');
        const qsizetype firstFull = end.indexOf('\n');
        dump = (lastFull < 0 ? QByteArray() : start.left(lastFull + 1))
               + (firstFull < 0 ? QByteArray() : end.mid(firstFull + 1));
    }
    // The sections come in this order and the state only moves forward; a line that fits no longer
    // falls through, in the same pass, to the next section's checks.
    enum { sSpecials, sVariables, sDevices, sLocks, sGlobals, sStack } state = sSpecials;
    TJobDump d;
    QByteArray dumpDevice;
    for (QByteArray line : dump.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (state == sSpecials) {
            if (line.startsWith('$')) {
                const qsizetype eq = line.indexOf('=');
                d.Specials.append({line.left(eq), eq < 0 ? QByteArray() : line.mid(eq + 1)});
                continue;
            }
            // The job's $IO, unquoted, is left out of the device list below.
            dumpDevice = Unquoted(d.Special("$IO"));
            state = sVariables;
        }
        if (state == sVariables) {
            if (IsVariableLine(line)) {
                const qsizetype eq = ZwriteEquals(line);
                const QByteArray left = eq < 0 ? line : line.left(eq);
                const qsizetype paren = left.indexOf('(');
                TJobVariable v;
                v.Name = paren < 0 ? left : left.left(paren);
                v.Node = paren < 0 ? QByteArray() : left.mid(paren);
                v.Value = eq < 0 ? QByteArray() : line.mid(eq + 1);
                d.Variables.append(v);
                continue;
            }
            state = sDevices;
        }
        if (state == sDevices) {
            // "MLG:" starts the lock section; a "GLD:" line here skips locks and goes to globals.
            if (line.startsWith("MLG:")) {
                state = sLocks;
                continue;
            }
            // Indented lines continue the device before them, joined with a newline; with no
            // device yet they are dropped.
            if (line.startsWith(' ') || line.startsWith('\t')) {
                if (!d.Devices.isEmpty())
                    d.Devices.last() += '\n' + line;
                continue;
            }
            if (line.startsWith("GLD:")) {
                state = sGlobals;
            } else {
                const qsizetype blank = line.indexOf(' ');
                if (dumpDevice.isEmpty() || line.left(blank) != dumpDevice)
                    d.Devices.append(line.trimmed());
                continue;
            }
        }
        if (state == sLocks) {
            if (line.startsWith("LOCK ") || line.startsWith("ZAL ")) {
                d.Locks.append(line.trimmed());
                continue;
            }
            // A line that is neither LOCK nor ZAL ends the locks; "GLD:" goes to globals, and
            // anything else is already a stack frame.
            state = line.startsWith("GLD:") ? sGlobals : sStack;
        }
        if (state == sGlobals) {
            // Only "GLD:" lines are skipped; the first other line is already a stack frame.
            if (line.startsWith("GLD:"))
                continue;
            state = sStack;
        }
        // Every line that reaches this point is parsed as a stack frame.
        d.Stack.append(ParseJobFrame(line));
    }
    return d;
}
