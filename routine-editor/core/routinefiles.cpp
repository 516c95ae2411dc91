#include "routine-editor/core/routinefiles.h"

#include "routine-editor/core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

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
const QByteArray kSourceDirectoriesCommand =
    "k d s %ZE=\".m\" d init^%RSEL s oskdl=\"\",oskk=\"\" "
    "f  s oskk=$o(d(oskk)) q:oskk=\"\"  s oskdl=oskdl_$g(d(oskk))_$c(10)";
const QByteArray kSourceDirectoriesExpression = "$g(oskdl)";

// The file's modification time through a PIPE running stat (local time,
// "YYYY-MM-DD hh:mm:ss.fraction zone"), turned into $H form "days,seconds"
// in oskst: %DATE gives the day number of MM/DD/YYYY, and the seconds are
// (h*60+m)*60+s (M evaluates left to right). A missing file leaves the line
// empty and oskst empty.
QByteArray StampCode(const QByteArray &quotedPath)
{
    return "n oskdev,oskio,oskdl,oskdt,oskd,oskt s oskio=$io,oskdev=\"oskfdate\",oskdl=\"\" "
           "o oskdev:(command=" + QuoteMString("stat -c %y " + quotedPath + " 2>/dev/null") + ":readonly)::\"PIPE\" "
           "u oskdev r oskdl c oskdev u oskio "
           "s oskdt=$p(oskdl,\".\"),oskd=$p(oskdt,\" \"),oskt=$p(oskdt,\" \",2),"
           "oskst=$s(oskd?4n1\"-\"2n1\"-\"2n:$$FUNC^%DATE($tr(\"Mm/Dd/YyUu\",\"YyUu-Mm-Dd\",oskd))_\",\"_"
           "($p(oskt,\":\")*60+$p(oskt,\":\",2)*60+$p(oskt,\":\",3)),1:\"\")";
}
const QByteArray kStampExpression = "$g(oskst)";

// Streams the file to the client's terminal output (cat inherits the
// connection as its standard output), then takes the stamp.
QByteArray ReadCommand(const QByteArray &quotedPath)
{
    return "k oskst zsystem " + QuoteMString("cat " + quotedPath + " 2>/dev/null") + " " + StampCode(quotedPath);
}

// The chunks in osklines(1..count) hold the lines joined by LF (no line
// holds an LF, and an empty line was sent as one blank). Each chunk and a
// line end are written to PATH.<job>.tmp in stream mode without wrapping (a
// sequential file's default width would split long lines), the temporary file is
// renamed over PATH with mv (rename(2) within one directory: the routine file
// is either the old one or the new one, never a part), and the stamp goes to
// oskst. A failed rename leaves "!" and the exit status in oskst. An M error
// (missing directory, full disk) deletes the temporary file and $IO is
// restored before the error reaches the client.
QByteArray WriteCommand(const QByteArray &path, int count)
{
    const QByteArray quoted = ShellQuote(path);
    return "n oskio,oskf,osktmp,oskrc,$et s oskio=$io,oskf=" + QuoteMString(path) + ",osktmp=oskf_\".\"_$j_\".tmp\","
           "$et=\"c osktmp:delete u oskio\" k oskst "
           "o osktmp:(newversion:noreadonly:stream:nowrap) u osktmp "
           "x \"f oskrc=1:1:" + QByteArray::number(count) + " w osklines(oskrc),!\" "
           "c osktmp u oskio k osklines "
           "zsystem " + QuoteMString("mv -f -- " + quoted) + "_\".\"_$j_\".tmp \"_" +
           QuoteMString(quoted + " >/dev/null 2>&1") + " "
           "s oskrc=$zsystem " + StampCode(quoted) + " "
           "i oskrc s oskst=\"!\"_oskrc zsystem " + QuoteMString("rm -f -- " + quoted) + "_\".\"_$j_\".tmp\"";
}

// The chunk values: lines joined by LF, each chunk at most kWriteChunkBytes
// unless a single line is longer.
QList<QByteArray> WriteChunks(const QList<QByteArray> &lines)
{
    QList<QByteArray> chunks;
    QByteArray chunk;
    bool open = false;
    for (const QByteArray &local : lines) {
        QByteArray line = LocalToServer(local);
        if (line.isEmpty())
            line = " ";
        if (open && chunk.size() + 1 + line.size() > kWriteChunkBytes) {
            chunks.append(chunk);
            chunk.clear();
            open = false;
        }
        if (open)
            chunk += '\n';
        chunk += line;
        open = true;
    }
    if (open)
        chunks.append(chunk);
    return chunks;
}

QByteArray CheckedPath(const QByteArray &name, const QByteArray &location)
{
    if (!IsServerRoutineName(name))
        throw std::invalid_argument("\"" + name.toStdString() + "\" is not valid routine name.");
    if (!IsDirectoryLocation(location))
        throw std::invalid_argument("\"" + location.toStdString() + "\" is not a routine directory.");
    return LocalToServer(RoutineServerFileName(location, name));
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
    int start = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.append(text.mid(start, i - start));
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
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

QList<QByteArray> ListSourceDirectories(TOskConnect &session)
{
    session.Execute(kSourceDirectoriesCommand);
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
    const QByteArray path = LocalToServer(RoutineServerFileName(result.Location, name));

    QByteArray buffer;
    auto previous = session.OnTerminalOutput;
    session.OnTerminalOutput = [&buffer](TOskConnect &, const QByteArray &chunk) { buffer += chunk; };
    try {
        session.ExecuteTerminal(ReadCommand(ShellQuote(path)));
    } catch (...) {
        session.OnTerminalOutput = previous;
        throw;
    }
    session.OnTerminalOutput = previous;
    session.ClearResult();
    result.Lines = SplitRoutineText(ServerToLocal(buffer));
    // The stamp is a courtesy of the read: a failure to fetch it leaves it empty.
    try {
        const QByteArray stamp = session.Evaluate(kStampExpression);
        if (IsValidModStamp(stamp))
            result.Stamp = stamp;
    } catch (const EMConnectError &) {
        session.ClearResult();
    }
    return result;
}

QByteArray WriteRoutineText(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                            const QList<QByteArray> &lines)
{
    const QByteArray path = CheckedPath(name, location);
    const QList<QByteArray> chunks = WriteChunks(lines);
    for (int i = 0; i < chunks.size(); ++i)
        session.SetVariable("osklines(" + QByteArray::number(i + 1) + ")", chunks[i]);
    session.Execute(WriteCommand(path, int(chunks.size())));
    const QByteArray stamp = session.Evaluate(kStampExpression);
    if (stamp.startsWith('!'))
        throw std::runtime_error("Routine file " + ServerToLocal(path).toStdString()
                                 + " could not be replaced (mv exit status " + stamp.mid(1).toStdString() + ").");
    return stamp;
}

int WriteRequestCount(const QList<QByteArray> &lines)
{
    return int(WriteChunks(lines).size()) + 2;
}

QByteArray GetModStamp(TOskConnect &session, const QByteArray &name, const QByteArray &location)
{
    if (!IsServerRoutineName(name) || !IsDirectoryLocation(location))
        return QByteArray();
    const QByteArray path = LocalToServer(RoutineServerFileName(location, name));
    session.Execute("k oskst " + StampCode(ShellQuote(path)));
    return session.Evaluate(kStampExpression);
}
