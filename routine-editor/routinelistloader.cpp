#include "routine-editor/routinelistloader.h"

#include "routine-core/routinequeries.h"
#include "routine-core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"


// ---------------------------------------------------------------------------
// M texts of deleting a routine (the listing's are in core/routinequeries).

namespace {

// Directory of the source ("SRC") or object ("OBJ") file of one routine, as
// %RSEL reports it (with a trailing "/"), or "" when there is none.
QByteArray RoutineDirectoryCommand(const QByteArray &quotedName, const char *kind)
{
    return "k %ZR,%ZE d SILENT^%RSEL(" + quotedName + ",\"" + kind + "\")";
}
QByteArray RoutineDirectoryValue(const QByteArray &quotedName) { return "$g(%ZR(" + quotedName + "))"; }

// Deletes one file (M I/O only, no shell involved).
QByteArray DeleteFileCommand(const QByteArray &path)
{
    return "n f s f=" + QuoteMString(path) + " o f:(readonly) c f:(delete)";
}

}  // namespace

// ---------------------------------------------------------------------------

QStringList SplitCommaText(const QString &text)
{
    QStringList result;
    for (const QByteArray &item : CommaTextItems(text.toUtf8()))
        result.append(QString::fromUtf8(item));
    return result;
}

QString JoinCommaText(const QStringList &items)
{
    QStringList parts;
    for (const QString &item : items) {
        bool quote = item.isEmpty() && items.size() > 1;
        for (const QChar c : item) {
            if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"'))
                quote = true;
        }
        if (quote) {
            QString q = item;
            q.replace(QLatin1String("\""), QLatin1String("\"\""));
            parts.append(QLatin1Char('"') + q + QLatin1Char('"'));
        } else {
            parts.append(item);
        }
    }
    return parts.join(QLatin1Char(','));
}

QString UpdateMaskHistory(QStringList &history, const QString &maskText)
{
    const QString mask = maskText.trimmed();
    const int at = int(history.indexOf(mask));
    if (at >= 0) {
        history.removeAt(at);
    } else {
        while (history.size() > kMaskHistoryMax - 1)
            history.removeAt(kMaskHistoryMax - 1);
    }
    history.prepend(mask);
    return mask;
}

// ---------------------------------------------------------------------------

void TRoutineListLoader::Start()
{
    m_patterns.clear();
    m_batch.clear();
    m_result.clear();
    m_resume.clear();
    m_batches = 0;
    m_step = lsStart;
}

TRoutineListLoader::TEvent TRoutineListLoader::Tick(const QString &maskText)
{
    switch (m_step) {
    case lsIdle:
        return leIdle;

    case lsStart:
        m_patterns = RoutineMaskPatterns(LocalToServer(maskText.trimmed().toUtf8()));
        m_batch.clear();
        m_result.clear();
        m_resume.clear();
        m_step = lsNextPattern;
        return leStarted;

    case lsNextPattern: {
        // The patterns come without their type suffixes (stripped twice, as
        // "A.B.INT" lists A) and never empty.
        QByteArray pattern;
        while (!m_patterns.isEmpty() && pattern.isEmpty())
            pattern = m_patterns.takeFirst();
        if (pattern.isEmpty()) {
            m_step = lsCollect;
            return leNone;
        }
        m_resume.clear();
        PrepareRoutinePattern(m_session, pattern);
        m_step = lsFetchBatch;
        return leNone;
    }

    case lsFetchBatch:
        ++m_batches;
        m_resume = FetchRoutineBatch(m_session, m_resume, m_batch);
        // An empty resume name: the pattern is finished.
        if (m_resume.isEmpty())
            m_step = lsNextPattern;
        return leNone;

    case lsCollect:
        m_result += m_batch;
        m_step = lsFill;
        return leNone;

    case lsFill:
        m_step = lsIdle;
        return leFill;
    }
    m_step = lsIdle;
    return leIdle;
}

// ---------------------------------------------------------------------------

namespace {

// GT.M's rule: "%" or a letter first, then letters and digits, 31 characters at
// most. Only such a name ever goes into an M command text or a file name.
bool IsGtmRoutineName(const QString &name)
{
    const QByteArray bytes = name.toLatin1();
    return QString::fromLatin1(bytes) == name && IsValidRoutineName(bytes)
           && !(bytes[0] >= '0' && bytes[0] <= '9');
}

}  // namespace

bool DeleteRoutineSource(TOskConnect &session, const QString &name)
{
    if (!IsGtmRoutineName(name))
        return false;
    const QByteArray quoted = QuoteMString(name.toLatin1());
    // The file name without ".m": a leading "%" is stored as "_".
    QByteArray fileName = RoutineFileName(name.toLatin1());
    fileName.chop(2);

    session.Execute(RoutineMText::SelectRoutine(name.toLatin1()));
    const QByteArray sourceDir = session.Evaluate(RoutineMText::SelectedDirectory(name.toLatin1()));
    if (sourceDir.isEmpty() || !sourceDir.endsWith('/'))
        return false;
    // The object first: without its source the routine must not live on in it.
    session.Execute(RoutineDirectoryCommand(quoted, "OBJ"));
    const QByteArray objectDir = session.Evaluate(RoutineDirectoryValue(quoted));
    if (!objectDir.isEmpty() && objectDir.endsWith('/'))
        session.Execute(DeleteFileCommand(objectDir + fileName + ".o"));
    session.Execute(DeleteFileCommand(sourceDir + fileName + ".m"));
    return true;
}
