#include "transfer/core/routinefile.h"

#include <QIODevice>
#include <QLocale>

QByteArray RoutineFormatMarker(TRoutineFormat format)
{
    switch (format) {
    case TRoutineFormat::Ansi: return "~Format=ANSI.S~";
    case TRoutineFormat::Msm: return "~Format=MSM.S~";
    case TRoutineFormat::Cache: return "~Format=Cache.S~";
    }
    return {};
}

QString RoutineFormatName(TRoutineFormat format)
{
    switch (format) {
    case TRoutineFormat::Ansi: return QStringLiteral("ANSI");
    case TRoutineFormat::Msm: return QStringLiteral("MSM");
    case TRoutineFormat::Cache: return QStringLiteral("Cache");
    }
    return {};
}

bool ParseRoutineFormat(const QString &text, TRoutineFormat &format)
{
    for (TRoutineFormat f : {TRoutineFormat::Ansi, TRoutineFormat::Msm, TRoutineFormat::Cache}) {
        if (text.compare(RoutineFormatName(f), Qt::CaseInsensitive) == 0) {
            format = f;
            return true;
        }
    }
    return false;
}

TRoutineFormat DetectRoutineFormat(const QByteArray &line1)
{
    const QByteArray upper = line1.toUpper();
    for (TRoutineFormat f : {TRoutineFormat::Ansi, TRoutineFormat::Msm, TRoutineFormat::Cache}) {
        if (upper.contains(RoutineFormatMarker(f).toUpper()))
            return f;
    }
    return TRoutineFormat::Ansi;
}

QByteArray NormalizeTransferType(const QByteArray &type)
{
    QByteArray t = type;
    // ".MACRO" keeps "MAC" and becomes MAC; ".int" keeps "int" and becomes INT.
    if (t.startsWith('.'))
        t = t.mid(1, 3);
    for (const char *known : {"INT", "INC", "MAC"}) {
        if (t.compare(known, Qt::CaseInsensitive) == 0)
            return known;
    }
    return "INT";
}

TRoutineHeader SplitRoutineHeader(const QByteArray &line)
{
    // The delimiter is chosen once for the whole line: "ABC.INC" splits at the dot and
    // "ABC^INC^^stamp^" at each caret, both giving name ABC and type INC. A one-piece line gets an
    // empty type, hence INT.
    const char delimiter = line.contains('.') ? '.' : '^';
    const QList<QByteArray> pieces = line.split(delimiter);
    TRoutineHeader header;
    header.Name = pieces.value(0);
    header.Type = NormalizeTransferType(pieces.value(1));
    return header;
}

TRoutineFileReader::TRoutineFileReader(QIODevice &device) : m_lines(device)
{
    m_line1 = m_lines.ReadLine();
    m_line2 = m_lines.ReadLine();
    m_format = DetectRoutineFormat(m_line1);
}

QByteArray TRoutineFileReader::ReadLine()
{
    return m_lines.ReadLine();
}

bool TRoutineFileReader::NextEntry(TRoutineEntry &entry)
{
    // Reset first, so a false return leaves an empty entry, and m_ended makes later calls return
    // false without reading.
    entry = TRoutineEntry();
    if (m_ended)
        return false;
    entry.HeaderLine = ReadLine();
    if (entry.HeaderLine.isEmpty()) {
        m_ended = true;
        return false;
    }
    const TRoutineHeader header = SplitRoutineHeader(entry.HeaderLine);
    entry.Name = header.Name;
    entry.Type = header.Type;
    QByteArray line = ReadLine();
    while (!line.isEmpty()) {
        // For the lines ".", "X", "", both "." and "X" are kept and the empty line ends the entry.
        // For ".", "" the "." is dropped. A kept next line goes back through the loop, so a second
        // "." is tested the same way.
        if (m_format == TRoutineFormat::Cache && line == ".") {
            const QByteArray next = ReadLine();
            if (next.isEmpty())
                break;
            entry.Lines.append(line);
            line = next;
            continue;
        }
        entry.Lines.append(line);
        line = ReadLine();
    }
    return true;
}

QByteArray RoutineExportLine1(TRoutineFormat format, const QDateTime &now, const QByteArray &header)
{
    if (format == TRoutineFormat::Cache)
        return "Cache for Windows NT^^" + header + "^" + RoutineFormatMarker(format);
    const QDate date = now.date();
    const QTime time = now.time();
    // Minute and year are zero-padded but hour and day are not: 9:05 on day 3 starts "9:05 3-".
    // The month name comes from the system locale, so the text depends on the machine.
    const QString stamp = QStringLiteral("%1:%2 %3-%4-%5")
                              .arg(time.hour())
                              .arg(time.minute(), 2, 10, QLatin1Char('0'))
                              .arg(date.day())
                              .arg(QLocale::system().monthName(date.month(), QLocale::ShortFormat))
                              .arg(date.year(), 4, 10, QLatin1Char('0'));
    return stamp.toUtf8() + RoutineFormatMarker(format);
}

QByteArray CacheDefaultHeader(int routineCount, const QByteArray &nameSpace)
{
    return "Export " + QByteArray::number(routineCount) + " routines from database " + nameSpace;
}

TRoutineFileWriter::TRoutineFileWriter(QIODevice &device, TRoutineFormat format)
    : m_device(device), m_format(format)
{
}

void TRoutineFileWriter::Put(const QByteArray &bytes)
{
    if (m_device.write(bytes) != bytes.size())
        throw ETransferError("Cannot write the file: " + m_device.errorString().toStdString());
}

void TRoutineFileWriter::WriteHeader(const QByteArray &line1, const QByteArray &line2)
{
    for (const QByteArray &line : {line1, line2}) {
        if (line.contains('\n'))
            throw ETransferError("A header line cannot hold a line feed.");
    }
    Put(line1 + "\r\n" + line2 + "\r\n");
}

void TRoutineFileWriter::WriteEntry(const QByteArray &name, const QByteArray &type, const QByteArray &stamp,
                                    const QList<QByteArray> &lines)
{
    const std::string who = "Routine " + name.toStdString() + ", line ";
    // The entry is built whole here and written by one Put at the end, so a refused line throws
    // before any byte of the entry reaches the device.
    QByteArray out;
    // Only the Caché flavour writes the type; in the others the header is the bare name, which
    // SplitRoutineHeader reads back with type INT.
    if (m_format == TRoutineFormat::Cache)
        out = name + "^" + type + "^^" + stamp + "^\r\n";
    else
        out = name + "\r\n";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const std::string where = who + std::to_string(i + 1);
        if (line.contains('\n'))
            throw ETransferError(where + " holds a line feed, which a routine file cannot carry.");
        if (line.size() > TLineReader::MaxItem)
            throw ETransferError(where + " is " + std::to_string(line.size()) +
                                 " bytes long; a routine file carries at most 32,767 bytes a line.");
        // A "." just before the entry's closing empty line reads back as the
        // end of the entry in the Caché flavour: the line would be lost.
        if (m_format == TRoutineFormat::Cache && line == "." && i + 1 == lines.size())
            throw ETransferError(where + " is a closing \".\", which a Cache routine file cannot carry.");
        // An empty routine line would end the entry on reading, so it is written as one blank and
        // reads back as " ".
        out += line.isEmpty() ? QByteArray(" ") : line;
        out += "\r\n";
    }
    out += "\r\n";
    Put(out);
}

void TRoutineFileWriter::Finish()
{
    // The first of these empty lines comes where the reader expects the next header line, and an
    // empty one there ends the file.
    Put("\r\n\r\n\r\n");
}
