#include "routine-core/routinefiles.h"

#include "routine-core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

#include <QDate>
#include <QRandomGenerator>

#include <cstring>
#include <stdexcept>

namespace {

// ---------------------------------------------------------------------------
// M texts. Paths reach the shell single-quoted (ShellQuote) and M as string
// literals (QuoteMString); names only after IsServerRoutineName.

// $TEXT of the first line; GT.M links (and if needed compiles) the routine to
// answer, so an existing but never linked routine counts too.
QByteArray ExistsExpression(const QByteArray &name)
{
    return "$l($t(+0^" + name + "))'=0";
}

// %RSEL leaves the directory of the routine's source in %ZR(name).
QByteArray RoutineDirectoryCommand(const QByteArray &name)
{
    return "k %ZR,%ZE d SILENT^%RSEL(\"" + name + "\",\"SRC\")";
}
QByteArray RoutineDirectoryExpression(const QByteArray &name)
{
    return "$g(%ZR(\"" + name + "\"))";
}

// init^%RSEL fills d(key)=directory for every source directory of
// $ZROUTINES; on GT.M it needs %ZE (the source extension) defined. The
// directories are joined with LF into oskdl so one Evaluate fetches them all.
// Unless asked for, the directories holding the tools' own server routines
// (%osksrv, %srv) are left out: they are the installation, never a place for
// the user's routines.
QByteArray SourceDirectoriesCommand(bool withServerRoutines)
{
    return QByteArray(withServerRoutines ? "n oskk,oskx s oskx=\"\" "
                                         : "n oskk,oskx s oskx=\"\" f oskk=\"%osksrv\",\"%srv\" k %ZR,%ZE "
                                           "d SILENT^%RSEL(oskk,\"SRC\") s:$g(%ZR(oskk))'=\"\" oskx(%ZR(oskk))=\"\" ")
           + "k d,%ZR s %ZE=\".m\" d init^%RSEL s oskdl=\"\",oskk=\"\" "
             "f  s oskk=$o(d(oskk)) q:oskk=\"\"  s:'$d(oskx($g(d(oskk)))) oskdl=oskdl_$g(d(oskk))_$c(10)";
}
const QByteArray kSourceDirectoriesExpression = "$g(oskdl)";

// The file's modification time as stat prints it (local time of the server,
// "YYYY-MM-DD hh:mm:ss.fraction zone"; nothing for a missing file), through
// a link to its target. The client turns it into $H form (StampFromStatLine).
// `format` may add fields after the time ("%y %s": the size too).
QByteArray StatCommand(const QByteArray &quotedPath, const QByteArray &format = "%y")
{
    return "stat -L -c '" + format + "' -- " + quotedPath + " 2>/dev/null";
}

// Shell commands run in the job's own shell ($$sh^%srv, no copy of the M
// process per command) end their output with this line.
const QByteArray kShellEnd = "-OSK-END-";
QByteArray ShellCall(const QByteArray &command)
{
    return "$$sh^%srv(" + QuoteMString(command + "; echo " + kShellEnd) + "," + QuoteMString(kShellEnd) + ")";
}

// The arguments "file,statcmd,end" of rd^%srv and $$fs^%srv: the path, and
// for a job without the call-out library the stat command ($$sh^%srv) that
// prints the same text. `format` as in StatCommand.
QByteArray FileStatArguments(const QByteArray &path, const QByteArray &format)
{
    return QuoteMString(path) + "," + QuoteMString(StatCommand(ShellQuote(path), format) + "; echo " + kShellEnd) + ","
           + QuoteMString(kShellEnd);
}

// Sends the stat line ("T" + time and size, taken before the read) and then the
// file's bytes as value chunks of the running Execute (rd^%srv reads the file
// in fixed-length records, so NUL, CR and every other byte arrive as they
// are stored).
QByteArray ReadCommand(const QByteArray &path)
{
    return "d rd^%srv(" + FileStatArguments(path, "%y %s") + ")";
}

// The stat line of a file alone (Evaluate): its time as StatCommand prints
// it, taken by the job's call-out library, or by stat where it has none.
QByteArray StampExpression(const QByteArray &path)
{
    return "$$fs^%srv(" + FileStatArguments(path, "%y") + ",0)";
}

// The shell words of a pattern that matches exactly the temporary names
// TemporaryPath gives for `path`: the directory quoted, the file name with
// every pattern character escaped, then the 16 hex digits and ".tmp".
QByteArray StaleTemporaryGlob(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray name;
    for (const char c : path.mid(slash + 1)) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '%'))
            name += '\\';
        name += c;
    }
    return ShellQuote(path.left(slash + 1)) + name + '.' + QByteArray("[0-9a-f]").repeated(16) + ".tmp";
}

