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

// Execute: the next batch starts with the top node of the global in `name`.
QByteArray StartGlobal();
// Execute: collects into oskr the nodes of `global` (a valid "^NAME", the
// reference also in `name`) that follow `name` in $QUERY order, the top node
// first when it holds data, until oskr passes `budget` bytes or the global
// ends; `name` is left at the last node taken. Each node is
// "<len>:<ref><len>:<value>"; a value longer than `maxValue` bytes is sent as
// "<len>!" alone. oske is 1 when the global ended, 2 when more nodes follow.
// The walk keeps the current node's subscripts in osks(1..oskd) and reaches
// the next node and its value through literal references for the first
// levels: indirection ($q(@name)) costs GT.M several times as much a node.
QByteArray CollectNodes(const QByteArray &global, int budget, int maxValue);
// Evaluate: oske followed by oskr.
QByteArray NodesReply();
// Evaluate: the tools' export info: "OSKRE ", the server's date and time.
QByteArray ExportInfo();

// ---- global import ----

// Name of the variable that receives a packed batch through SetVariable:
// "<len>:<ref><len>:<value>" per node, references already checked literal.
QByteArray ImportBatchVariable();
// Execute: sets every node of the packed batch, in order; oskn holds the
// reference being set, so after a failure it names the node.
QByteArray SetBatchNodes();
// Evaluate: the reference the last batch was setting.
QByteArray FailedReference();

// ---- routines ----

// Name of the server array that receives a routine's lines: lines(1..n).
QByteArray LinesVariable();
QByteArray NextLineVariable();
// Execute, in this order: name and dir; the file name dir_name.m with a
// leading "%" as "_"; open it as a new version (no record size: GT.M would
// split long lines); write lines(1..n), an empty one as one blank, close it
// and go back to the previous device.
QByteArray SetRoutineTarget(const QByteArray &name, const QByteArray &dir);
QByteArray MakeRoutineFileName();
QByteArray OpenRoutineFile();
QByteArray WriteRoutineLines();

// ExecuteTerminal, in this order: compile dir/file.m with all compiler
// output into /tmp/oskre<job>.output; send that file as terminal output;
// remove it; link the routine from the file just compiled (GT.M's zlink
// searches $zroutines unless given the full path). `file` is the routine's
// file name without ".m" (leading "%" as "_"); dir ends with "/".
QByteArray CompileToOutputFile(const QByteArray &dir, const QByteArray &file);
QByteArray SendOutputFile();
QByteArray RemoveOutputFile();
QByteArray LinkRoutine(const QByteArray &dir, const QByteArray &file);

// Execute then Evaluate: the Caché header's "%RO on <date>  <time>" line.
QByteArray LoadTime();
QByteArray RoutineOutputDateLine();

} // namespace TransferM
