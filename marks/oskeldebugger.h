#pragma once
// TOskelDebugger: the routine editor's list of breakpoint marks. A mark is a
// (database, routine, line) triple; the database compares without regard to
// case, the routine name exactly. Marks are kept by line number and live as
// long as the debugger (the main window), also while the routine's window is
// closed. Nothing here talks to the server or knows about widgets: the main
// window connects the two events to its editor windows.

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TBreakpoint {
public:
    TBreakpoint(QString database, QString routine, int line)
        : Database(std::move(database)), Routine(std::move(routine)), Line(line) {}
    QString Database;  // namespace or location, upper case
    QString Routine;   // routine name as the window holds it
    int Line = 0;      // 1-based editor line
    // For a debug run: an M expression the run stops on only when it is true
    // (empty: always), and the pass from which on it stops (1: the first).
    QString Condition;
    int Hits = 1;
};

class TOskelDebugger {
public:
    using TBreakpointChanged = std::function<void(const QString &database, const QString &routine, int line)>;

    TOskelDebugger() = default;
    TOskelDebugger(const TOskelDebugger &) = delete;
    TOskelDebugger &operator=(const TOskelDebugger &) = delete;

    // Adds the mark or removes it when it exists, then raises
    // OnBreakpointChanged and OnRefreshMarks. Nothing happens for an empty
    // routine or a negative line. An empty database becomes DefaultDatabase().
    void ToggleBreakpoint(const QString &database, const QString &routine, int line);
    bool HasBreakpoint(const QString &database, const QString &routine, int line) const;
    // The mark with that identity, or nullptr.
    TBreakpoint *FindBreakpoint(const QString &database, const QString &routine, int line) const;
    // Gives an existing mark its condition and hit count (below 1 counts 1),
    // then raises OnBreakpointChanged; false when there is no such mark.
    bool SetBreakpointCondition(const QString &database, const QString &routine, int line,
                                const QString &condition, int hits);

    int Count() const { return int(Breakpoints.size()); }
    const TBreakpoint &Breakpoint(int index) const { return *Breakpoints[std::size_t(index)]; }

    // The marks, in the order they were set.
    std::vector<std::unique_ptr<TBreakpoint>> Breakpoints;

    // The session's NameSpace, for a mark set without a database.
    std::function<QString()> DefaultDatabase;
    // After every toggle: the main window repaints the routine's window.
    TBreakpointChanged OnBreakpointChanged;
    // After every toggle: the routine's window rebuilds the glyph of the line.
    TBreakpointChanged OnRefreshMarks;
};

// The message a gutter click shows instead of toggling, or an empty text when
// the window may hold marks (named, and neither INC nor MAC).
QString BreakpointRefusal(const QString &routineName, const QString &routineType);