// The chunks in osklines(1..count) hold the lines joined by LF (an empty
// line was sent as one blank). They are written, each followed by a line end,
// to TEMP (a name beside PATH that nobody can guess: PATH.<random>.tmp) in
// stream mode without wrapping (a sequential file's default width would split
// long lines), as bytes (M character set: in UTF-8 mode GT.M would refuse a
// byte that is no UTF-8). A shell then puts TEMP in place of PATH: it gives
// TEMP the owner and permission bits of the file it replaces, and renames it
// over PATH (rename(2) within one directory: PATH is the old file or the new
// one, never a part). One stat reads the permission bits, owner and group of
// both files and TEMP's modification time, which the rename keeps: chown and
// chmod run only when the bits, owner or group differ, and no second stat is
// needed; a new file's time (there was no old file to stat) is taken after
// the rename by $$fs^%srv, through a link to its target as the script's stat
// would, and without a process where the job has the call-out library. When
// PATH is a symbolic link, the text goes to the link's target instead,
// through a temporary file beside the target, so the link and every other
// name of the target see the new text. Any failure removes the
// temporary files and leaves PATH as it was. The terminal output reports
// "OSKMV " and the status (0 done), then the stat line of the file written,
// as the request's value. The shell is the job's own ($$sh^%srv), so every
// variable the script uses is set first.
// Where the job has the call-out library, mv^%srv does the same steps for a
// PATH that is a regular file or missing without any process, and reports
// the same way; a link or any other kind of file is left to the shell.
// A temporary file of an earlier save of PATH that was never renamed (its job
// was killed during the save) is removed first: a regular file, not a link,
// named exactly PATH.<16 hex digits>.tmp and older than a minute, so no save
// still running writes it.
// An M error (missing directory, full disk) closes and deletes TEMP and puts
// $IO back before the error reaches the client.
QByteArray WriteCommand(const QByteArray &path, const QByteArray &temp, int count)
{
    const QByteArray script =
        "t=" + ShellQuote(temp) + "; f=" + ShellQuote(path) + "; s=0; n=; "
        "for o in " + StaleTemporaryGlob(path) + "; do "
        "[ -f \"$o\" ] && [ ! -L \"$o\" ] && [ \"$o\" != \"$t\" ] && "
        "find \"$o\" -maxdepth 0 -type f -mmin +1 -delete 2>/dev/null; "
        "done; "
        "if [ -L \"$f\" ]; then "
        "r=$(readlink -f -- \"$f\") && u=$(mktemp -- \"$r.XXXXXXXXXX\") || s=1; "
        "[ $s = 0 ] && { cat -- \"$t\" > \"$u\" || s=1; }; "
        "rm -f -- \"$t\"; t=$u; f=$r; "
        "fi; "
        "if [ $s = 0 ] && [ -e \"$f\" ]; then "
        "x=$(stat -L --printf '%a:%u:%g %y|' -- \"$f\" \"$t\") || s=1; "
        "o=${x%%|*}; n=${x#*|}; n=${n%|}; "
        "[ $s = 1 ] || [ \"${o%% *}\" = \"${n%% *}\" ] || "
        "{ chown --reference=\"$f\" -- \"$t\" 2>/dev/null; chmod --reference=\"$f\" -- \"$t\" || s=1; }; "
        "elif [ $s = 0 ]; then chmod \"$(printf %o $((0666 & ~$(umask))))\" -- \"$t\" || s=1; "
        "fi; "
        "[ $s = 0 ] && { mv -f -- \"$t\" \"$f\" || s=1; }; "
        "[ $s = 0 ] || rm -f -- \"$t\"; "
        "echo OSKMV $s; "
        "[ -z \"$n\" ] || echo \"${n#* }\"";
    return "n oskio,osktmp,oskrc,oskout,$et s oskio=$io,osktmp=" + QuoteMString(temp) + ","
           "$et=\"c osktmp:delete u oskio\" "
           "o osktmp:(newversion:noreadonly:stream:nowrap:ochset=\"M\") u osktmp "
           "x \"f oskrc=1:1:" + QByteArray::number(count) + " w osklines(oskrc),!\" "
           "c osktmp u oskio k osklines "
           "d mv^%srv(osktmp," + QuoteMString(path) + ",.oskout) "
           "s:oskout=\"\" oskout=" + ShellCall("{ " + script + "; } 2>&1") + " "
           "s:$p(oskout,$c(10),$l(oskout,$c(10)))=\"OSKMV 0\" oskout=oskout_$c(10)_$$fs^%srv("
           + FileStatArguments(path, "%y") + ",0) "
           "d wo^%srv(oskout)";
}

