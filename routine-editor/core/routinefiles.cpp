#include "routine-editor/core/routinefiles.h"

#include "routine-editor/core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

#include <QDate>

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

// The file's modification time as stat prints it (local time of the server,
// "YYYY-MM-DD hh:mm:ss.fraction zone"), read from the terminal output of the
// same zsystem that reads or renames the file: one process, no PIPE device.
// The client turns it into $H form (StampFromStatLine).
QByteArray StatCommand(const QByteArray &quotedPath)
{
    return "stat -c %y " + quotedPath + " 2>/dev/null";
}

// Marks where the file's bytes end and the stat line begins in a read's
// terminal output (the last occurrence is the one printed after the file).
const QByteArray kStampMarker = "\n\001OSKSTAMP ";

// Streams the file to the client's terminal output (cat inherits the
// connection as its standard output), then the marker and the stat line.
QByteArray ReadCommand(const QByteArray &quotedPath)
{
    return "zsystem " + QuoteMString("cat " + quotedPath + " 2>/dev/null; printf '\\n\\001OSKSTAMP '; "
                                     + StatCommand(quotedPath));
}

// The stat line of a file alone.
QByteArray StampCommand(const QByteArray &quotedPath)
{
    return "zsystem " + QuoteMString(StatCommand(quotedPath));
}

// The chunks in osklines(1..count) hold the lines joined by LF (no line
// holds an LF, and an empty line was sent as one blank). Each chunk and a
// line end are written to PATH.<job>.tmp in stream mode without wrapping (a
// sequential file's default width would split long lines), the temporary file
// is renamed over PATH with mv (rename(2) within one directory: the routine
// file is either the old one or the new one, never a part; a failed rename
// removes the temporary file), and the terminal output reports "OSKMV " and
// mv's exit status, then the stat line of PATH. An M error (missing
// directory, full disk) deletes the temporary file and restores $IO before
// the error reaches the client.
QByteArray WriteCommand(const QByteArray &path, int count)
{
    const QByteArray quoted = ShellQuote(path);
    return "n oskio,oskf,osktmp,oskrc,$et s oskio=$io,oskf=" + QuoteMString(path) + ",osktmp=oskf_\".\"_$j_\".tmp\","
           "$et=\"c osktmp:delete u oskio\" "
           "o osktmp:(newversion:noreadonly:stream:nowrap) u osktmp "
           "x \"f oskrc=1:1:" + QByteArray::number(count) + " w osklines(oskrc),!\" "
           "c osktmp u oskio k osklines "
           "zsystem " + QuoteMString("t=" + quoted) + "_\".\"_$j_\".tmp; \"_" +
           QuoteMString("mv -f -- \"$t\" " + quoted + " >/dev/null 2>&1; r=$?; [ $r = 0 ] || rm -f -- \"$t\"; "
                        "echo OSKMV $r; " + StatCommand(quoted));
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

// Runs a terminal request and returns its output; the session's own
// terminal event is put back afterwards. The request's final message is
// "<OK>" unless the M code failed: an "<ERROR>:..." message is raised as the
// session's error, like the other requests raise it.
QByteArray TerminalOutput(TOskConnect &session, const QByteArray &command)
{
    QByteArray buffer;
    auto previous = session.OnTerminalOutput;
    session.OnTerminalOutput = [&buffer](TOskConnect &, const QByteArray &chunk) { buffer += chunk; };
    QByteArray reply;
    try {
        reply = session.ExecuteTerminal(command);
    } catch (...) {
        session.OnTerminalOutput = previous;
        throw;
    }
    session.OnTerminalOutput = previous;
    session.ClearResult();
    if (!reply.startsWith("<OK>")) {
        QByteArray message = reply;
        message.replace('\0', "");
        throw EMConnectError("Internal server error: '" + message.toStdString() + "'", ceUnknown);
    }
    return buffer;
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

    const QByteArray output = TerminalOutput(session, ReadCommand(ShellQuote(path)));
    const int marker = output.lastIndexOf(kStampMarker);
    result.Lines = SplitRoutineText(ServerToLocal(marker < 0 ? output : output.left(marker)));
    if (marker >= 0)
        result.Stamp = StampFromStatLine(output.mid(marker + kStampMarker.size()));
    return result;
}

QByteArray WriteRoutineText(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                            const QList<QByteArray> &lines)
{
    const QByteArray path = CheckedPath(name, location);
    const QList<QByteArray> chunks = WriteChunks(lines);
    for (int i = 0; i < chunks.size(); ++i)
        session.SetVariable("osklines(" + QByteArray::number(i + 1) + ")", chunks[i]);
    const QByteArray output = TerminalOutput(session, WriteCommand(path, int(chunks.size())));
    const int mv = output.lastIndexOf("OSKMV ");
    const int eol = output.indexOf('\n', mv);
    const QByteArray status = mv < 0 ? QByteArray("?") : output.mid(mv + 6, eol - mv - 6).trimmed();
    if (status != "0")
        throw std::runtime_error("Routine file " + ServerToLocal(path).toStdString()
                                 + " could not be replaced (mv exit status " + status.toStdString() + ").");
    return StampFromStatLine(output.mid(eol + 1));
}

int WriteRequestCount(const QList<QByteArray> &lines)
{
    return int(WriteChunks(lines).size()) + 1;
}

QByteArray GetModStamp(TOskConnect &session, const QByteArray &name, const QByteArray &location)
{
    if (!IsServerRoutineName(name) || !IsDirectoryLocation(location))
        return QByteArray();
    const QByteArray path = LocalToServer(RoutineServerFileName(location, name));
    return StampFromStatLine(TerminalOutput(session, StampCommand(ShellQuote(path))));
}
