#pragma once
// Global export and import over the session: whole globals into a global
// transfer file, and a global transfer file back into the server.

#include "transfer/core/globalfile.h"
#include "transfer/transferprogress.h"

#include <QByteArray>
#include <QList>

class QIODevice;
class TOskConnect;

// "^NAME" for a global name given with or without its "^"; empty when the
// name fails GT.M's rule ("%" or a letter, then letters and digits, at most
// 31 characters).
QByteArray NormalizeGlobalName(const QByteArray &name);

// The global names of the server, each with its "^", in $ORDER order. With a
// mask holding "*" or "?", only the names that match it as a whole
// (case-sensitive, the "^" not part of the match).
QList<QByteArray> ListGlobalNames(TOskConnect &session, const QByteArray &mask = {});

struct TGlobalExportOptions {
    TGlobalLayout Layout = TGlobalLayout::CacheVariable;
    QByteArray Header;      // in the server's encoding
    bool Autoload = false;  // write the autoload header instead of items 1 and 2
    int BatchBytes = 48000; // node bytes the server collects per request pair
};

struct TTransferResult {
    qint64 Nodes = 0;      // nodes (or routines) written
    int Globals = 0;       // globals finished
    bool Cancelled = false;
    qint64 Requests = 0;   // session requests made
};

// Writes the header, then for every name (a global name with or without "^")
// its nodes, top node first, in $QUERY order, and the layout's end items.
// Cancel stops before the next node and leaves the file without end items.
// A node the layout cannot carry throws ETransferError naming it; server
// errors come through as the session's exceptions.
TTransferResult ExportGlobals(TOskConnect &session, QIODevice &file, const QList<QByteArray> &names,
                              const TGlobalExportOptions &options, const TTransferProgress &progress = {});

// Items 1 and 2 of a global file read as `layout` gives them.
void ReadGlobalFileHeader(QIODevice &file, TGlobalLayout layout, QByteArray &item1, QByteArray &item2);

// Sets every node of the file read as `layout` (header skipped) until the
// first empty reference or one not starting with "^"; "*" pairs are skipped.
// A reference with anything but literal subscripts is refused (it would run
// code on the server). A failing set throws ETransferError naming the node
// and giving the server's error; nodes before it stay set.
TTransferResult ImportGlobals(TOskConnect &session, QIODevice &file, TGlobalLayout layout,
                              const TTransferProgress &progress = {}, int batchBytes = 32000);

// The server's error text from a session exception's message (the part
// between "Internal server error: '" and "' while executing"), or the whole
// message when it has another form.
QByteArray ServerErrorText(const char *message);
