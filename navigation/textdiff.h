#pragma once
// Comparing two texts: the line blocks that differ, and inside a changed
// line the characters that differ. The edit script comes from the dtl
// library (Myers' O(NP) algorithm).
//
// Left is the other text (the server's, an older version), right the
// editor's. A run of deleted lines followed by a run of inserted lines is
// one changed block.

#include <QList>
#include <QString>
#include <QStringList>

enum class TDiffKind { Equal, Inserted, Deleted, Changed };

struct TDiffBlock {
    TDiffKind Kind = TDiffKind::Equal;
    int LeftStart = 0;  // 0-based
    int LeftCount = 0;
    int RightStart = 0;
    int RightCount = 0;
    bool operator==(const TDiffBlock &) const = default;
};

// The blocks that cover both texts in order (equal blocks included).
QList<TDiffBlock> DiffLines(const QStringList &left, const QStringList &right);

// A run of characters [Start, Start + Length) of one line.
struct TCharRange {
    int Start = 0;
    int Length = 0;
    bool operator==(const TCharRange &) const = default;
};

struct TLineChanges {
    QList<TCharRange> Left;   // characters of the left line not in the right
    QList<TCharRange> Right;  // characters of the right line not in the left
};

// The characters that differ between two versions of one line.
TLineChanges DiffCharacters(const QString &left, const QString &right);

// One row of a side-by-side view: the line shown on each side, -1 where that
// side has a filler row (the other side's lines have no counterpart).
struct TDiffRow {
    int Left = -1;
    int Right = -1;
    int Block = 0;  // index into the blocks
    bool operator==(const TDiffRow &) const = default;
};

// The rows of a side-by-side view of `blocks`: equal lines pair up, a
// changed block pairs its lines in order and pads the shorter side.
QList<TDiffRow> AlignedRows(const QList<TDiffBlock> &blocks);

// `right` with the lines of `block` replaced by the block's left lines.
QStringList TakeLeftBlock(const QStringList &left, const QStringList &right, const TDiffBlock &block);
