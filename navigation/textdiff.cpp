/*
 * Turns two texts into difference data with the dtl library. EditRuns collapses dtl's edit script
 * into runs of one edit type. DiffLines walks those runs with a cursor into each side and produces
 * blocks, and DiffCharacters produces character ranges. AlignedRows expands blocks into
 * side-by-side rows. TakeLeftBlock splices a block's left lines into the right text. Blocks, rows
 * and ranges all hold 0-based positions.
 */
#include "navigation/textdiff.h"

#include <dtl/dtl.hpp>

#include <string>
#include <vector>

namespace {

// The edit script of two sequences as (type, count) runs, deletions before
// insertions where both are possible.
template <class Elem>
std::vector<std::pair<dtl::edit_t, int>> EditRuns(const std::vector<Elem> &a, const std::vector<Elem> &b)
{
    // The true flag asks dtl for deletions first; DiffLines depends on that order to merge a
    // deletion with the insertion that follows it.
    dtl::Diff<Elem, std::vector<Elem>> diff(a, b, true);
    diff.compose();
    std::vector<std::pair<dtl::edit_t, int>> runs;
    for (const auto &step : diff.getSes().getSequence()) {
        const dtl::edit_t type = step.second.type;
        if (!runs.empty() && runs.back().first == type)
            ++runs.back().second;
        else
            runs.push_back({type, 1});
    }
    return runs;
}

}  // namespace

QList<TDiffBlock> DiffLines(const QStringList &left, const QStringList &right)
{
    const std::vector<QString> a(left.begin(), left.end());
    const std::vector<QString> b(right.begin(), right.end());
    QList<TDiffBlock> blocks;
    int l = 0;
    int r = 0;
    for (const auto &[type, count] : EditRuns(a, b)) {
        if (type == dtl::SES_COMMON) {
            blocks.append({TDiffKind::Equal, l, count, r, count});
            l += count;
            r += count;
        } else if (type == dtl::SES_DELETE) {
            blocks.append({TDiffKind::Deleted, l, count, r, 0});
            l += count;
        } else if (!blocks.isEmpty() && blocks.last().Kind == TDiffKind::Deleted) {
            TDiffBlock &changed = blocks.last();
            changed.Kind = TDiffKind::Changed;
            changed.RightCount = count;
            r += count;
        } else {
            blocks.append({TDiffKind::Inserted, l, 0, r, count});
            r += count;
        }
    }
    return blocks;
}

TLineChanges DiffCharacters(const QString &left, const QString &right)
{
    // Characters are compared as UTF-16 units, so ranges count units. "abc" against "axc" gives
    // Left {1,1} and Right {1,1}.
    const std::vector<char16_t> a(left.utf16(), left.utf16() + left.size());
    const std::vector<char16_t> b(right.utf16(), right.utf16() + right.size());
    TLineChanges changes;
    int l = 0;
    int r = 0;
    for (const auto &[type, count] : EditRuns(a, b)) {
        if (type == dtl::SES_COMMON) {
            l += count;
            r += count;
        } else if (type == dtl::SES_DELETE) {
            changes.Left.append({l, count});
            l += count;
        } else {
            changes.Right.append({r, count});
            r += count;
        }
    }
    return changes;
}

QList<TDiffRow> AlignedRows(const QList<TDiffBlock> &blocks)
{
    QList<TDiffRow> rows;
    for (int b = 0; b < blocks.size(); ++b) {
        const TDiffBlock &block = blocks[b];
        // A block yields as many rows as its longer side. A Changed block of 2 left and 3 right
        // lines gives (L,R), (L,R), (-1,R).
        const int n = qMax(block.LeftCount, block.RightCount);
        for (int i = 0; i < n; ++i)
            rows.append({i < block.LeftCount ? block.LeftStart + i : -1,
                         i < block.RightCount ? block.RightStart + i : -1, b});
    }
    return rows;
}

QStringList TakeLeftBlock(const QStringList &left, const QStringList &right, const TDiffBlock &block)
{
    // This also handles one-sided blocks. An Inserted block (LeftCount 0) drops the right lines,
    // and a Deleted block (RightCount 0) inserts the left lines at RightStart.
    QStringList result = right.mid(0, block.RightStart);
    result += left.mid(block.LeftStart, block.LeftCount);
    result += right.mid(block.RightStart + block.RightCount);
    return result;
}
