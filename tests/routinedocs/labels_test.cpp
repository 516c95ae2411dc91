// Label rules: label of a line, label+offset targets, the label box list and
// the right-click reference scan.

#include "routine-core/labels.h"

#include <gtest/gtest.h>

namespace {
const QStringList kRoutine = {
    "ROU ;demo",     // 0
    " q",            // 1
    "TAG ; tag",     // 2
    " s x=1",        // 3
    " s y=2",        // 4
    "%ZX(A,B) ;",    // 5
    "\tq",           // 6
    "tag ;lower",    // 7
    "",              // 8
    "9 ;numeric",    // 9
};
}

TEST(Labels, LabelOffsetLineTable)
{
    struct Case {
        const char *text;
        int line;
    } cases[] = {
        {"TAG", 2},     {"TAG+2", 4},    {" TAG + 2 ", 4}, {"TAG+x", 2},  {"tag", 7},
        {"+1", 0},      {"+5", 4},       {"-3", -1},       {"", -1},      {"+0", -1},
        {"NOPE", -1},   {"NOPE+2", -1},  {"%ZX", 5},       {"%ZX+1", 6},  {"9", 9},
        {"TAG+100", 102},  // not compared with the line count
        {"TAG(1)+1", 3},   // only the label part of the left side counts
    };
    for (const Case &c : cases)
        EXPECT_EQ(LabelOffsetLine(kRoutine, c.text), c.line) << c.text;
}

TEST(Labels, LabelPartAndLabelList)
{
    EXPECT_EQ(LabelPart("%ZX(A,B) ;"), "%ZX");
    EXPECT_EQ(LabelPart(" q"), "");
    EXPECT_EQ(LabelPart("A1%b c"), "A1%b");
    EXPECT_EQ(LabelList(kRoutine), (QStringList{"ROU", "TAG", "%ZX", "tag", "9"}));
}

TEST(Labels, ReferenceUnderTheClick)
{
    struct Case {
        const char *line;
        int column;
        const char *reference;
    } cases[] = {
        {" D TAG+2^ROU(1)", 3, "TAG+2^ROU"},   // on TAG
        {" D TAG+2^ROU(1)", 6, "TAG+2^ROU"},   // on the offset
        {" D TAG+2^ROU(1)", 10, "TAG+2^ROU"},  // on the routine
        {" S X=$$F^X", 8, "F^X"},
        {" S X=$$F^X", 10, "F^X"},             // at the line end
        {" D ^ROU", 4, "^ROU"},
        {" G LBL", 4, "LBL"},
        {" ; ( )", 3, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReferenceAt(c.line, c.column), QString(c.reference)) << c.line << " @" << c.column;

    const TReference r = SplitReference("TAG+2^ROU");
    EXPECT_EQ(r.Label, "TAG+2");
    EXPECT_EQ(r.Routine, "ROU");
    EXPECT_EQ(SplitReference("LBL").Routine, "");
    EXPECT_EQ(SplitReference("^ROU").Label, "");
}
