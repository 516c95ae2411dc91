#pragma once
// Every M text the global editor sends, in one place. Each function returns
// one command line or expression; the comment in globalmtext.cpp next to it
// says what it does on the server and what comes back.
//
// The editor's working variables in the server job are the locals getmp (the
// reference under work), ref (the cursor of the wildcard search), li (the
// parts of a search hit), i, e, l (loop counter and list building), G and n
// (the global directory) and gtc, gtd, gte, gtg, gti, gtn, gtp, gtq, gtr, gts (batches
// and search hits).
// They live as long as the session.
//
// Several commands answer with a value sent by wo^%srv during an Execute:
// fields counted as "<byte count>,<bytes>" (see TFieldReader), so a batch of
// rows costs one request instead of several per row.

#include <QByteArray>

namespace GlobalM {

// A reply may grow to this many bytes before a loop on the server stops and
// lets the client ask for the rest: the session hands over values in chunks
// of 32,000 bytes and a GT.M string holds at most 1 MiB.
constexpr int kReplyLimit = 30000;

// Values longer than this are not put into a batch (a batch must stay well
// below GT.M's string limit); their rows fetch the value one by one.
constexpr int kBatchValueLimit = 100000;

// A batch of a level goes out in chunks of about this many bytes, and stops
// after this many bytes in all (the client holds the whole reply). Rows are
// first gathered in pieces of about kBatchPiece bytes: GT.M copies a string
// it appends to, so a chunk grown row by row would cost a copy of the chunk
// per row.
constexpr int kBatchChunk = 8000;
constexpr int kBatchPiece = 400;
constexpr int kBatchReplyLimit = 200000;

// One batch of a level: up to `rounds` $ORDER steps under `parentReference`
// starting after `start`, stopping once about `replyBytes` went out.
QByteArray FetchBatch(const QByteArray &parentReference, const QByteArray &start, int rounds,
                      int valueBytes, int replyBytes = kBatchReplyLimit);
// $DATA and the value (or its first `valueBytes` bytes; -1: the whole value)
// of `reference`.
QByteArray NodeState(const QByteArray &reference, int valueBytes);
// The value of `reference`, whole.
QByteArray NodeValue(const QByteArray &reference);

// Wildcard search: the cursor starts at the global `name`; each chunk walks
// it on with $QUERY.
QByteArray SearchStart(const QByteArray &name);
QByteArray SearchChunk();
// The parts of the hit `reference` as an M list in li, with $DATA and value
// of every node on the way down to it.
QByteArray SearchHit(const QByteArray &reference, int valueBytes);

// Global names: the first chunk starts the directory walk, the next ones go on.
QByteArray GlobalNamesStart();
QByteArray GlobalNamesChunk();

// Write Data: `getmp` holds the reference, the command sets it to `expression`.
QByteArray WriteValue(const QByteArray &expression);

// $DATA of the node named in getmp.
QByteArray DataOfGetmp();

} // namespace GlobalM
