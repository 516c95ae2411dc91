#pragma once
// Global export and import over the session: whole globals into a global
// transfer file, and a global transfer file back into the server.

#include "transfer/core/globalfile.h"
#include "transfer/transferprogress.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
    QByteArray Header;        // in the server's encoding
    bool Autoload = false;    // write the autoload header instead of items 1 and 2
    int BatchBytes = 1000000; // node bytes the server streams per request
};

struct TTransferResult {
    qint64 Nodes = 0;      // nodes (or routines) written
    int Globals = 0;       // globals finished
    bool Cancelled = false;
    qint64 Requests = 0;   // session requests made
};

// Writes the header, then for every name (a global name with or without "^")
// its nodes, top node first, in $QUERY order, and the layout's end items.
// In the ZWR layout a name may also be a subscripted reference with literal
// subscripts: that node and its descendants are written.
// Cancel stops before the next node and leaves the file without end items.
// A node the layout cannot carry throws ETransferError naming it; server
// errors come through as the session's exceptions.
TTransferResult ExportGlobals(TOskConnect &session, QIODevice &file, const QList<QByteArray> &names,
                              const TGlobalExportOptions &options, const TTransferProgress &progress = {});

// Items 1 and 2 of a global file read as `layout` gives them (of a ZWR file
// its label and date lines, both empty when it has none).
void ReadGlobalFileHeader(QIODevice &file, TGlobalLayout layout, QByteArray &item1, QByteArray &item2);

// A global import that stopped on an error. The message gives the cause and
// the number of nodes set before it; Nodes holds that number.
class EGlobalImportError : public ETransferError {
public:
    EGlobalImportError(const std::string &cause, qint64 nodes);
    qint64 Nodes;
};

// Sets every node of the file read as `layout` (header skipped) until the
// first empty reference or one not starting with "^"; "*" pairs are skipped.
// A ZWR file is read to its end; its header is optional. A reference or
// value with anything but literals in it is refused (it would run code on
// the server). The nodes go to the server as literal SETs, many in one
// request. Every node read before a failure is set: a bad item in the file,
// a failing set (named, with the server's error) or a lost connection throw
// EGlobalImportError with the number of nodes set.
TTransferResult ImportGlobals(TOskConnect &session, QIODevice &file, TGlobalLayout layout,
                              const TTransferProgress &progress = {}, int batchBytes = 256000);

// What a finished import tells the user: "Global's import done." and the
// number of nodes set; after a cancel "Global's import cancelled." and the
// number set before it.
QString GlobalImportDoneMessage(const TTransferResult &result);

// The server's error text from a session exception's message (the part
// between "Internal server error: '" and "' while executing"), or the whole
// message when it has another form.
QByteArray ServerErrorText(const char *message);
