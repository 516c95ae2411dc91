// M value routines: string literals, quote doubling, list bytes, pieces, masks.

#include "session/mvalue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>

namespace {

// Bytes builds a byte array from int values, so table rows can hold NUL and bytes above 127 that a
// const char * literal would cut short or that need escapes; each value is narrowed to char, so
// 255 becomes the byte 0xFF.
QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out += char(b);
    return out;
}

// One row of the QuoteMString table: the raw bytes and the exact M string expression they must
// turn into.
struct QuoteCase {
    QByteArray text;
    QByteArray expected;
};

// From the rows: printable runs go between double quotes with each quote doubled, each run of
// control bytes (0 to 31) becomes one $C(...) group of decimal codes, and parts are joined by "_".
// For example "a\r\nb" gives "a"_$C(13,10)_"b", and bytes 127 and above stay inside the quotes.
// Empty text still gives a pair of quotes.
TEST(QuoteMString, Table)
{
    const QuoteCase cases[] = {
        {"", "\"\""},
        {"abc", "\"abc\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a\r\nb", "\"a\"_$C(13,10)_\"b\""},
        {"\t", "$C(9)"},
        {"\"", "\"\"\"\""},
        {"\nx", "$C(10)_\"x\""},
        {"ab\r", "\"ab\"_$C(13)"},
        {"\r\"", "$C(13)_\"\"\"\""},            // quote right after a $C( group
        {"\"\r", "\"\"\"\"_$C(13)"},            // control byte right after a quote
        {Bytes({0, 31, 32}), "$C(0,31)_\" \""}, // 0 and 31 are control bytes, 32 is not
        {Bytes({127, 128, 255}), Bytes({'"', 127, 128, 255, '"'})},
        {Bytes({'a', 1, 'b', 2}), "\"a\"_$C(1)_\"b\"_$C(2)"},
    };
    // The input is printed as hex on failure, because rows with control bytes would not show
    // readably as text.
    for (const QuoteCase &c : cases)
        EXPECT_EQ(QuoteMString(c.text), c.expected) << c.text.toHex(' ').constData();
}

// Unlike QuoteMString, DoubleQuotes adds no surrounding quotes and no $C groups: NUL, line feed
// and high bytes pass through as they are.
TEST(DoubleQuotes, DoublesEveryQuoteOnly)
{
    EXPECT_EQ(DoubleQuotes("a\"b"), "a\"\"b");
    EXPECT_EQ(DoubleQuotes("\"\""), "\"\"\"\"");
    EXPECT_EQ(DoubleQuotes(""), "");
    EXPECT_EQ(DoubleQuotes(Bytes({'x', 0, 10, 200})), Bytes({'x', 0, 10, 200}));
}

// A raw list, the element count TMList must report for it, and the expected items in order.
struct ListItemCase {
    QByteArray list;
    int count;
    QList<QByteArray> items;
};