// A temporary name beside `path` that no other user can know in advance.
QByteArray TemporaryPath(const QByteArray &path)
{
    const quint64 r = QRandomGenerator::system()->generate64();
    return path + '.' + QByteArray::number(r, 16).rightJustified(16, '0') + ".tmp";
}

// The lines joined by LF, an empty line as one blank (no line holds an LF).
QByteArray JoinLines(const QList<QByteArray> &lines)
{
    qsizetype size = 0;
    for (const QByteArray &line : lines)
        size += line.size() + 2;
    QByteArray text;
    text.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i].isEmpty() ? QByteArrayView(" ") : QByteArrayView(lines[i]);
    }
    return text;
}

// The chunk values: the joined text cut at line ends, each chunk at most
// kWriteChunkBytes unless a single line is longer.
QList<QByteArray> WriteChunks(const QByteArray &text, bool any)
{
    QList<QByteArray> chunks;
    if (!any)
        return chunks;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.size();
        if (end - start > kWriteChunkBytes) {
            end = text.lastIndexOf('\n', start + kWriteChunkBytes);
            if (end < start)
                end = text.indexOf('\n', start);
            if (end < 0)
                end = text.size();
        }
        chunks.append(text.mid(start, end - start));
        start = end + 1;
    }
    return chunks;
}

// The server path of the routine's file, in the server's encoding.
QByteArray CheckedPath(const QByteArray &name, const QByteArray &location)
{
    if (!IsServerRoutineName(name))
        throw std::invalid_argument("\"" + name.toStdString() + "\" is not valid routine name.");
    if (!IsDirectoryLocation(location))
        throw std::invalid_argument("\"" + location.toStdString() + "\" is not a routine directory.");
    CheckLiteralPath(location);
    return LocalToServer(RoutineServerFileName(location, name));
}

// Reads a file by one request (rd^%srv): its bytes go to `onBytes` chunk by
// chunk as they arrive, after `onSize` (optional) got the size stat gave;
// returns the stat line taken before the read.
QByteArray ReadFile(TOskConnect &session, const QByteArray &path,
                    const std::function<void(const QByteArray &bytes)> &onBytes,
                    const std::function<void(qsizetype size)> &onSize = {})
{
    QByteArray statLine;
    bool first = true;
    ExecuteChunked(session, ReadCommand(path), [&](const QByteArray &chunk) {
        if (first && chunk.startsWith('T')) {
            statLine = chunk.mid(1);
            const qsizetype size = statLine.mid(statLine.lastIndexOf(' ') + 1).toLongLong();
            if (onSize && size > 0 && size <= kStreamedReplyLimit)
                onSize(size);
        } else {
            onBytes(chunk);
        }
        first = false;
    });
    return statLine;
}

}  // namespace

bool IsDirectoryLocation(const QByteArray &location)
{
    return !location.isEmpty() && location.endsWith('/') && !location.contains('\0') && !location.contains('\n');
}

bool IsServerRoutineName(const QByteArray &name)
{
    if (!IsValidRoutineName(name))
        return false;
    // GT.M: "%" or a letter first; a leading digit makes $TEXT and the
    // compiler fail with RTNNAME.
    return name[0] == '%' || !(name[0] >= '0' && name[0] <= '9');
}

