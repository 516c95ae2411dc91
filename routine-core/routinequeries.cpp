#include "routine-core/routinequeries.h"

#include "routine-core/routinefiles.h"
#include "routine-core/routinerules.h"
#include "session/textconv.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"

namespace RoutineMText {

QByteArray PatternFromMask()
{
    return "s rpat=$$pat^%srv(rpat)";
}

QByteArray StartBatch(const QByteArray &resume)
{
    return "s c=0,limit=" + QByteArray::number(kRoutineBatchSize) + ",r=\"" + DoubleQuotes(resume) + "\"";
}

QByteArray ListBatch()
{
    // The first batch of a listing (r empty) runs %RSEL, which lists every
    // routine source into %ZR in collation order, and keeps that list in
    // oskrl for the batches that follow (also rebuilt when it is missing,
    // as in a new server job). The loop walks on from r, collects up to
    // `limit` matching names, each followed by LF, and sends them as one value
    // (wo^%srv cuts it into chunks), with r left at the last name taken.
    return "k:r=\"\" oskrl k:'$d(oskrl) %ZR,%ZE d:'$d(oskrl) SILENT^%RSEL(\"*\",\"SRC\") m:'$d(oskrl) oskrl=%ZR "
           "n oskb s oskb=\"\" "
           "x \"f  s r=$o(oskrl(r)) q:r=\"\"\"\"  i r?@rpat s c=c+1,oskb=oskb_r_$c(10) q:c=limit\" "
           "d:oskb'=\"\" wo^%srv(oskb) k:r=\"\" oskrl";
}

QByteArray ResumeName()
{
    return "r";
}

QByteArray Exists(const QByteArray &name)
{
    return "$l($t(+0^" + name + "))'=0";
}

QByteArray SelectRoutine(const QByteArray &name)
{
    return "k %ZR,%ZE d SILENT^%RSEL(\"" + DoubleQuotes(name) + "\",\"SRC\")";
}

QByteArray SelectedDirectory(const QByteArray &name)
{
    return "$g(%ZR(\"" + DoubleQuotes(name) + "\"))";
}

}  // namespace RoutineMText

void PrepareRoutinePattern(TOskConnect &session, const QByteArray &mask)
{
    session.SetVariable("rpat", StripRoutineTypeSuffix(mask));
    session.Execute(RoutineMText::PatternFromMask());
}

QByteArray FetchRoutineBatch(TOskConnect &session, const QByteArray &resume, QList<QByteArray> &names)
{
    struct ClearEvent {
        TOskConnect &s;
        ~ClearEvent() { s.OnGroupRead = nullptr; }
    } clear{session};
    // The batch arrives as names each ended by LF, possibly cut into several
    // chunks anywhere.
    QByteArray batch;
    session.OnGroupRead = [&batch](TOskConnect &, const QByteArray &value, bool &cont) {
        batch += value;
        cont = true;
    };
    session.Execute(RoutineMText::StartBatch(resume));
    session.Execute(RoutineMText::ListBatch());
    session.OnGroupRead = nullptr;
    for (const QByteArray &name : batch.split('\n'))
        if (!name.isEmpty())
            names.append(name);
    return session.Evaluate(RoutineMText::ResumeName());
}

QList<QByteArray> ListRoutines(TOskConnect &session, const QByteArray &mask, const std::function<void(int)> &onBatch)
{
    QList<QByteArray> names;
    for (const QByteArray &pattern : RoutineMaskPatterns(mask)) {
        PrepareRoutinePattern(session, pattern);
        QByteArray resume;
        do {
            resume = FetchRoutineBatch(session, resume, names);
            if (onBatch)
                onBatch(int(names.size()));
        } while (!resume.isEmpty());
    }
    return names;
}

QList<QByteArray> GetSourceDirectories(TOskConnect &session)
{
    // The same list the editor's directory choices use, in the server's
    // encoding.
    QList<QByteArray> dirs;
    for (const QByteArray &d : ListSourceDirectories(session))
        dirs.append(LocalToServer(d));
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
    const QByteArray dir = location.isEmpty() ? SourceDirectoryOf(session, name) : location;
    if (dir.isEmpty())
        throw EBadRoutineArgument("No source file of routine " + name.toStdString() + " on the server.");
    bool plain = dir.endsWith('/');
    for (const char c : dir)
        plain = plain && uchar(c) >= ' ';
    if (!plain)
        throw EBadRoutineArgument("Not a routine directory: " + dir.toStdString());
    if (dir.contains('$'))
        throw EBadRoutineArgument("Not a routine directory (GT.M would expand its \"$\"): " + dir.toStdString());
    return ReadRoutineFileBytes(session, RoutineServerFileName(dir, name));
}

std::optional<QByteArray> ReadExistingRoutineText(TOskConnect &session, const QByteArray &name)
{
    QByteArray bytes;
    try {
        bytes = ReadRoutineText(session, name);
    } catch (const EBadRoutineArgument &) {
        if (!RoutineExists(session, name))
            return std::nullopt;
        throw;
    }
    if (bytes.isEmpty() && !RoutineExists(session, name))
        return std::nullopt;
    return bytes;
}

QList<QByteArray> SplitRoutineLines(const QByteArray &text)
{
    return SplitRoutineText(text);
}
