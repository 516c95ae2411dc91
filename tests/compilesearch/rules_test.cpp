// Rules of compile, search and printing that need no server: reading the
// compiler's message layout and the search hits, the search engine, the
// histories, and wrapping lines for printing.

#include "routine-core/compilecommands.h"
#include "routine-core/printwrap.h"
#include "routine-core/searchfiles.h"

#include <gtest/gtest.h>

namespace {

// What GT.M's compiler writes for one error, after two other lines.
const QStringList kCompileList = {
    "Compile routine BADCOMP",
    "\t s x=(1+2",
    "\t         ^-----",
    "\t\tAt column 10, line 2, source module /srv/r1/BADCOMP.m",
    "%GTM-E-RPARENMISSING, Right parenthesis expected",
    "\t w $$f(",
    "\t       ^-----",
    "\t\tAt column 8, line 14, source module /srv/r1/_PCT.m",
    "%GTM-E-EXPR, Expression expected but not found",
    "",
};

// Indices 1 to 4 are the source, caret, position and message lines of the first error, and 5 to 8
// are those of the second. Each must lead to the routine and line named in its group's position
// line. The module file _PCT.m is expected to read as routine %PCT. The compiler names no INT/MAC
// type, so Type stays empty.
TEST(CompileMessageTarget, EveryLineOfAnErrorLeadsToItsSourceLine)
{
    struct Case {
        int index;
        const char *routine;
        int line;
    } cases[] = {
        {1, "BADCOMP", 2}, {2, "BADCOMP", 2}, {3, "BADCOMP", 2}, {4, "BADCOMP", 2},
        {5, "%PCT", 14},   {6, "%PCT", 14},   {7, "%PCT", 14},   {8, "%PCT", 14},
    };
    for (const Case &c : cases) {
        const TLineTarget t = CompileMessageTarget(kCompileList, c.index);
        EXPECT_EQ(t.Routine, c.routine) << "line " << c.index;
        EXPECT_EQ(t.Line, c.line) << "line " << c.index;
        EXPECT_TRUE(t.Type.isEmpty());
    }
}

TEST(CompileMessageTarget, LinesOutsideTheLayoutLeadNowhere)
{
    // Index 0 is the "Compile routine" header and 9 the trailing empty line, while -1 and 10 fall
    // outside the list, so none of them is one of an error's four lines.
    for (int index : {-1, 0, 9, 10})
        EXPECT_FALSE(CompileMessageTarget(kCompileList, index).Valid()) << index;
    // A marker without the position line after it.
    EXPECT_FALSE(CompileMessageTarget({"x", " ^-----"}, 1).Valid());
    // A position line whose line number is not a number.
    EXPECT_FALSE(CompileMessageTarget({"x", "^----", "At column 3, line two, source module /a/B.m"}, 2).Valid());
}

TEST(SearchHitTarget, ReadsNameTypeAndLine)
{
    struct Case {
        const char *line;
        const char *routine, *type;
        int n;
    } cases[] = {
        {"File ABC.INT, line 12: s x=1", "ABC", "INT", 12},
        {"  File %DEMO.MAC, line 3: w \"a.b, c: d\"", "%DEMO", "MAC", 3},
        {"File ABC.INT, line 0: text", "", "", 0},
        {"Searching for x in A*.INT ", "", "", 0},
        {"Found 3 occurrence/s in 1 routine/s.", "", "", 0},
        {"Filed ABC.INT, line 2: x", "", "", 0},
        {"", "", "", 0},
    };
    for (const Case &c : cases) {
        const TLineTarget t = SearchHitTarget(QString::fromUtf8(c.line));
        EXPECT_EQ(t.Routine, c.routine) << c.line;
        EXPECT_EQ(t.Type, c.type) << c.line;
        EXPECT_EQ(t.Line, c.n) << c.line;
    }
    // A hit line as the search writes it reads back to the same place.
    const TLineTarget back = SearchHitTarget(SearchHitLine("ZZ1", "INC", 40, "q  ; a: b, c."));
    // The hit text contains ": " and ", " of its own, so this shows the parse stops at the first
    // "line N:" rather than at a later colon.
    EXPECT_EQ(back.Routine, "ZZ1");
    EXPECT_EQ(back.Type, "INC");
    EXPECT_EQ(back.Line, 40);
}

// The expected strings wrap the path three times: in double quotes for mumps with each " doubled,
// then in single quotes for the shell with each ' written as '\'', then in an M string literal
// that doubles every ". For /r"x'/A.m the shell hands mumps "/r""x'/A.m", and 2>&1 sends the
// compiler's errors into the same pipe.
TEST(CompileMText, PathsAreQuotedForTheShellAndForM)
{
    // The messages come back through a pipe: no output file anywhere.
    EXPECT_EQ(CompileMText::Compile("/r/_A.m"), "d pipe^%srv(\"mumps '\"\"/r/_A.m\"\"' 2>&1\")");
    // A quote in a directory can neither end the M literal nor the shell
    // word, and a double quote reaches the compiler doubled.
    EXPECT_EQ(CompileMText::Compile("/r\"x'/A.m"),
              "d pipe^%srv(\"mumps '\"\"/r\"\"\"\"x'\\''/A.m\"\"' 2>&1\")");
    // Linking only needs the path as a plain M string literal, with no shell and no pipe.
    EXPECT_EQ(CompileMText::LinkRoutine("/r/A.m"), "zlink \"/r/A.m\"");
}

// Each row is one option set. A case-insensitive plain search finds "set" inside "reset".
// Case-sensitive fails on "S". Whole words reject "reset" but accept "set" before "^". With regex
// off, "." and "(" are literal. A regex "^" anchors at the line start. Whole-word and case folding
// also hold for the non-ASCII "grün" against "GRÜN".
TEST(TextSearchEngine, Options)
{
    struct Case {
        const char *pattern;
        bool cs, words, re;
        const char *line;
        bool match;
    } cases[] = {
        {"set", false, false, false, " S X=1 ; reset", true},
        {"set", true, false, false, " S X=1", false},
        {"set", false, true, false, " s reset=1", false},
        {"set", false, true, false, " d set^X", true},
        {"a.b", false, false, false, "axb", false},
        {"a.b", false, false, true, "axb", true},
        {"^LBL", true, false, true, "LBL ; entry", true},
        {"^LBL", true, false, true, " d LBL", false},
        {"x(", false, false, false, " s x(1)=2", true},
        {"grün", false, true, false, "w \"GRÜN\"", true},
    };
    for (const Case &c : cases) {
        const TTextSearchEngine e(QString::fromUtf8(c.pattern), c.cs, c.words, c.re);
        ASSERT_TRUE(e.IsValid()) << c.pattern;
        EXPECT_EQ(e.Matches(QString::fromUtf8(c.line)), c.match) << c.pattern << " in " << c.line;
    }
    // An unbalanced parenthesis is only an error with regex on, and the engine then reports it
    // through ErrorString instead of matching.
    const TTextSearchEngine bad("a(", false, false, true);
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE(bad.ErrorString().isEmpty());
}

TEST(SearchLines, HeaderAndTotals)
{
    // Index 4 gives INT, MAC and INC and index 3 gives MAC and INC. Each type is written with a
    // leading dot and a trailing blank after the mask, which is why both lines end in a space.
    EXPECT_EQ(SearchingLine("x", "A*", SearchTypesForIndex(4)), "Searching for x in A*.INT .MAC .INC ");
    EXPECT_EQ(SearchingLine("x", "A", SearchTypesForIndex(3)), "Searching for x in A.MAC .INC ");
    // Zero hits gives its own sentence rather than "Found 0 occurrence/s".
    EXPECT_EQ(SearchTotalsLine(0, 0), "Not found.");
    EXPECT_EQ(SearchTotalsLine(5, 2), "Found 5 occurrence/s in 2 routine/s.");
    // A "?" counts as a wildcard just like "*".
    EXPECT_TRUE(IsWildcardMask("A?"));
    EXPECT_FALSE(IsWildcardMask("ABC"));
}

// The list is passed with the trimmed text and then the text as typed. Forty old entries are cut
// to e0..e30, and "new" goes on top, making 32. Only the first ten reach storage.
TEST(SearchHistory, CutToThirtyOneThenNewOnTopAndTenStored)
{
    QStringList forty;
    for (int i = 0; i < 40; ++i)
        forty.append(QStringLiteral("e%1").arg(i));
    const QStringList after = PushHistory(forty, "new", "new ");
    ASSERT_EQ(after.size(), 32);
    EXPECT_EQ(after.first(), "new");
    EXPECT_EQ(after.last(), "e30");
    EXPECT_EQ(HistoryEntries(StoredHistory(after)), (QStringList{"new", "e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8"}));
    // The untrimmed text the dialog moved on top goes, the trimmed one replaces it.
    EXPECT_EQ(PushHistory({" a", "b", "a"}, "a", " a"), (QStringList{"a", "b"}));
}

// A monospace "printer": `width` characters fit on a row.
std::function<int(const QString &)> Columns(int width)
{
    return [width](const QString &text) { return int(qMin<qsizetype>(text.size(), width)); };
}

// Puts each row's number prefix before its UTF-8 text, so the table can compare whole printed
// rows.
QStringList Rows(const QList<TPrintLine> &rows, bool numbers = true)
{
    QStringList out;
    for (const TPrintLine &r : rows)
        out.append(PrintPrefix(r, numbers) + QString::fromUtf8(r.Text));
    return out;
}

// Widths are 6 + n because the prefix "   1: " takes six columns. In the second case " s abc=1 w
// defgh," is 17 characters, and adding "ijklmno" would make 24 > 20, so the cut falls after the
// comma. In the third, the only break is at column 3, not past 10, so the letters are cut at 15.
// The UTF-8 row holds "xx " plus 8 "ä", which is 11 characters, leaving 4.
TEST(PrintWrap, Table)
{
    struct Case {
        const char *name;
        QList<QByteArray> lines;
        int width;
        QStringList rows;
    } cases[] = {
        {"short lines after their numbers", {"A ; x", " q", ""}, 40, {"   1: A ; x", "   2:  q", "   3: "}},
        {"cut before the word that does not fit",
         {" s abc=1 w defgh,ijklmno q"},
         6 + 20,
         {"   1:  s abc=1 w defgh,", "      ijklmno q"}},
        {"a run of letters with no break past column 10 is cut at the width",
         {"ab ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
         6 + 15,
         {"   1: ab ABCDEFGHIJKL", "      MNOPQRSTUVWXYZ"}},
        {"several continuation rows", {"aaaaa bbbbb ccccc ddddd eeeee fffff"}, 6 + 12,
         {"   1: aaaaa bbbbb ", "      ccccc ddddd ", "      eeeee fffff"}},
        {"a width of 10 or less does not wrap", {"aaaa bbbb cccc"}, 6 + 10, {"   1: aaaa bbbb cccc"}},
        {"UTF-8: a cut never splits a character", {QByteArray("xx \xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4")},
         6 + 11,
         {QString::fromUtf8("   1: xx ääääääää"), QString::fromUtf8("      ääää")}},
    };
    for (const Case &c : cases) {
        const QList<TPrintLine> rows = WrapPrintLines(c.lines, true, Columns(c.width));
        EXPECT_EQ(Rows(rows), c.rows) << c.name;
        // The text of the rows put together is the text of the lines.
        QByteArray joined, original;
        for (const TPrintLine &r : rows)
            joined += r.Text;
        for (const QByteArray &l : c.lines)
            original += l;
        EXPECT_EQ(joined, original) << c.name;
    }
}

// Ten thousand one-character lines test the prefix width. Numbers are right-aligned in four
// columns plus ": ", growing to five digits at 10000. With numbers off the prefix is empty. Page
// counts round up: 121 rows at 60 a page need 3.
TEST(PrintWrap, NumbersAndPages)
{
    QList<QByteArray> lines(10000, "q");
    const QList<TPrintLine> rows = WrapPrintLines(lines, true, Columns(80));
    EXPECT_EQ(PrintPrefix(rows[9], true), "  10: ");
    EXPECT_EQ(PrintPrefix(rows[9999], true), "10000: ");
    EXPECT_EQ(PrintPrefix(rows[0], false), "");
    EXPECT_EQ(PrintPageCount(3, 60), 1);
    EXPECT_EQ(PrintPageCount(120, 60), 2);
    EXPECT_EQ(PrintPageCount(121, 60), 3);
}

}  // namespace