QByteArray StampFromStatLine(const QByteArray &text)
{
    // "YYYY-MM-DD hh:mm:ss[.fraction] zone": $H days count from 1840-12-31.
    const QByteArray line = text.trimmed();
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 2)
        return QByteArray();
    const QDate date = QDate::fromString(QString::fromLatin1(parts[0]), QStringLiteral("yyyy-MM-dd"));
    const QList<QByteArray> hms = parts[1].split('.').first().split(':');
    if (!date.isValid() || hms.size() != 3)
        return QByteArray();
    bool okH = false, okM = false, okS = false;
    const int h = hms[0].toInt(&okH), m = hms[1].toInt(&okM), sec = hms[2].toInt(&okS);
    if (!okH || !okM || !okS)
        return QByteArray();
    const qint64 days = QDate(1840, 12, 31).daysTo(date);
    return QByteArray::number(days) + ',' + QByteArray::number((h * 60 + m) * 60 + sec);
}

bool IsValidModStamp(const QByteArray &stamp)
{
    const int comma = stamp.indexOf(',');
    if (comma <= 0)
        return false;
    for (int i = 0; i < comma; ++i)
        if (stamp[i] < '0' || stamp[i] > '9')
            return false;
    return true;
}

QList<QByteArray> SplitRoutineText(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (;;) {
        const qsizetype lf = text.indexOf('\n', start);
        if (lf < 0)
            break;
        lines.append(text.mid(start, lf - start));
        start = lf + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

void TLineCutter::Add(QByteArrayView bytes)
{
    const qsizetype last = bytes.lastIndexOf('\n');
    if (last < 0) {
        m_tail.append(bytes);
        return;
    }
    if (m_tail.isEmpty()) {
        Cut(ServerToLocal(QByteArray::fromRawData(bytes.constData(), last + 1)));
    } else {
        m_tail.append(bytes.first(last + 1));
        Cut(ServerToLocal(m_tail));
        m_tail.clear();
    }
    m_tail.append(bytes.sliced(last + 1));
}

void TLineCutter::Finish()
{
    if (!m_tail.isEmpty())
        Cut(ServerToLocal(m_tail));
    m_tail.clear();
}

// Appends the lines of `text`, each a copy of its own (`text` may be a view
// of a chunk that goes away); bytes after the last LF are one more line.
void TLineCutter::Cut(const QByteArray &text)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    while (p < end) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *const stop = lf ? lf : end;
        m_lines.append(QByteArray(p, stop - p));
        p = lf ? lf + 1 : end;
    }
}

QByteArray RoutineFileBytes(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += (l.isEmpty() ? QByteArray(" ") : l) + '\n';
    return out;
}

QByteArray ShellQuote(const QByteArray &text)
{
    QByteArray q = text;
    q.replace('\'', "'\\''");
    return '\'' + q + '\'';
}

bool RoutineExists(TOskConnect &session, const QByteArray &name)
{
    if (!IsServerRoutineName(name))
        return false;
    bool ok = false;
    const int v = session.Evaluate(ExistsExpression(name)).trimmed().toInt(&ok);
    return ok && v != 0;
}

QByteArray GetRoutineDirectory(TOskConnect &session, const QByteArray &name)
{
    if (!IsServerRoutineName(name))
        return QByteArray();
    session.Execute(RoutineDirectoryCommand(name));
    return ServerToLocal(session.Evaluate(RoutineDirectoryExpression(name)));
}

QList<QByteArray> ListSourceDirectories(TOskConnect &session, bool withServerRoutines)
{
    session.Execute(SourceDirectoriesCommand(withServerRoutines));
    const QByteArray all = session.Evaluate(kSourceDirectoriesExpression);
    QList<QByteArray> dirs;
    for (const QByteArray &d : all.split('\n')) {
        const QByteArray local = ServerToLocal(d);
        if (!local.isEmpty() && !dirs.contains(local))
            dirs.append(local);
    }
    return dirs;
}

TRoutineText ReadRoutineSource(TOskConnect &session, const QByteArray &name, const QByteArray &location)
{
    TRoutineText result;
    result.Location = IsDirectoryLocation(location) ? location : GetRoutineDirectory(session, name);
    if (!IsServerRoutineName(name) || !IsDirectoryLocation(result.Location))
        return result;
    CheckLiteralPath(result.Location);
    // The lines are cut from the chunks as they arrive: no copy of the whole
    // file is built on the way.
    TLineCutter cutter(result.Lines);
    const QByteArray statLine = ReadFile(session, LocalToServer(RoutineServerFileName(result.Location, name)),
                                         [&cutter](const QByteArray &bytes) { cutter.Add(bytes); });
    cutter.Finish();
    result.Stamp = StampFromStatLine(statLine);
    return result;
}

