// The breakpoint mark list: identity of a mark, toggling, the default
// database and the events.

#include "marks/oskeldebugger.h"

#include <gtest/gtest.h>

TEST(OskelDebugger, ToggleAddsRemovesAndComparesTheDatabaseWithoutCase)
{
    TOskelDebugger d;
    // A new mark is appended with the routine and line as given.
    d.ToggleBreakpoint("/srv/r1/", "ABC", 10);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Breakpoint(0).Database, "/SRV/R1/");  // stored in upper case
    EXPECT_EQ(d.Breakpoint(0).Routine, "ABC");

    struct Case {
        const char *database;
        const char *routine;
        int line;
        bool found;
    } cases[] = {
        {"/srv/r1/", "ABC", 10, true},
        {"/SRV/R1/", "ABC", 10, true},
        {"/Srv/R1/", "ABC", 10, true},
        {"/srv/r1/", "abc", 10, false},  // routine names are exact
        {"/srv/r1/", "ABC", 11, false},
        {"/srv/r2/", "ABC", 10, false},
    };
    // A mark matches only when database (ignoring case), routine and line all agree.
    for (const Case &c : cases)
        EXPECT_EQ(d.HasBreakpoint(c.database, c.routine, c.line), c.found) << c.database << c.routine << c.line;

    // The same mark toggled through a differently-cased database goes away.
    d.ToggleBreakpoint("/SRV/r1/", "ABC", 10);
    EXPECT_EQ(d.Count(), 0);
}

TEST(OskelDebugger, EmptyDatabaseTakesTheNamespaceAndInvalidArgumentsDoNothing)
{
    TOskelDebugger d;
    // DefaultDatabase is asked whenever the given database is empty, and its answer is upper-cased
    // like any other.
    d.DefaultDatabase = [] { return QStringLiteral("user"); };
    int changes = 0, refreshes = 0;
    QString lastDb;
    // Both callbacks fire once for each toggle that changes the list; lastDb records the database
    // after defaulting.
    d.OnBreakpointChanged = [&](const QString &db, const QString &, int) { ++changes; lastDb = db; };
    d.OnRefreshMarks = [&](const QString &, const QString &, int) { ++refreshes; };

    d.ToggleBreakpoint("", "ABC", 3);
    EXPECT_EQ(lastDb, "USER");
    EXPECT_TRUE(d.HasBreakpoint("USER", "ABC", 3));
    // Lookups with an empty database use the same default, so the mark is found either way.
    EXPECT_TRUE(d.HasBreakpoint("", "ABC", 3));

    d.ToggleBreakpoint("USER", "", 3);   // no routine
    d.ToggleBreakpoint("USER", "ABC", -1);  // negative line
    // An empty routine or a negative line is ignored: no mark is added and neither callback fires.
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(refreshes, 1);

    // Marks are kept in the order they were set.
    d.ToggleBreakpoint("USER", "ABC", 1);
    d.ToggleBreakpoint("USER", "XYZ", 0);
    ASSERT_EQ(d.Count(), 3);
    EXPECT_EQ(d.Breakpoint(1).Line, 1);
    EXPECT_EQ(d.Breakpoint(2).Routine, "XYZ");
}

TEST(OskelDebugger, GutterClickRefusals)
{
    // BreakpointRefusal returns the message to show, or an empty string when a mark may be set; an
    // unnamed routine is refused even when its type is INT.
    EXPECT_EQ(BreakpointRefusal("", "INT"),
              "This routine text have no name, routine must be saved before setting up breakpoint.\n"
              "Breakpoints can be in INT routines only.");
    EXPECT_EQ(BreakpointRefusal("A", "INC"), "This routine have an INC type.\nBreakpoints can be in INT routines only.");
    EXPECT_EQ(BreakpointRefusal("A", "MAC"), "This routine have a MAC type.\nBreakpoints can be in INT routines only.");
    EXPECT_EQ(BreakpointRefusal("A", "INT"), "");
    // An empty type is not refused.
    EXPECT_EQ(BreakpointRefusal("A", ""), "");
}

TEST(OskelDebugger, MarksCarryAConditionAndAHitCount)
{
    TOskelDebugger d;
    int changes = 0;
    d.OnBreakpointChanged = [&](const QString &, const QString &, int) { ++changes; };
    // A fresh mark has no condition and a hit count of 1.
    d.ToggleBreakpoint("/r/", "ABC", 4);
    EXPECT_EQ(d.Breakpoint(0).Condition, "");
    EXPECT_EQ(d.Breakpoint(0).Hits, 1);

    // Found through the same identity rules as toggling; hits below 1 count 1.
    EXPECT_TRUE(d.SetBreakpointCondition("/R/", "ABC", 4, "  i>3 ", 0));
    // The condition is stored trimmed, and 0 hits is raised to 1.
    EXPECT_EQ(d.Breakpoint(0).Condition, "i>3");
    EXPECT_EQ(d.Breakpoint(0).Hits, 1);
    EXPECT_TRUE(d.SetBreakpointCondition("/r/", "ABC", 4, "", 5));
    EXPECT_EQ(d.Breakpoint(0).Condition, "");
    EXPECT_EQ(d.Breakpoint(0).Hits, 5);
    // One change event comes from the toggle and one from each successful SetBreakpointCondition.
    EXPECT_EQ(changes, 3);

    EXPECT_FALSE(d.SetBreakpointCondition("/r/", "ABC", 5, "1", 2));
    EXPECT_FALSE(d.SetBreakpointCondition("/r/", "abc", 4, "1", 2));
    // A wrong line, or a routine that differs only in case, finds no mark, returns false and sends
    // no event.
    EXPECT_EQ(changes, 3);

    // A mark removed and set again starts without them.
    d.ToggleBreakpoint("/r/", "ABC", 4);
    d.ToggleBreakpoint("/r/", "ABC", 4);
    // FindBreakpoint returns a pointer into the list or nullptr, so it is checked before being
    // dereferenced.
    ASSERT_NE(d.FindBreakpoint("/r/", "ABC", 4), nullptr);
    EXPECT_EQ(d.FindBreakpoint("/r/", "ABC", 4)->Hits, 1);
    EXPECT_EQ(d.FindBreakpoint("/r/", "ABC", 4)->Condition, "");
}
