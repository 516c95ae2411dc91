// Routine rules that need no server: types, names, file names, mask patterns.

#include "routine-core/routinerules.h"
#include "routine-core/routinequeries.h"

#include <gtest/gtest.h>

using Bytes = QList<QByteArray>;

// Without a dot the text must be exactly INT, MAC or INC in any case; with a leading dot only the
// next three characters count, so ".macro" gives MAC but "MACX" does not. Any other text, even
// with a leading blank, gives INT.
TEST(RoutineRules, NormalizeRoutineType)
{
    const QList<std::pair<QByteArray, QByteArray>> cases{
        {"INT", "INT"}, {"MAC", "MAC"}, {"INC", "INC"}, {"mac", "MAC"}, {"Inc", "INC"},
        {".mac", "MAC"}, {".INC", "INC"}, {".macro", "MAC"},  // three characters after the dot
        {"", "INT"},     {".", "INT"},    {"XYZ", "INT"},    {"MACX", "INT"}, {" MAC", "INT"},
    };
    for (const auto &[text, type] : cases)
        EXPECT_EQ(NormalizeRoutineType(text), type) << text.toStdString();
}

// The 31-byte limit includes a leading %: "%" plus 30 letters (31 bytes) passes, plus 31 (32
// bytes) fails. A digit may come first; % is allowed only once and only at the start, and
// non-ASCII bytes fail.
TEST(RoutineRules, IsValidRoutineName)
{
    const QList<std::pair<QByteArray, bool>> cases{
        {"ABC", true},   {"ABC1", true},  {"%ABC", true}, {"%", true},     {"1AB", true},
        {"a", true},     {QByteArray(31, 'A'), true},     {"%" + QByteArray(30, 'Z'), true},
        {"", false},     {QByteArray(32, 'A'), false},    {"%" + QByteArray(31, 'Z'), false},
        {"A_B", false},  {"A.B", false},  {"A B", false}, {"A%", false},   {"%%A", false},
        {"A\"B", false}, {"A;rm", false}, {"\xc3\xa9", false},
    };
    for (const auto &[name, valid] : cases)
        EXPECT_EQ(IsValidRoutineName(name), valid) << name.toStdString();
}

// The server path is the directory as given, trailing slash included, followed by the file name.
TEST(RoutineRules, FileNames)
{
    EXPECT_EQ(RoutineFileName("%ABC"), "_ABC.m");
    EXPECT_EQ(RoutineFileName("ABC"), "ABC.m");
    EXPECT_EQ(RoutineFileName("A%"), "A%.m");  // only a leading % changes
    EXPECT_EQ(RoutineServerFileName("/env/r1/", "%DEMO"), "/env/r1/_DEMO.m");
}

// Commas, blanks and tabs all separate items; an empty item between or after commas is kept, but
// empty text gives no items. Double quotes group an item, and a doubled quote inside stands for
// one quote.
TEST(RoutineRules, CommaTextItems)
{
    const QList<std::pair<QByteArray, Bytes>> cases{
        {"A,B", {"A", "B"}},
        {"A B", {"A", "B"}},
        {"  A ,  B  ", {"A", "B"}},
        {"A,,B", {"A", "", "B"}},
        {"A,", {"A", ""}},
        {"\"A B\",C", {"A B", "C"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"", {}},
        {"\tA\tB", {"A", "B"}},
    };
    for (const auto &[text, items] : cases)
        EXPECT_EQ(CommaTextItems(text), items) << text.toStdString();
}

// Both ";" and "," separate patterns, a blank mask means "*", and a pattern left empty is dropped;
// "A.B.INT" keeps only "A".
TEST(RoutineRules, MaskPatterns)
{
    const QList<std::pair<QByteArray, Bytes>> cases{
        {"", {"*"}},
        {"   ", {"*"}},
        {"A*", {"A*"}},
        {"A*;B*", {"A*", "B*"}},
        {"A*;B*,C?", {"A*", "B*", "C?"}},
        {"ABC.INT", {"ABC"}},
        {"A.B.INT", {"A"}},           // the suffix is removed twice
        {".INT", {}},                 // nothing before the suffix: no pattern
        {";;,", {}},                  // separators alone: no pattern
        {" X* , \"Y*\" ", {"X*", "Y*"}},
        {"%*", {"%*"}},
    };
    for (const auto &[mask, patterns] : cases)
        EXPECT_EQ(RoutineMaskPatterns(mask), patterns) << mask.toStdString();
}

// Only LF ends a line; a final LF adds no empty line, while "\n" alone is one empty line and NUL
// bytes stay in their line.
TEST(RoutineRules, SplitRoutineLines)
{
    const QList<std::pair<QByteArray, Bytes>> cases{
        {"A\n B\n", {"A", " B"}},
        {"A\n B", {"A", " B"}},
        {"A\r\n B\r\n", {"A\r", " B\r"}},  // a CR is a byte of its line
        {"A\r B", {"A\r B"}},
        {"A\n\n", {"A", ""}},
        {"A\n\nB", {"A", "", "B"}},
        {QByteArray("A\0B\n", 4), {QByteArray("A\0B", 3)}},
        {"", {}},
        {"\n", {""}},
    };
    for (const auto &[text, lines] : cases)
        EXPECT_EQ(SplitRoutineLines(text), lines) << text.toStdString();
}

// The name is embedded as an M string literal, so a quote in it is doubled: A"B becomes "A""B".
TEST(RoutineRules, MTextsQuoteWhatTheyEmbed)
{
    EXPECT_EQ(RoutineMText::StartBatch("ABC"), "s c=0,limit=1000,r=\"ABC\"");
    EXPECT_EQ(RoutineMText::StartBatch("A\"B"), "s c=0,limit=1000,r=\"A\"\"B\"");
}
