#pragma once
// Routine transfer files: two header lines, then entries of a routine header
// line, the routine's lines and one empty line; an empty header line (or the
// end of the file) ends the file. Three flavours, told apart by the marker in
// line 1. Lines are bytes in the server's encoding; nothing is converted here.

#include "transfer/core/linereader.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

enum class TRoutineFormat { Ansi, Msm, Cache };

// "~Format=ANSI.S~", "~Format=MSM.S~", "~Format=Cache.S~".
QByteArray RoutineFormatMarker(TRoutineFormat format);
// "ANSI", "MSM", "Cache".
QString RoutineFormatName(TRoutineFormat format);
// Accepts the names above in any case; false for anything else.
bool ParseRoutineFormat(const QString &text, TRoutineFormat &format);
// The flavour whose marker line 1 holds (anywhere, any case; tested ANSI, MSM,
// Cache in that order); ANSI when there is none.
TRoutineFormat DetectRoutineFormat(const QByteArray &line1);

// Routine type as a transfer file names it: empty is INT; a type starting with
// "." loses the dot (its 2nd to 4th characters are kept); INT, INC and MAC in
// any case become that name; anything else is INT.
QByteArray NormalizeTransferType(const QByteArray &type);

struct TRoutineHeader {
    QByteArray Name;
    QByteArray Type;
};
// Splits a routine header line at "." when it holds one, otherwise at "^":
// piece 1 is the name, piece 2 the type (normalised).
TRoutineHeader SplitRoutineHeader(const QByteArray &line);

struct TRoutineEntry {
    QByteArray HeaderLine;
    QByteArray Name;
    QByteArray Type;
    QList<QByteArray> Lines;
};

class TRoutineFileReader {
public:
    // Reads the two header lines at once.
    explicit TRoutineFileReader(QIODevice &device);
    const QByteArray &Line1() const { return m_line1; }
    const QByteArray &Line2() const { return m_line2; }
    TRoutineFormat Format() const { return m_format; }
    // Reads the next entry; false when the file ends. In the Caché flavour a
    // line "." followed by an empty line ends the entry; a "." followed by
    // any other line is kept as a routine line, as is that line.
    bool NextEntry(TRoutineEntry &entry);

private:
    QByteArray ReadLine();
    TLineReader m_lines;
    QByteArray m_line1, m_line2;
    TRoutineFormat m_format;
    bool m_ended = false;
};

// Line 1 of an export. ANSI and MSM: the time stamp "h:nn d-mmm-yyyy" (month as
// the locale's short name) followed by the marker; Caché: "Cache for Windows
// NT^^" + header + "^~Format=Cache.S~".
QByteArray RoutineExportLine1(TRoutineFormat format, const QDateTime &now, const QByteArray &header);
// The Caché header when none was typed.
QByteArray CacheDefaultHeader(int routineCount, const QByteArray &nameSpace);

// Writes a routine transfer file with CR LF line ends.
class TRoutineFileWriter {
public:
    TRoutineFileWriter(QIODevice &device, TRoutineFormat format);
    void WriteHeader(const QByteArray &line1, const QByteArray &line2);
    // First line (the name, or name^type^^stamp^ in the Caché flavour), the
    // lines (an empty one as one blank) and the closing empty line. Throws
    // ETransferError, writing nothing, for a line the reader could not give
    // back: one holding LF or longer than 32,767 bytes, or, in the Caché flavour,
    // a last line ".".
    void WriteEntry(const QByteArray &name, const QByteArray &type, const QByteArray &stamp,
                    const QList<QByteArray> &lines);
    // The three empty lines after the last entry.
    void Finish();

private:
    void Put(const QByteArray &bytes);
    QIODevice &m_device;
    TRoutineFormat m_format;
};
