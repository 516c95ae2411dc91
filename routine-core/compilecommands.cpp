#include "routine-core/compilecommands.h"

#include "routine-core/routinefiles.h"
#include "routine-core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

#include <stdexcept>

namespace CompileMText {

// The compiler writes its messages to standard error: both streams go into
// the pipe that pipe^%srv reads and sends as counted value chunks, so no
// output file is made anywhere and every byte of the messages arrives. The
// path reaches the shell single-quoted inside the M string literal, and the
// compiler's own command line in double quotes with every double quote in it
// doubled (unquoted, the compiler drops a double quote from the file name).
QByteArray Compile(const QByteArray &path)
{
    const QByteArray forCompiler = '"' + QByteArray(path).replace('"', "\"\"") + '"';
    return "d pipe^%srv(" + QuoteMString("mumps " + ShellQuote(forCompiler) + " 2>&1") + ")";
}

QByteArray LinkRoutine(const QByteArray &path)
{
    return "zlink " + QuoteMString(path);
}

}  // namespace CompileMText

namespace {

// A request that ended in an M error has no "<OK>" reply.
void CheckReply(const QByteArray &reply, const QByteArray &name)
{
    if (reply.startsWith("<OK>"))
        return;
    throw std::runtime_error("Compiling routine " + name.toStdString() + " failed: "
                             + QByteArray(reply).replace('\0', ' ').trimmed().toStdString());
}

}  // namespace

void CompileRoutine(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                    const std::function<void(const QByteArray &)> &output)
{
    if (!IsServerRoutineName(name))
        throw std::invalid_argument("\"" + name.toStdString() + "\" is not valid routine name.");
    QByteArray dir = location;
    if (!IsDirectoryLocation(dir))
        dir = GetRoutineDirectory(session, name);
    if (!IsDirectoryLocation(dir))
        throw std::runtime_error("No source file of routine " + name.toStdString() + " on the server.");
    CheckLiteralPath(dir);
    const QByteArray path = LocalToServer(RoutineServerFileName(dir, name));

    struct Restore {
        TOskConnect &s;
        TOskConnect::TMTerminalEvent previous;
        ~Restore() { s.OnTerminalOutput = previous; }
    } restore{session, session.OnTerminalOutput};
    session.OnTerminalOutput = [&output](TOskConnect &, const QByteArray &text) {
        if (output)
            output(text);
    };

    try {
        ExecuteChunked(session, CompileMText::Compile(path), [&output](const QByteArray &text) {
            if (output)
                output(text);
        });
    } catch (const EMConnectError &e) {
        if ((e.ErrorCode != ceNoJob && e.ErrorCode != ceUnknown) || !session.Active())
            throw;
        throw std::runtime_error("Compiling routine " + name.toStdString() + " failed: " + e.what());
    }
    CheckReply(session.ExecuteTerminal(CompileMText::LinkRoutine(path)), name);
    session.ClearResult();
}

namespace {

QStringList Words(const QString &text)
{
    return text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

TLineTarget CompileMessageTarget(const QStringList &lines, int index)
{
    TLineTarget target;
    if (index < 0 || index >= lines.size() || lines[index].isEmpty())
        return target;
    const auto marker = [&lines](int i) {
        return i >= 0 && i < lines.size() && lines[i].contains(QLatin1String("^----"));
    };
    const int n = int(lines.size());
    int position = index;
    if (marker(index + 1) && index + 2 < n)
        position = index + 2;
    else if (marker(index) && index + 1 < n)
        position = index + 1;
    else if (marker(index - 1))
        position = index;
    else if (marker(index - 2))
        position = index - 1;

    const QStringList words = Words(lines[position]);
    if (words.size() < 8)
        return target;
    bool ok = false;
    const int line = words[4].section(QLatin1Char(','), 0, 0).toInt(&ok);
    if (!ok || line <= 0)
        return target;
    const QString path = words[7];
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).section(QLatin1Char('.'), 0, 0);
    if (name.startsWith(QLatin1Char('_')))
        name[0] = QLatin1Char('%');
    target.Routine = name;
    target.Line = line;
    return target;
}

TLineTarget SearchHitTarget(const QString &text)
{
    TLineTarget target;
    const QString line = text.trimmed();
    if (Words(line).value(0) != QLatin1String("File"))
        return target;
    const int blank = line.indexOf(QLatin1Char(' '));
    const int dot = line.indexOf(QLatin1Char('.'));
    const int comma = line.indexOf(QLatin1Char(','));
    const int colon = line.indexOf(QLatin1Char(':'));
    if (dot <= blank || comma <= dot || colon < 0)
        return target;
    bool ok = false;
    const int n = Words(line.left(colon)).value(3).toInt(&ok);
    if (!ok || n <= 0)
        return target;
    target.Routine = line.mid(blank + 1, dot - blank - 1).trimmed();
    target.Type = line.mid(dot + 1, comma - dot - 1);
    target.Line = n;
    return target;
}
