#pragma once
// Every M text the import and export commands send to the server, in one
// place. Each function says what its text does on the server. The texts are
// in the forms GT.M accepts; values from outside go in through SetVariable or
// QuoteMString, names only after they passed their name rule.
//
// Server locals used: name (the export's current reference, as the tools
// have always left it), lines/saveio/dir (routine import), and osk*-prefixed
// scratch variables of the batched transfers.

#include <QByteArray>

namespace TransferM {

// ---- global names ----

// Execute: oskg := the first global name (with its "^"), "" when none.
QByteArray FirstGlobalName();
// Execute: oskl := the names from oskg on, each followed by ",", until about
// `budget` bytes are collected; oskg is left at the next name ("" at the end).
QByteArray CollectGlobalNames(int budget);
// Evaluate: "1," when more names follow, "0," at the end, then oskl.
QByteArray GlobalNamesReply();

// ---- global export (the reference in `name`) ----

// Evaluate: the canonical form of `ref` (checked literal), as $QUERY writes
// the references below it.
QByteArray CanonicalName(const QByteArray &ref);
// How CollectNodes sends the values.
enum class TValueForm {
    Raw,       // the bytes; a value longer than maxValue as "<len>!" alone
    ZwrUtf8,   // $ZWRITE of the value ("<len>=" before it), the bytes of a
               // value too long for $ZWRITE ("<len>:" before them)
};

// Name of the variable that receives SiblingRuns' text through SetVariable
// before StartGlobal.
QByteArray SiblingRunsVariable();
// The M lines (data for SiblingRunsVariable, one a level, LF between them)
// that CollectNodes runs after a node of the first levels: the leaf
// siblings that follow it, taken with $ORDER at its level (GT.M's $QUERY
// costs several times as much a node). Levels at or above `top` have none:
// their siblings are outside the export.
QByteArray SiblingRuns(const QByteArray &global, const QByteArray &top, int budget, TValueForm form, int maxValue);

// Execute: the next batch starts with the top node of the reference in
// `name` (a global name or a subscripted reference with literal subscripts):
// name becomes its canonical form, osks(1..oskd) its subscripts, and
// osky(1..8) the lines of the SiblingRuns text in osky.
QByteArray StartGlobal();

// Execute: walks the nodes of `top` (the reference in `name`, checked
// literal; `global` its "^NAME") that follow `name` in $QUERY order, the top
// node first when it holds data, until about `budget` bytes are sent or the
// subtree ends; `name` is left at the last node taken. Each node goes out as
// "<len>:<ref><len>:<value>" (a leaf sibling of the node before it whose
// last subscript is a number: "<len>;<subscript><len>:<value>", its
// reference the one before with that last subscript), in value chunks of a
// few KB sent as they fill (d wo^%srv), never one growing reply; the last
// chunk ends with ".1" when the subtree ended, ".2" when more nodes follow.
// The walk keeps the current node's subscripts in osks(1..oskd) and reaches
// the next node and its value through literal references for the first
// levels: indirection ($q(@name)) costs GT.M several times as much a node.
// After a node of the first levels it runs that level's line of osky
// (StartGlobal).
QByteArray CollectNodes(const QByteArray &global, const QByteArray &top, int budget, TValueForm form,
                        int maxValue);
// Evaluate: the tools' export info: "OSKRE ", the server's date and time.
QByteArray ExportInfo();
// Evaluate: the server's character set ("M" or "UTF-8"), a tab, and the date
// line of a ZWR extract ("15-DEC-2026  07:34:23 ZWR").
QByteArray ZwrHeaderInfo();

// ---- global import ----

// Evaluate: 1 when the server runs in UTF-8 mode.
QByteArray IsUtf8Server();
// Name of the variable that receives a batch through SetVariable: nodes of
// one global, each "<depth>:" then "<len>:<subscript>" per subscript, then
// "<len>:<value>", the subscripts and the value as bytes.
QByteArray ImportBatchVariable();
// The deepest node a batch carries; deeper ones are set one at a time.
constexpr int DeepestBatchNode = 8;
// Execute: sets every node of the batch in `global` (a valid "^NAME")
// through literal references, in order; oskn counts the nodes set, so after
// a failure it is the index of the failing node. No indirection: the
// subscripts are data, never code. With `depth` 0 or more, every node of the
// batch has that many subscripts (a shorter text); -1 for mixed depths.
// Bit d of `numericLevels` (with a depth) says that every subscript at level
// d is an integer in canonical form (IsPlainInteger).
QByteArray SetBatchNodes(const QByteArray &global, int depth, unsigned numericLevels = 0);
// True for an integer as M writes it canonically ("0", "-7", "12"), at most
// 15 digits: + of it is the same subscript.
bool IsPlainInteger(const QByteArray &text);
// Evaluate: the number of batch nodes set before a failure.
QByteArray BatchNodesDone();
// Name of the variable that receives a value too long for a literal SET.
QByteArray LongValueVariable();
// Execute: set `ref` (checked literal) to LongValueVariable().
QByteArray SetFromLongValue(const QByteArray &ref);

// ---- routines ----

// Execute then Evaluate: the Caché header's "%RO on <date>  <time>" line.
QByteArray LoadTime();
QByteArray RoutineOutputDateLine();

} // namespace TransferM
