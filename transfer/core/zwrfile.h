#pragma once
// ZWR global files: GT.M's own text form of global nodes, as `mupip extract
// -format=zwr` writes it and `mupip load` and ZWRITE read it. Lines end with
// LF. A file from mupip starts with two header lines: a label line ("GT.M
// MUPIP EXTRACT", with " UTF-8" from a server in UTF-8 mode) and a date and
// time line ending in "ZWR". ZWRITE output saved to a file has no header.
// Every other line is one node: a reference, "=", the value as an M
// expression of literals only ("strings", $C(n,...), $ZCH(n,...), numbers,
// joined by "_"); mupip quotes every value, ZWRITE writes canonical numbers
// bare.

#include "transfer/core/linereader.h"

#include <QByteArray>
#include <QList>
#include <memory>

class QIODevice;

namespace Zwr {

// The longest line the reader accepts: a 1 MiB value written with every
// byte as $C(n) takes about 4 MiB.
constexpr qsizetype MaxLine = 6 * 1024 * 1024;

// The label line of a server in M or UTF-8 mode.
QByteArray LabelLine(bool utf8);
// True for a label line as mupip writes it (also the one of its GO format:
// the date line tells the two apart).
bool IsLabelLine(const QByteArray &line);
// True for the date line of a ZWR extract ("15-DEC-2026  07:34:23 ZWR").
bool IsDateLine(const QByteArray &line);

// A value as mupip writes it in M mode: bytes 0-31, 127-159 and 255 as
// $C(n,...) (at most 256 codes in one $C), runs of the other bytes between
// quotes with inner quotes doubled, the pieces joined by "_"; "" when empty.
QByteArray QuoteValueM(const QByteArray &value);
// The same for a server in UTF-8 mode, from the value's bytes: control code
// points (0-31, 127-159) as $C(n), bytes that are not UTF-8 as $ZCH(n), all
// else between quotes. GT.M's own $ZWRITE also writes other code points it
// does not print (U+2028, U+FEFF...) as $C: the export asks the server for
// $ZWRITE where the value is short enough for it.
QByteArray QuoteValueUtf8(const QByteArray &value);
// A value in ZWRITE form as mupip writes it: a bare canonical number
// (12.5, -3, .5) between quotes, anything else unchanged.
QByteArray AlwaysQuoted(const QByteArray &zwrite);

// The end of the literal expression (atoms joined by "_") that starts at
// `from` in `text`; -1 when none starts there.
qsizetype LiteralEnd(const QByteArray &text, qsizetype from);
// A literal value text (atoms joined by "_"): true when it holds nothing
// but "strings", numbers and $C/$CHAR/$ZCH/$ZCHAR of plain numbers.
bool IsLiteralValue(const QByteArray &text);
// The value's bytes. $C(n) is one byte below 128; above, the byte n on an M
// server and the UTF-8 form of code point n on a UTF-8 server (an M server
// gives nothing for n > 255); $ZCH(n) is always the byte n. False when the
// text is not a literal value.
bool DecodeValue(const QByteArray &text, bool utf8, QByteArray &bytes);

// An M number literal in canonical form: "01" -> "1", "-0.50" -> "-.5", "-0" -> "0".
QByteArray CanonicalNumber(const QByteArray &text);

// The global name ("^NAME") and the subscripts of a reference with literal
// subscripts, each subscript as the bytes M makes of it (numbers canonical).
// A string subscript that is a canonical number names the same node as that
// number, so the bytes name the node exactly. False when the reference is
// not literal.
bool SplitReference(const QByteArray &ref, bool utf8, QByteArray &global, QList<QByteArray> &subscripts);

// Splits a node line "REF=VALUE" at the "=" after the reference; true when
// the reference is a global reference with literal subscripts and the value
// a literal value. Otherwise `why` says what is wrong.
bool SplitNodeLine(const QByteArray &line, QByteArray &ref, QByteArray &value, QByteArray &why);

} // namespace Zwr

// Reads a ZWR file: the header when there is one, then node lines. A line
// that is not a node (code in it, a cut line) throws ETransferError with its
// line number; empty lines are passed over.
class TZwrFileReader {
public:
    explicit TZwrFileReader(QIODevice &device);
    ~TZwrFileReader();
    // The label and date lines; both empty when the file has no header.
    QByteArray Label() const { return m_label; }
    QByteArray Date() const { return m_date; }
    // The next node: its reference and its value as written in the file
    // (a literal M expression); false at the end of the file.
    bool Next(QByteArray &ref, QByteArray &value);
    // Number of the line last read (1 for the first line of the file).
    qint64 LineNumber() const { return m_line; }

private:
    QByteArray ReadLine();
    std::unique_ptr<TLineReader> m_lines;
    QByteArray m_label, m_date;
    QByteArray m_pending;  // a node line read while looking for a header
    bool m_hasPending = false;
    qint64 m_line = 0;
};

// True when the file's first lines are those of a ZWR file: a label line
// followed by a date line ending in "ZWR", or, without a header, a first
// line that is a node line. `label` gets the label line (empty without one).
bool LooksLikeZwrFile(QIODevice &device, QByteArray *label = nullptr);
