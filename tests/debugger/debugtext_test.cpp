// The debugger's rules without a server: which lines hold code, where a mark
// stops and how the server names that place, the positions of osk debug, the
// stop payloads and the variable tree built from ZWRITE lines.

#include "debugger/debugtext.h"

#include <gtest/gtest.h>

namespace {

// server/demo's DEMO routine, as its file holds it.
const QList<QByteArray> kDemo = {
    "DEMO ; Demonstration routine: labels, dot levels, comments",  // 1
    " ; Run: d ^DEMO",                                            // 2
    " n i,sum",                                                   // 3
    " s sum=0",                                                   // 4
    " f i=1:1:10 d",                                              // 5
    " . i i#2=0 d  q",                                            // 6
    " . . s sum=sum+i ; even numbers",                            // 7
    " . w:i=5 \"halfway\",!",                                     // 8
    " w \"Sum of even numbers: \",sum,!",                         // 9
    " q",                                                         // 10
    " ;",                                                         // 11
    "TOTAL(list) ; total of a comma list of numbers",             // 12
    " n i,t s t=0",                                               // 13
    " f i=1:1:$l(list,\",\") s t=t+$p(list,\",\",i)",             // 14
    " q t",                                                       // 15
    " ;",                                                         // 16
    "SQUARE(n) q n*n",                                            // 17
    "",                                                           // 18
    " ; the end",                                                 // 19
};

TEST(DebugRules, CodeLines)
{
    const struct {
        QByteArray line;
        bool code;
    } cases[] = {
        {" s x=1", true},          {"\tw 1", true},
        {" . . s x=1", true},      {"LBL s x=1", true},
        {"TOTAL(list) ; sum", true},  // formals: stops before they are bound
        {"SQUARE(n) q n*n", true}, {"DEMO ; comment", false},
        {"LBL", false},            {" ; comment", false},
        {" . ; dotted comment", false}, {"", false},
        {" ", false},              {"  .  ", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsCodeLine(c.line), c.code) << '"' << c.line.constData() << '"';
}

TEST(DebugRules, MarksMoveToTheNextCodeLineAndNameItsPlace)
{
    const struct {
        int mark;
        // A 0 here means CodeLineAtOrAfter refused the mark, so no place is checked for that case.
        int line;           // where it stops, 0: refused
        QByteArray place;
    } cases[] = {
        {1, 3, "DEMO+2^DEMO"},     // label with a comment only: first command line
        {2, 3, "DEMO+2^DEMO"},     // comment line
        {3, 3, "DEMO+2^DEMO"},
        {7, 7, "DEMO+6^DEMO"},     // dot line
        {11, 12, "TOTAL^DEMO"},    // comment before a label with formals
        {15, 15, "TOTAL+3^DEMO"},
        {16, 17, "SQUARE^DEMO"},
        {18, 0, ""},               // nothing with code follows
        {19, 0, ""},
        {25, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mark);
        // Lines are counted from 1, as in kDemo's trailing comments. Mark 25 lies past the
        // routine's 19 lines and gets 0, just as marks 18 and 19 do, since only blank or comment
        // lines follow them.
        const int line = CodeLineAtOrAfter(kDemo, c.mark);
        EXPECT_EQ(line, c.line);
        if (line) {
            EXPECT_EQ(PlaceOfLine(kDemo, line, "DEMO"), c.place);
        }
    }
    // Without a label above, the place counts from the routine's start.
    EXPECT_EQ(PlaceOfLine({" ; no label", " s x=1"}, 2, "NOLBL"), "+2^NOLBL");
}

TEST(DebugRules, Positions)
{
    const struct {
        QByteArray text;
        bool valid;
        // For a valid position, 0 means the label is not found in kDemo.
        int line;  // in kDemo, when valid
    } cases[] = {
        {"DEMO+2^DEMO", true, 3},  {"TOTAL^DEMO", true, 12},
        {"TOTAL+1^DEMO", true, 13}, {"^DEMO:9", true, 9},
        {"+4^DEMO", true, 4},      {"NOSUCH^DEMO", true, 0},
        {"%A1+0^DEMO", true, 0},
        {"DEMO", false, 0},        {"^DEMO", false, 0},
        {"^DEMO:0", false, 0},     {"^DEMO:x", false, 0},
        {"DEMO+^DEMO", false, 0},  {"DEMO+-1^DEMO", false, 0},
        {"+0^DEMO", false, 0},     {"A\"B^DEMO", false, 0},
        {"DEMO^1AB", false, 0},    {"DEMO^DE\"MO", false, 0},
        {"DE MO^DEMO", false, 0},  {"^DEMO:3;zsystem", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.constData());
        TDebugPosition p;
        EXPECT_EQ(ParseDebugPosition(c.text, p), c.valid);
        if (c.valid) {
            EXPECT_EQ(p.Routine, "DEMO");
            EXPECT_EQ(PositionLine(kDemo, p), c.line);
        }
    }
}

// Names come from ^ references in command text. They are listed in first-seen order, and a repeat
// such as the second ^DEMO is dropped.
TEST(DebugRules, RoutinesACommandLineNames)
{
    EXPECT_EQ(RoutinesOfCommand("D TOTAL^DEMO(3)"), QList<QByteArray>{"DEMO"});
    EXPECT_EQ(RoutinesOfCommand("W $$SQUARE^DEMO(4),$$ADD^CALC(1,2) D ^%DEMO,^DEMO"),
              (QList<QByteArray>{"DEMO", "CALC", "%DEMO"}));
    // Text inside the string literal is skipped, but ^GLOBAL(1) is still returned, because a
    // global reference looks the same as a routine reference.
    EXPECT_EQ(RoutinesOfCommand("W \"^NOTME\",^GLOBAL(1)"), QList<QByteArray>{"GLOBAL"});  // a global looks alike
    // The name after ^ starts with a digit, so it is not taken as a routine.
    EXPECT_TRUE(RoutinesOfCommand("S ^1X=1 W 1").isEmpty());
}

// User text goes into the server command as a single M string literal: each quote is doubled, so
// text such as ZSYSTEM stays inside the string.
TEST(DebugRules, CommandsCarryUserTextAsOneMString)
{
    EXPECT_EQ(BreakpointCommand("TOTAL+1^DEMO", "t>\"a\"", 3), "d brk^%oskdbg(\"TOTAL+1^DEMO\",\"t>\"\"a\"\"\",3)");
    // A count of 0 is sent as 1.
    EXPECT_EQ(BreakpointCommand("TOTAL^DEMO", "", 0), "d brk^%oskdbg(\"TOTAL^DEMO\",\"\",1)");
    EXPECT_EQ(RunCommand("W \"x\") ZSYSTEM \"id\"", true), "d run^%oskdbg(\"W \"\"x\"\") ZSYSTEM \"\"id\"\"\",1)");
    // A newline cannot sit inside an M string literal, so the text is split and joined back with
    // _$C(10)_. The false flag becomes the argument 0.
    EXPECT_EQ(RunCommand(QByteArray("D ^A\nB", 6), false), "d run^%oskdbg(\"D ^A\"_$C(10)_\"B\",0)");
}

// The payload is split at newlines and the first line gives the kind. For a stop, the next lines
// are reason, place, source line and status, and the status keeps its commas.
TEST(DebugRules, StopPayloads)
{
    const TDebugMessage stop = ParseDebugMessage("stop\nerror\nERR+2^X\n s y=x/0\n150373210,ERR+2^X,%GTM-E-DIVZERO, Attempt");
    EXPECT_EQ(stop.Kind, TDebugMessage::dmStop);
    EXPECT_EQ(stop.Reason, "error");
    EXPECT_EQ(stop.Place, "ERR+2^X");
    EXPECT_EQ(stop.Source, " s y=x/0");
    EXPECT_EQ(stop.Status, "150373210,ERR+2^X,%GTM-E-DIVZERO, Attempt");

    // A value keeps its line breaks; an empty listing has no lines.
    EXPECT_EQ(ParseDebugMessage("value\na\nb").Value, "a\nb");
    EXPECT_EQ(ParseDebugMessage("value\n").Value, "");
    // A kind with no newline after it yields an empty Lines list.
    EXPECT_TRUE(ParseDebugMessage("vars").Lines.isEmpty());
    EXPECT_EQ(ParseDebugMessage("stack\nSUB^B\nA+1^A").Lines, (QList<QByteArray>{"SUB^B", "A+1^A"}));
    EXPECT_EQ(ParseDebugMessage("what\n").Kind, TDebugMessage::dmUnknown);

    // Input given back keeps its bytes, line ends and all.
    const TDebugMessage more = ParseDebugMessage("unread\n1\nab\ncd");
    EXPECT_EQ(more.Kind, TDebugMessage::dmUnread);
    EXPECT_TRUE(more.More);
    EXPECT_EQ(more.Value, "ab\ncd");
    // The second line gives More (1 or 0). The rest is kept byte for byte, so a lone trailing
    // newline survives as the value "\n".
    const TDebugMessage last = ParseDebugMessage("unread\n0\n\n");
    EXPECT_FALSE(last.More);
    EXPECT_EQ(last.Value, "\n");
    EXPECT_EQ(ParseDebugMessage("unread\n0\n").Value, "");
    EXPECT_EQ(ParseDebugMessage("end").Kind, TDebugMessage::dmEnd);
}

// Quoted subscripts may hold commas, parentheses and equals signs without splitting the line.
// Values stay in M form, quotes included. A line with no "=", or with an unclosed subscript list,
// is refused.
TEST(DebugRules, ZwriteLinesSplit)
{
    const struct {
        QByteArray line;
        bool ok;
        QByteArray name;
        QList<QByteArray> subscripts;
        QByteArray value;
    } cases[] = {
        {"X=1", true, "X", {}, "1"},
        {"%a=\"x=y\"", true, "%a", {}, "\"x=y\""},
        {"A(\"k\")=\"v\"", true, "A", {"\"k\""}, "\"v\""},
        {"A(1,\"a,b)=\")=2", true, "A", {"1", "\"a,b)=\""}, "2"},
        {"A(\"x\"_$C(1)_\"y\",-2.5)=\"\"", true, "A", {"\"x\"_$C(1)_\"y\"", "-2.5"}, "\"\""},
        {"A(\"q\"\"\")=$C(0)", true, "A", {"\"q\"\"\""}, "$C(0)"},
        {"...", false, {}, {}, {}},
        {"A(1", false, {}, {}, {}},
        {"A", false, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.constData());
        QByteArray name, value;
        QList<QByteArray> subs;
        // ASSERT stops the loop, so outputs of a failed split are never compared.
        ASSERT_EQ(SplitZwriteLine(c.line, name, subs, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(subs, c.subscripts);
            EXPECT_EQ(value, c.value);
        }
    }
}

// Each name becomes a top-level node in input order, and each subscript becomes one level deeper.
// The "..." line is skipped, which leaves two roots.
TEST(DebugRules, VariableTreeNestsSubscripts)
{
    const auto tree = BuildVariableTree({"a=5", "a(1)=\"one\"", "a(1,\"x\")=2", "a(2,3)=4", "b=\"\"", "..."});
    ASSERT_EQ(tree.size(), 2u);
    const TDebugVariable &a = *tree[0];
    EXPECT_EQ(a.Text, "a");
    EXPECT_TRUE(a.HasValue);
    EXPECT_EQ(a.Value, "5");
    ASSERT_EQ(a.Children.size(), 2u);
    EXPECT_EQ(a.Children[0]->Text, "1");
    EXPECT_EQ(a.Children[0]->Value, "\"one\"");
    ASSERT_EQ(a.Children[0]->Children.size(), 1u);
    EXPECT_EQ(a.Children[0]->Children[0]->Text, "\"x\"");
    // a(2) exists only as the parent of a(2,3)
    EXPECT_FALSE(a.Children[1]->HasValue);
    ASSERT_EQ(a.Children[1]->Children.size(), 1u);
    EXPECT_EQ(a.Children[1]->Children[0]->Value, "4");
    EXPECT_EQ(tree[1]->Text, "b");
    EXPECT_EQ(tree[1]->Value, "\"\"");
}

} // namespace
