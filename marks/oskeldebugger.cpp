/*
 * Keeps the editor's breakpoint marks as owned objects in one vector and toggles, finds and
 * conditions them by database, routine and line. An empty database is filled from the
 * DefaultDatabase callback when one is set. Lookups ignore case in the database but match the
 * routine and line exactly. After a change, the toggle and condition calls run whichever change
 * callbacks are set. BreakpointRefusal stands apart: it only picks the text shown when a routine
 * may not hold marks.
 */
#include "marks/oskeldebugger.h"

namespace {
bool SameMark(const TBreakpoint &b, const QString &database, const QString &routine, int line)
{
    return b.Line == line && b.Routine == routine
           && b.Database.compare(database, Qt::CaseInsensitive) == 0;
}
}  // namespace

void TOskelDebugger::ToggleBreakpoint(const QString &database, const QString &routine, int line)
{
    if (routine.isEmpty() || line < 0)
        return;
    QString db = database;
    if (db.isEmpty() && DefaultDatabase)
        db = DefaultDatabase();
    // Marks are stored in upper case. The match ignores case anyway, so "user" still finds a mark
    // kept as "USER".
    db = db.toUpper();

    bool removed = false;
    // The loop erases the first match and stops, so a second toggle of the same place deletes what
    // the first added. A place therefore never holds two marks.
    for (auto it = Breakpoints.begin(); it != Breakpoints.end(); ++it) {
        if (SameMark(**it, db, routine, line)) {
            Breakpoints.erase(it);
            removed = true;
            break;
        }
    }
    if (!removed)
        Breakpoints.push_back(std::make_unique<TBreakpoint>(db, routine, line));

    if (OnBreakpointChanged)
        OnBreakpointChanged(db, routine, line);
    if (OnRefreshMarks)
        OnRefreshMarks(db, routine, line);
}

bool TOskelDebugger::HasBreakpoint(const QString &database, const QString &routine, int line) const
{
    return FindBreakpoint(database, routine, line) != nullptr;
}

TBreakpoint *TOskelDebugger::FindBreakpoint(const QString &database, const QString &routine, int line) const
{
    QString db = database;
    if (db.isEmpty() && DefaultDatabase)
        db = DefaultDatabase();
    for (const auto &b : Breakpoints)
        if (SameMark(*b, db, routine, line))
            return b.get();
    return nullptr;
}

bool TOskelDebugger::SetBreakpointCondition(const QString &database, const QString &routine, int line,
                                            const QString &condition, int hits)
{
    TBreakpoint *mark = FindBreakpoint(database, routine, line);
    if (!mark)
        return false;
    mark->Condition = condition.trimmed();
    // A count of 0 or less is stored as 1, so the run stops from the first pass.
    mark->Hits = qMax(hits, 1);
    if (OnBreakpointChanged)
        OnBreakpointChanged(mark->Database, mark->Routine, mark->Line);
    return true;
}

// The tests run in order: a routine with no name is refused first, whatever its type. Any type
// other than INC or MAC gets the empty text.
QString BreakpointRefusal(const QString &routineName, const QString &routineType)
{
    if (routineName.isEmpty())
        return QStringLiteral("This routine text have no name, routine must be saved before setting up breakpoint.\n"
                              "Breakpoints can be in INT routines only.");
    if (routineType == QLatin1String("INC"))
        return QStringLiteral("This routine have an INC type.\nBreakpoints can be in INT routines only.");
    if (routineType == QLatin1String("MAC"))
        return QStringLiteral("This routine have a MAC type.\nBreakpoints can be in INT routines only.");
    return QString();
}
