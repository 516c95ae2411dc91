// Text routines of the global editor: references, captions, masks, quote
// repair, the reader of counted replies and the value box's one-expression
// check.

#include "global-editor/globaltext.h"
#include "highlighter/mexpression.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct DisplayCase {
    const char *text;
    bool truncate;
    int maxLen;
    bool utf8;
    const char *expected;
};

TEST(DisplayText, PrintableAndShortened)
{
    const DisplayCase cases[] = {
        {"abc", false, 1, false, "abc"},                   // no truncation: the flag rules
        {"abcdef", true, 3, false, "abc..."},               // first MaxLen characters, then "..."
        {"abc", true, 3, false, "abc"},                     // exactly MaxLen: no mark
        {"a\tb\x01" "c\x1f", false, 0, false, "a.b.c."},   // codes below 32 become "."
        {"\xe9t\xe9 ", true, 10, false, "\xe9t\xe9 "},     // codes above 127 stay
        {"value", true, 0, false, "..."},                   // MaxLen 0: "..." alone
        {"", true, 0, false, ""},
        {"", true, -1, false, "..."},                       // a negative length cuts even nothing
        // UTF-8: characters, not bytes, and never half a character
        {"\xc3\xa9\xc3\xa9\xc3\xa9", true, 2, true, "\xc3\xa9\xc3\xa9..."},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", true, 2, false, "\xc3\xa9..."},
        {"\xe2\x82\xac" "x", true, 2, true, "\xe2\x82\xac" "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DisplayText(c.text, c.truncate, c.maxLen, c.utf8), QByteArray(c.expected))
            << "text " << c.text << " maxLen " << c.maxLen;
}

TEST(References, ComposeAndTakeApart)
{
    EXPECT_EQ(ChildReference("^X(", "a"), "^X(\"a\")");
    EXPECT_EQ(ChildPrefix("^X(", "a"), "^X(\"a\"");
    EXPECT_EQ(ChildReference("^X(\"a\"", "7"), "^X(\"a\",\"7\")");  // numbers quoted too
    EXPECT_EQ(ChildReference("^X(", "say \"hi\""), "^X(\"say \"\"hi\"\"\")");
    EXPECT_EQ(ChildReference("^X(", ""), "^X(\"\")");
    EXPECT_EQ(FullReference("^X("), "^X");
    EXPECT_EQ(FullReference("^X(\"a\""), "^X(\"a\")");
    EXPECT_EQ(FullReference("^X(1"), "^X(1)");  // a typed reference's prefix

    // SubscriptOf undoes ChildPrefix, whatever the subscript holds.
    const QByteArray prefixes[] = {"^X(", "^X(\"a\"", "^X(1"};
    const QByteArray subscripts[] = {"a", "7", "", "\"", "a\"\"b", "x,y)", "(\"", QByteArray("c\x01", 2)};
    for (const auto &p : prefixes)
        for (const auto &s : subscripts)
            EXPECT_EQ(SubscriptOf(p, ChildPrefix(p, s)), s) << p.constData() << " / " << s.constData();
}

struct MatchCase {
    const char *text;
    const char *pattern;
    bool matches;
};

TEST(Wildcards, DetectConvertMatch)
{
    EXPECT_TRUE(HasWildcard("^X(*)"));
    EXPECT_TRUE(HasWildcard("^X(\"a\",?)"));
    EXPECT_FALSE(HasWildcard("^X(\"a*\")"));      // inside quotes
    EXPECT_FALSE(HasWildcard("^X(\"a?\",1)"));
    EXPECT_TRUE(HasWildcard("^X(\"a\"\"\",*)"));  // doubled quote: outside again
    EXPECT_EQ(ConvertPattern("^X(*,\"a?*\",?)"), QByteArray("^X(\x01,\"a?*\",\x02)"));

    const MatchCase cases[] = {
        {"^X(\"a\",1)", "^X(\"a\",*)", true},
        {"^X(\"a\",\"b\",\"deep\")", "^X(\"a\",*)", true},  // "*" spans commas
        {"^X(\"a\")", "^X(\"a\",*)", false},
        {"^X(1)", "^X(?)", true},
        {"^X(10)", "^X(?)", false},
        {"^X(\"a\")", "^X(?)", false},            // three characters between the parentheses
        {"^X(2,\"a?\")", "^X(*,\"a?\")", true},   // "?" in quotes is literal
        {"^X(2,\"ab\")", "^X(*,\"a?\")", false},
        {"^X(1)", "^X(1)*", true},                // a run may be empty
        {"^X(1)", "^x(1)*", false},               // case-sensitive
        {"abcabd", "*abd", true},                 // backtracking after a false start
        {"aaa", "a*a*a*a", false},
        {"", "*", true},
        {"", "?", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchPattern(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
}

TEST(RepairQuotes, DoublesBareQuotesInsideStrings)
{
    EXPECT_EQ(RepairQuotes("^X(\"a\"b\")"), "^X(\"a\"\"b\")");
    EXPECT_EQ(RepairQuotes("^X(\"a\",\"b\")"), "^X(\"a\",\"b\")");  // valid text unchanged
    EXPECT_EQ(RepairQuotes("$D(^X(\"a\"))"), "$D(^X(\"a\"))");
    EXPECT_EQ(RepairQuotes("ref"), "ref");
    // An already doubled quote is doubled again: the reason built references skip the repair.
    EXPECT_EQ(RepairQuotes("^X(\"a\"\"b\")"), "^X(\"a\"\"\"\"b\")");
}

TEST(FieldReader, ReadsCountedFieldsAndRefusesBadOnes)
{
    const QByteArray data = QByteArray("1x3,a,b11,0,") + QByteArray("2,\x00\x01", 4);
    TFieldReader reader(data, 2);
    EXPECT_EQ(reader.Counted(), "a,b");
    EXPECT_EQ(reader.UpToComma(), "11");
    EXPECT_EQ(reader.Counted(), "");
    EXPECT_EQ(reader.Counted(), QByteArray("\x00\x01", 2));
    EXPECT_TRUE(reader.AtEnd());

    for (const char *bad : {"5,abc", "x,abc", "abc", "-1,"}) {
        const QByteArray b(bad);
        TFieldReader br(b);
        EXPECT_THROW(br.Counted(), std::runtime_error) << bad;
    }
}

// The value box takes exactly one M expression: whatever could follow it
// in "s @getmp=" + text (a command, a second SET target) is refused.
TEST(ValueExpression, OneExpressionAndNothingAfterIt)
{
    using F = TMExpressionFault;
    struct Case {
        const char *text;
        F fault;
        std::size_t position;
    };
    const Case cases[] = {
        // Accepted.
        {"42", F::None, 0},
        {"-1.5E3", F::None, 0},
        {".5", F::None, 0},
        {"\"abc\"", F::None, 0},
        {"\"\"", F::None, 0},
        {"\"say \"\"hi\"\"\"", F::None, 0},            // doubled quotes inside
        {"\"a\"_$C(9)_\"b\"", F::None, 0},             // concatenation with $C
        {"$C(72,105)", F::None, 0},
        {"1+2*3", F::None, 0},
        {"(1+2)*(3-4)", F::None, 0},
        {"'(1=2)", F::None, 0},
        {"2**10#7\\2", F::None, 0},
        {"\"abc\"[\"b\"&(\"b\"']\"a\")", F::None, 0},
        {"^X(1,\"a\")", F::None, 0},
        {"$G(^X(1),\"none\")", F::None, 0},
        {"$i(^GTPW(130),5)", F::None, 0},
        {"$P(\"a,b\",\",\",2)", F::None, 0},
        {"$S(0:\"no\",1:\"yes\")", F::None, 0},
        {"$H", F::None, 0},
        {"$ZDATE($H,\"YEAR\")", F::None, 0},
        {"$T(+0^DEMO)", F::None, 0},
        {"$TEXT(TOTAL+1^DEMO)", F::None, 0},
        {"$$TOTAL^DEMO(1,2)", F::None, 0},
        {"$$^DEMO", F::None, 0},
        {"\"123\"?3N", F::None, 0},
        {"\"ab\"'?1.2(1\"a\",1\"b\").E", F::None, 0},
        {"@\"^X(1)\"", F::None, 0},
        // Refused: something after the expression.
        {"\"x\" s ^PWNED=1", F::TrailingText, 3},
        {"\"y\" zsystem \"touch FILE\"", F::TrailingText, 3},
        {"\"z\",^PWNED=1", F::TrailingText, 3},          // a second SET target
        {"1 2", F::TrailingText, 1},                      // two expressions
        {"\"a\" \"b\"", F::TrailingText, 3},
        {"1:2", F::TrailingText, 1},
        {"1+2)", F::UnbalancedParens, 3},
        // Refused: no expression.
        {"", F::Empty, 0},
        {"hello", F::BareWord, 0},
        {"hello world", F::BareWord, 0},
        {"x+1", F::BareWord, 0},
        {"$$TOTAL^DEMO(.x)", F::BareWord, 14},
        {"\"abc", F::UnterminatedString, 0},
        {"\"a\"\"", F::UnterminatedString, 0},
        {"(1+2", F::UnbalancedParens, 4},
        {"$C(65", F::UnbalancedParens, 5},
        {"1+", F::Syntax, 2},
        {"$$TOTAL", F::Syntax, 7},                        // a label of no routine
        {"$&lib.fn()", F::Syntax, 1},
        {"^|\"ns\"|X", F::Syntax, 1},
        {"\"a\"?", F::Syntax, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const TMExpressionCheck check = CheckMExpression(c.text);
        EXPECT_EQ(check.Fault, c.fault);
        if (c.fault != F::None) {
            EXPECT_EQ(check.Position, c.position);
        }
    }
}

TEST(ValueExpression, MessagesSayWhatToChange)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"\"abc\"", ""},
        {"hello world", "Not an M expression: put text in quotes"},
        {"", "Not an M expression: put text in quotes"},
        {"\"x\" s ^PWNED=1", "Only one M expression is accepted: remove \" s ^PWNED=1\""},
        {"\"abc", "Not an M expression: a string has no closing quote"},
        {"(1", "Not an M expression: the parentheses do not pair up"},
        {"1+", "Not an M expression: it ends too early"},
        {"^|\"ns\"|X", "Not an M expression: \"|\"ns\"|X\" at character 2 is not expected"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValueExpressionFault(c.text), QString::fromUtf8(c.message)) << c.text;
}

// Nesting is bounded: a pasted text of a million parentheses or signs is
// refused, not a stack overflow.
TEST(ValueExpression, DeepNestingIsRefusedNotOverflowed)
{
    const std::string parens = std::string(1000000, '(') + "1" + std::string(1000000, ')');
    EXPECT_EQ(CheckMExpression(parens).Fault, TMExpressionFault::Syntax);
    EXPECT_EQ(CheckMExpression(std::string(1000000, '-') + "1").Fault, TMExpressionFault::Syntax);
    EXPECT_EQ(CheckMExpression(std::string(50, '(') + "1" + std::string(50, ')')).Fault, TMExpressionFault::None);
}

} // namespace