QByteArray ReadRoutineFileBytes(TOskConnect &session, const QByteArray &path)
{
    QByteArray bytes;
    ReadFile(session, path, [&bytes](const QByteArray &chunk) { bytes += chunk; },
             [&bytes](qsizetype size) { bytes.reserve(size); });
    return bytes;
}

namespace {

// Sends the chunks of `text` and writes them as the file `path` (WriteCommand).
QByteArray WriteServerText(TOskConnect &session, const QByteArray &name, const QByteArray &path,
                           const QByteArray &text, bool any)
{
    if (!IsServerRoutineName(name))
        throw std::invalid_argument("\"" + name.toStdString() + "\" is not valid routine name.");
    CheckLiteralPath(path);
    const QList<QByteArray> chunks = WriteChunks(text, any);
    QByteArray output;
    try {
        for (int i = 0; i < chunks.size(); ++i)
            session.SetVariable("osklines(" + QByteArray::number(i + 1) + ")", chunks[i]);
        ExecuteChunked(session, WriteCommand(path, TemporaryPath(path), int(chunks.size())),
                       [&output](const QByteArray &chunk) { output += chunk; });
    } catch (const EMConnectError &e) {
        // An M error on the server (no such directory, disk full): the
        // session goes on; say which routine was not saved.
        if ((e.ErrorCode != ceNoJob && e.ErrorCode != ceUnknown) || !session.Active())
            throw;
        throw EMConnectError("Routine " + name.toStdString() + " could not be saved: " + e.what(), e.ErrorCode);
    }
    const int mv = output.lastIndexOf("OSKMV ");
    const int eol = output.indexOf('\n', mv);
    const QByteArray status = mv < 0 ? QByteArray("?") : output.mid(mv + 6, eol - mv - 6).trimmed();
    if (status != "0") {
        const QByteArray reason = (mv < 0 ? output : output.left(mv)).trimmed();
        throw std::runtime_error("Routine " + name.toStdString() + " could not be saved: the file "
                                 + ServerToLocal(path).toStdString() + " was not replaced"
                                 + (reason.isEmpty() ? std::string(".") : " (" + reason.toStdString() + ")."));
    }
    return StampFromStatLine(output.mid(eol + 1));
}

}  // namespace

QByteArray WriteRoutineText(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                            const QList<QByteArray> &lines)
{
    // One conversion of the whole text: a line end is the same byte in
    // every server encoding.
    const QByteArray path = CheckedPath(name, location);
    return WriteServerText(session, name, path, LocalToServer(JoinLines(lines)), !lines.isEmpty());
}

QByteArray WriteRoutineFile(TOskConnect &session, const QByteArray &name, const QByteArray &path,
                            const QList<QByteArray> &lines)
{
    return WriteServerText(session, name, path, JoinLines(lines), !lines.isEmpty());
}

int WriteRequestCount(const QList<QByteArray> &lines)
{
    return int(WriteChunks(JoinLines(lines), !lines.isEmpty()).size()) + 1;
}

void ExecuteChunked(TOskConnect &session, const QByteArray &command,
                    const std::function<void(const QByteArray &chunk)> &onChunk, qsizetype limit)
{
    struct Restore {
        TOskConnect &s;
        TOskConnect::TMConnectGroupRead previous;
        qsizetype previousLimit;
        ~Restore()
        {
            s.OnGroupRead = previous;
            s.SetReplyLimit(previousLimit);
        }
    } restore{session, session.OnGroupRead, session.ReplyLimit()};
    session.SetReplyLimit(limit);
    session.OnGroupRead = [&onChunk](TOskConnect &, const QByteArray &chunk, bool &cont) {
        cont = true;
        onChunk(chunk);
    };
    session.Execute(command);
}

void CheckLiteralPath(const QByteArray &path)
{
    // GT.M replaces $NAME in a file name by the environment variable's value.
    if (path.contains('$'))
        throw std::invalid_argument("The path \"" + path.toStdString()
                                    + "\" holds the character \"$\", which GT.M would expand in a file name; "
                                      "choose a directory without it.");
}

QByteArray GetModStamp(TOskConnect &session, const QByteArray &name, const QByteArray &location)
{
    if (!IsServerRoutineName(name) || !IsDirectoryLocation(location))
        return QByteArray();
    const QByteArray path = LocalToServer(RoutineServerFileName(location, name));
    return StampFromStatLine(session.Evaluate(StampExpression(path)));
}