// Each row is decoded by a fresh TMList and read back item by item. The rows cover strings,
// integers, negatives, decimals with the 15-digit cap, the 64-bit extremes and element types that
// read as empty.
TEST(TMList, DecodesElementsOfEveryType)
{
    const ListItemCase cases[] = {
        {Bytes({0x04, 0x01, 0x61, 0x62}), 1, {"ab"}},
        {Bytes({0x04, 0x04, 0x2C, 0x01}), 1, {"300"}},
        {Bytes({0x03, 0x05, 0x00}), 1, {"-256"}},
        {Bytes({0x02, 0x05}), 1, {"-1"}},
        {Bytes({0x02, 0x04}), 1, {"0"}},
        {Bytes({0x07, 0x06, 0xF8, 0x80, 0xD1, 0xF0, 0x08}), 1, {"1.5"}},
        {Bytes({0x07, 0x07, 0xF8, 0x80, 0x2E, 0x0F, 0xF7}), 1, {"-1.5"}},
        // 1 / 10^1 and a decimal of 15+ significant digits: capped at 15.
        {Bytes({0x04, 0x06, 0xFF, 0x01}), 1, {"0.1"}},
        {Bytes({0x0B, 0x06, 0xEF, 0x4E, 0xF3, 0x30, 0xA6, 0x4B, 0x9B, 0xB6, 0x01}), 1, {"1.23456789012346"}},
        // Exponent byte below 128 multiplies: 15 x 10^2.
        {Bytes({0x04, 0x06, 0x02, 0x0F}), 1, {"1500"}},
        // Eight data bytes: the full signed 64-bit range.
        {Bytes({0x0A, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), 1, {"9223372036854775807"}},
        {Bytes({0x0A, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}), 1, {"-9223372036854775808"}},
        // Undefined element, unknown type, empty string, then a string.
        {Bytes({0x01, 0x03, 0x09, 0x41, 0x02, 0x01, 0x03, 0x01, 0x7A}), 4, {"", "", "", "z"}},
        // Data bytes are copied as they are (NUL and high bytes included).
        {Bytes({0x05, 0x01, 0x00, 0xFF, 0x22}), 1, {Bytes({0x00, 0xFF, 0x22})}},
    };
    for (const ListItemCase &c : cases) {
        TMList list(c.list);
        // ASSERT ends the whole test on a wrong count, so GetItem is never read against a list
        // that was counted wrongly.
        ASSERT_EQ(list.Count(), c.count) << c.list.toHex(' ').constData();
        // Items are numbered from 1: GetItem(0) reads as empty, as a later test shows.
        for (int i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(list.GetItem(i + 1), c.items[i]) << c.list.toHex(' ').constData() << " item " << i + 1;
    }
}

TEST(TMList, DecimalsUseAPointWhateverTheLocale)
{
    // Passing nullptr only queries the current locale. The name is copied into a std::string,
    // because a later setlocale call may overwrite the buffer the returned pointer refers to.
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // Either locale uses a decimal comma; if neither is installed the test is skipped. A failed
    // setlocale call leaves the locale as it was.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    TMList list(Bytes({0x07, 0x06, 0xF8, 0x80, 0xD1, 0xF0, 0x08}));
    const QByteArray item = list.GetItem(1);
    // The locale is restored right after decoding and before the check, so the rest of the test
    // binary runs in the saved locale whatever the outcome.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(item, "1.5");
}

// A list with any malformed element counts as empty as a whole. In the second row the first
// element is complete, yet Count is still 0 and GetItem(1) is empty: no partial result is kept.
TEST(TMList, InvalidListsCountZero)
{
    const QByteArray invalid[] = {
        Bytes({0x01}),                   // a single byte
        Bytes({0x03, 0x01, 0x61, 0x05}), // the second element runs past the end
        Bytes({0x04, 0x01, 0x61}),       // the only element runs past the end
        Bytes({0x00, 0x05}),             // long form without its second count byte
        Bytes({0x00, 0x05, 0x00, 0x01}), // long form running past the end
    };
    for (const QByteArray &bytes : invalid) {
        TMList list(bytes);
        EXPECT_EQ(list.Count(), 0) << bytes.toHex(' ').constData();
        EXPECT_EQ(list.GetItem(1), "") << bytes.toHex(' ').constData();
    }
    // A default-constructed TMList holds no bytes and counts no elements.
    EXPECT_EQ(TMList().Count(), 0);
}

TEST(TMList, LongElementForm)
{
    const QByteArray data(300, 'q');
    QByteArray list = Bytes({0x00, 0x2D, 0x01, 0x01}) + data; // N = 301
    list += Bytes({0x03, 0x01, 0x41});
    // The short element after the 301-byte long one must also be found, which shows the reader
    // steps past the long form by its full length.
    TMList l(list);
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.GetItem(1), data);
    EXPECT_EQ(l.GetItem(2), "A");
    // Long form of an integer, and an empty long element (N = 0, no type).
    TMList ints(Bytes({0x00, 0x03, 0x00, 0x04, 0x2C, 0x01, 0x00, 0x00, 0x00}));
    ASSERT_EQ(ints.Count(), 2);
    EXPECT_EQ(ints.GetItem(1), "300");
    EXPECT_EQ(ints.GetItem(2), "");
}

TEST(TMList, ItemsOutsideTheListAreEmptyAndSetDataDropsTheCount)
{
    // Two one-character string elements, "a" then "b", used to probe indexes outside 1..Count.
    TMList list(Bytes({0x03, 0x01, 0x61, 0x03, 0x01, 0x62}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0), "");
    EXPECT_EQ(list.GetItem(-1), "");
    EXPECT_EQ(list.GetItem(3), "");
    EXPECT_EQ(list.GetItem(2), "b");
    // SetData replaces the bytes and counts them again, so the old second item is gone after the
    // call.
    list.SetData(Bytes({0x03, 0x01, 0x63}));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(1), "c");
    EXPECT_EQ(list.GetItem(2), "");
}

