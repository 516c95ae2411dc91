#include "navigation/references.h"

#include "routine-core/searchfiles.h"
#include "session/textconv.h"

#include <optional>
#include <stdexcept>

bool LineReferencesEntry(TEntryReferenceScanner &scanner, const QByteArray &line, const QByteArray &lineRoutine,
                         const TEntryReference &target)
{
    for (const TFoundReference &found : scanner.References(line)) {
        const TEntryReference &r = found.Reference;
        const QByteArray &routine = r.Routine.isEmpty() ? lineRoutine : r.Routine;
        if (routine == target.Routine && r.Label == target.Label)
            return true;
    }
    return false;
}

QList<TReferenceHit> FindReferences(TOskConnect &session, const TEntryReference &target,
                                    const std::function<bool(const TReferenceHit &)> &onHit, const QByteArray &mask)
{
    if (target.Routine.isEmpty())
        throw std::invalid_argument("No routine in \"" + target.Text().toStdString() + "\".");
    // Candidates: lines holding the label (or, for "^ROUTINE", the routine
    // name) as a whole word; the tokenizer decides.
    const QByteArray word = target.Label.isEmpty() ? target.Routine : target.Label;
    const TTextSearchEngine candidate(QString::fromLatin1(word), true, true, false);
    TEntryReferenceScanner scanner;

    QList<TReferenceHit> hits;
    const QList<TServerRoutine> routines = ListSearchRoutines(session, mask);
    // Each candidate line (number, text) of one routine; false stops.
    const auto confirm = [&](int index, const QList<QPair<int, QByteArray>> &lines) {
        const QByteArray &name = routines[index].Name;
        for (const auto &[number, text] : lines) {
            if (!candidate.Matches(QString::fromLatin1(text)))
                continue;
            if (!LineReferencesEntry(scanner, text, name, target))
                continue;
            const TReferenceHit hit{name, number, text};
            hits.append(hit);
            if (onHit && !onHit(hit))
                return false;
        }
        return true;
    };
    // The server's grep narrows the lines that cross the wire to those
    // holding the word; where no such filter is safe every line is read.
    ReadSearchLines(session, routines, SearchPrefilter(QString::fromLatin1(word), true, false), confirm);
    return hits;
}

QString ReferenceHitLine(const TReferenceHit &hit)
{
    return SearchHitLine(QString::fromUtf8(ServerToLocal(hit.Routine)), QLatin1String(kReferenceRoutineType),
                         hit.Line, QString::fromUtf8(ServerToLocal(hit.Text)));
}
