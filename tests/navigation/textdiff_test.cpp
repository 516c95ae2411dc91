// Comparing texts: line blocks, changed characters, the aligned rows of the
// side-by-side view and taking a block across.

#include "navigation/textdiff.h"

#include <gtest/gtest.h>

namespace {

// Splits on newlines; an empty text would give one empty line, which is why the empty cases below
// pass {} directly.
QStringList Lines(const char *text) { return QString::fromLatin1(text).split(QLatin1Char('\n')); }

using K = TDiffKind;

// From the cases, each block reads {kind, left start, left count, right start, right count}.
TEST(DiffLines, InsertedDeletedAndChangedBlocks)
{
    struct Case {
        const char *name;
        const char *left;
        const char *right;
        QList<TDiffBlock> blocks;
    };
    // An empty left side gives Inserted, an empty right side Deleted, and both sides non-empty
    // give Changed, as in "changed two into one" where b1 and b2 at left 1 become B at right 1, so
    // {Changed, 1, 2, 1, 1}.
    const Case cases[] = {
        {"equal", "a\nb", "a\nb", {{K::Equal, 0, 2, 0, 2}}},
        {"inserted", "a\nc", "a\nb\nc", {{K::Equal, 0, 1, 0, 1}, {K::Inserted, 1, 0, 1, 1}, {K::Equal, 1, 1, 2, 1}}},
        {"deleted", "a\nb\nc", "a\nc", {{K::Equal, 0, 1, 0, 1}, {K::Deleted, 1, 1, 1, 0}, {K::Equal, 2, 1, 1, 1}}},
        {"changed", "a\nb\nc", "a\nB\nc", {{K::Equal, 0, 1, 0, 1}, {K::Changed, 1, 1, 1, 1}, {K::Equal, 2, 1, 2, 1}}},
        {"changed two into one", "a\nb1\nb2\nc", "a\nB\nc",
         {{K::Equal, 0, 1, 0, 1}, {K::Changed, 1, 2, 1, 1}, {K::Equal, 3, 1, 2, 1}}},
        {"left longer, end deleted", "a\nb\nc\nd", "a\nb", {{K::Equal, 0, 2, 0, 2}, {K::Deleted, 2, 2, 2, 0}}},
        {"inserted at the start", "b", "a\nb", {{K::Inserted, 0, 0, 0, 1}, {K::Equal, 0, 1, 1, 1}}},
        {"both sides differ apart",
         "x\n1\n2\n3\ny", "1\n2\n3\nz",
         {{K::Deleted, 0, 1, 0, 0}, {K::Equal, 1, 3, 0, 3}, {K::Changed, 4, 1, 3, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiffLines(Lines(c.left), Lines(c.right)), c.blocks);
    }
    // Two empty texts give no blocks at all, not an empty Equal block.
    EXPECT_TRUE(DiffLines({}, {}).isEmpty());
    EXPECT_EQ(DiffLines({}, {QStringLiteral("a")}), (QList<TDiffBlock>{{K::Inserted, 0, 0, 0, 1}}));
}

TEST(DiffCharacters, MarksOnlyTheCharactersThatDiffer)
{
    const TLineChanges c = DiffCharacters(QStringLiteral(" s x=1 ; old"), QStringLiteral(" s xy=1 ; new"));
    // "x" gains "y"; "old" becomes "new" (the "o" and "d" go, "n", "e", "w" come).
    EXPECT_EQ(c.Right.first(), (TCharRange{4, 1}));
    QString left = QStringLiteral(" s x=1 ; old");
    QString right = QStringLiteral(" s xy=1 ; new");
    // Removing from the back keeps the starts of the earlier ranges valid.
    for (auto it = c.Left.rbegin(); it != c.Left.rend(); ++it)
        left.remove(it->Start, it->Length);
    for (auto it = c.Right.rbegin(); it != c.Right.rend(); ++it)
        right.remove(it->Start, it->Length);
    EXPECT_EQ(left, right);  // what is left unmarked is common to both
    EXPECT_EQ(left, QStringLiteral(" s x=1 ; "));

    const TLineChanges same = DiffCharacters(QStringLiteral("abc"), QStringLiteral("abc"));
    EXPECT_TRUE(same.Left.isEmpty());
    EXPECT_TRUE(same.Right.isEmpty());
    const TLineChanges fromEmpty = DiffCharacters(QString(), QStringLiteral("abc"));
    // Against an empty left side, the whole right text is one range.
    EXPECT_EQ(fromEmpty.Right, (QList<TCharRange>{{0, 3}}));
}

TEST(AlignedRows, PadTheShorterSideOfEachBlock)
{
    const QList<TDiffBlock> blocks = DiffLines(Lines("a\nb1\nb2\nc\nd"), Lines("a\nB\nc\nnew\nd"));
    const QList<TDiffRow> rows = AlignedRows(blocks);
    // From the data, a row is {left line, right line, block index}, with -1 marking a filler. The
    // blocks are a, b1 b2/B, c, inserted new, and d, numbered 0 to 4.
    const QList<TDiffRow> expected = {
        {0, 0, 0},   // a
        {1, 1, 1},   // b1 / B
        {2, -1, 1},  // b2 / filler
        {3, 2, 2},   // c
        {-1, 3, 3},  // filler / new
        {4, 4, 4},   // d
    };
    EXPECT_EQ(rows, expected);
}

TEST(TakeLeftBlock, ReplacesTheRightLinesOfOneBlock)
{
    const QStringList server = Lines("a\nold\nc\nd");
    const QStringList mine = Lines("a\nnew\nc\ninserted\nd");
    const QList<TDiffBlock> blocks = DiffLines(server, mine);
    // The five blocks are a equal, old/new changed, c equal, "inserted" inserted and d equal.
    ASSERT_EQ(blocks.size(), 5);
    // Taking block 1 puts "old" back in place of "new". Taking block 3, whose left side is empty,
    // removes "inserted" from mine.
    EXPECT_EQ(TakeLeftBlock(server, mine, blocks[1]), Lines("a\nold\nc\ninserted\nd"));
    EXPECT_EQ(TakeLeftBlock(server, mine, blocks[3]), Lines("a\nnew\nc\nd"));
}

}  // namespace