// From the rows: pieces are numbered from 0, each delimiter adds a piece, so "x:" gives "x" and
// "", and ":" gives two empty pieces. Empty text gives no pieces at all, and NUL works as a
// delimiter.
TEST(TMPiece, SplitsLikePiece)
{
    struct Case {
        QByteArray text;
        char delimiter;
        QList<QByteArray> pieces;
    } cases[] = {
        {"<OK>:17", ':', {"<OK>", "17"}},
        {"a::b", ':', {"a", "", "b"}},
        {"x:", ':', {"x", ""}},
        {":", ':', {"", ""}},
        {"", ':', {}},
        {"abc", ':', {"abc"}},
        {Bytes({'a', 0, 'b'}), '\0', {"a", "b"}},
    };
    for (const Case &c : cases) {
        TMPiece p(c.text, c.delimiter);
        ASSERT_EQ(p.Count(), c.pieces.size()) << c.text.constData();
        for (int i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(p.GetPiece(i), c.pieces[i]);
        // An index equal to Count, and a negative one, both give an empty piece.
        EXPECT_EQ(p.GetPiece(int(c.pieces.size())), "");
        EXPECT_EQ(p.GetPiece(-1), "");
    }
}

// "*" matches any run of characters, including none, "?" matches exactly one, and matching is
// case-sensitive. Trailing "**" needs at least one character: "A" fails against "A**" while "AB"
// matches, since an exhausted text accepts only an empty mask or a single "*".
TEST(WildcardMatch, Table)
{
    struct Case {
        const char *text;
        const char *mask;
        bool match;
    } cases[] = {
        {"ABC", "A*", true},   {"ABC", "A?C", true},  {"ABC", "*C", true},
        {"ABC", "*", true},    {"ABC", "ABC", true},  {"ABC", "AB", false},
        {"ABC", "*B", false},  {"ABC", "a*", false},  {"ABC", "abc", false},
        {"", "*", true},       {"", "", true},        {"", "**", false},
        {"", "?", false},      {"ABC", "", false},    {"ABC", "????", false},
        {"A", "A**", false},   {"AB", "A**", true},   {"AB", "A*", true},
        {"A", "A*", true},     {"ABC", "*?", true},   {"ABC", "A*B*C", true},
        {"%ZOSV", "%Z*", true}, {"XLFDT", "XLF?T", true}, {"ABAB", "*AB", true},
        {"ABCA", "*A*A", true}, {"ABCB", "*A*A", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
}

// The match rule as written: a walk that tries every suffix at each *.
bool ReferenceMatch(QByteArray text, QByteArray mask)
{
    // Each pass takes one mask element while both text and mask still have bytes left.
    while (!text.isEmpty() && !mask.isEmpty()) {
        const char m = mask[0];
        if (m == '?') {
            text.remove(0, 1);
            mask.remove(0, 1);
        } else if (m == '*') {
            // At "*" the star is dropped and text is shortened from the front until the rest of
            // the mask matches what is left. If nothing matches, text runs out and the final check
            // decides.
            mask.remove(0, 1);
            while (!text.isEmpty()) {
                if (ReferenceMatch(text, mask))
                    break;
                text.remove(0, 1);
            }
        } else if (m == text[0]) {
            text.remove(0, 1);
            mask.remove(0, 1);
        } else {
            return false;
        }
    }
    // Once text is used up, only an empty mask or a lone "*" matches. A mask that runs out first
    // with text left over fails.
    if (text.isEmpty())
        return mask.isEmpty() || mask == "*";
    return false;
}

TEST(WildcardMatch, AgreesWithTheStepwiseRuleOnRandomInputs)
{
    // The fixed seed makes the 20000 pairs the same on every run, so a failing pair can be
    // reproduced.
    std::mt19937 rng(20240611);
    const char textAlphabet[] = "ab";
    const char maskAlphabet[] = "ab*?";
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray text, mask;
        // Lengths run from 0 to 6, so empty texts and empty masks are in the mix.
        const int tl = int(rng() % 7), ml = int(rng() % 7);
        for (int i = 0; i < tl; ++i)
            text += textAlphabet[rng() % 2];
        for (int i = 0; i < ml; ++i)
            mask += maskAlphabet[rng() % 4];
        const bool expected = ReferenceMatch(text, mask);
        // The bool adds 0 or 1, counting how many pairs match by the reference rule.
        matches += expected;
        ASSERT_EQ(WildcardMatch(text, mask), expected) << text.constData() << " ~ " << mask.constData();
    }
    // Both outcomes are well represented, so the comparison means something.
    EXPECT_GT(matches, 2000);
    EXPECT_LT(matches, 18000);
}

TEST(WildcardMatch, ManyStarsOnALongTextFinishQuickly)
{
    // Backtracking by recursion would take exponential time here.
    const QByteArray text = QByteArray(20000, 'a');
    // Twenty thousand a's with no b cannot match a mask ending in b. Appending a b makes the same
    // mask match.
    EXPECT_FALSE(WildcardMatch(text, "*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(WildcardMatch(text + "b", "*a*a*a*a*a*a*a*a*b"));
}

} // namespace
