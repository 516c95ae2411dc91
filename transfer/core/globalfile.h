#pragma once
// Global transfer files in four layouts. Stream layouts hold items as lines
// ended by CR LF; variable-length layouts hold items as records (16-bit
// little-endian length, then the bytes). After two header items come
// reference/value pairs; the MSM layouts close each global with "*","*" and
// the file with "**","**", the Caché layouts close only the file, with two
// empty items. References and values are bytes as the server gives them.
// A fifth layout, ZWR, is GT.M's own text form (transfer/core/zwrfile.h): two
// header lines, then one "REF=VALUE" line a node, values as M literals.

#include "transfer/core/linereader.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QIODevice;

enum class TGlobalLayout { CacheStream, MsmStream, CacheVariable, MsmVariable, Zwr };

// "~Format=5.S~", "~Format=6.S~", "~Format=5.V~", "~Format=6.V~" ("ZWR" for ZWR).
QByteArray GlobalLayoutMarker(TGlobalLayout layout);
// "Cache Stream", "MSM Stream", "Cache Variable Length", "MSM Variable Length",
// "ZWR (GT.M)".
QString GlobalLayoutName(TGlobalLayout layout);
// Accepts a layout's name (also the export dialog's "Cache Variabe Length"),
// its marker, or the short forms 5S, 6S, 5V, 6V, ZWR (any case, dot optional).
bool ParseGlobalLayout(const QString &text, TGlobalLayout &layout);
bool IsStreamLayout(TGlobalLayout layout);
bool IsMsmLayout(TGlobalLayout layout);

// The part of a header item to show: the text before "~Format=" when it holds one.
QByteArray TextBeforeMarker(const QByteArray &item);

// The loader line of an autoload header.
QByteArray AutoloadLoaderLine();

// True for a global reference whose subscripts are literals only: ^NAME or
// ^NAME(sub,...), a sub being numbers, "strings" and $C(n,...) joined by "_"
// (the forms $QUERY writes). Such a reference can be used in indirection
// without running anything on the server.
bool IsLiteralGlobalReference(const QByteArray &ref);

class TGlobalFileWriter {
public:
    TGlobalFileWriter(QIODevice &device, TGlobalLayout layout);
    // Items 1 and 2 of the layout.
    void WriteHeader(const QByteArray &header, const QByteArray &info);
    // ZWR: the label line (M or UTF-8 mode) and the date line ("... ZWR").
    void WriteZwrHeader(bool utf8, const QByteArray &dateLine);
    // ZWR: one node line, the value already in its ZWR form.
    void WriteZwrNode(const QByteArray &ref, const QByteArray &zwrValue);
    // Two text lines: the loader line (with the stream marker for the stream
    // layouts) and the info line.
    void WriteAutoloadHeader(const QByteArray &info);
    // Throws ETransferError naming the node, writing nothing, when the layout
    // cannot carry the reference or the value. ZWR writes the value in its M
    // mode form.
    void WriteNode(const QByteArray &ref, const QByteArray &value);
    void EndGlobal();
    void EndFile();
    // Why the layout cannot carry an item; empty when it can.
    static QString CheckItem(TGlobalLayout layout, const QByteArray &item);

private:
    void AppendItem(const QByteArray &item);
    void PutItem(const QByteArray &item);
    void Put(const QByteArray &bytes);
    QIODevice &m_device;
    TGlobalLayout m_layout;
    // The bytes of one node or item, written at once; kept for its capacity.
    QByteArray m_record;
};

// Reads the four item layouts item by item; of a ZWR
// file only the two header lines (ReadHeader): its nodes are read with
// TZwrFileReader.
class TGlobalFileReader {
public:
    enum TItem { giNode, giGlobalEnd, giEnd };
    TGlobalFileReader(QIODevice &device, TGlobalLayout layout);
    ~TGlobalFileReader();
    // Items 1 and 2.
    void ReadHeader(QByteArray &item1, QByteArray &item2);
    // The next node (giNode with ref and value), a dropped "*" pair
    // (giGlobalEnd) or the end of the nodes (giEnd: an empty reference or one
    // not starting with "^"). A stream value longer than 32,767 bytes, which
    // the layout cannot carry, throws ETransferError naming the node.
    TItem Next(QByteArray &ref, QByteArray &value);

private:
    QByteArray ReadItem();
    TGlobalLayout m_layout;
    std::unique_ptr<TLineReader> m_lines;
    std::unique_ptr<TRecordReader> m_records;
};
