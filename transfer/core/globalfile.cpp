/*
 * Turns global nodes into the bytes of a transfer file and back. The free functions map each
 * TGlobalLayout to its marker, name and family. TGlobalFileWriter builds each item or node in
 * m_record and sends it with one device write, throwing ETransferError before anything is written
 * when CheckItem refuses a piece. A writer takes a header first, then one WriteNode call for each
 * node, EndGlobal after each global and EndFile once. TGlobalFileReader picks a line or record
 * reader by layout and is read with ReadHeader, then Next until giEnd.
 */
#include "transfer/core/globalfile.h"

#include "transfer/core/zwrfile.h"

#include <QIODevice>

QByteArray GlobalLayoutMarker(TGlobalLayout layout)
{
    switch (layout) {
    case TGlobalLayout::CacheStream: return "~Format=5.S~";
    case TGlobalLayout::MsmStream: return "~Format=6.S~";
    case TGlobalLayout::CacheVariable: return "~Format=5.V~";
    case TGlobalLayout::MsmVariable: return "~Format=6.V~";
    case TGlobalLayout::Zwr: return "ZWR";
    }
    return {};
}

QString GlobalLayoutName(TGlobalLayout layout)
{
    switch (layout) {
    case TGlobalLayout::CacheStream: return QStringLiteral("Cache Stream");
    case TGlobalLayout::MsmStream: return QStringLiteral("MSM Stream");
    case TGlobalLayout::CacheVariable: return QStringLiteral("Cache Variable Length");
    case TGlobalLayout::MsmVariable: return QStringLiteral("MSM Variable Length");
    case TGlobalLayout::Zwr: return QStringLiteral("ZWR (GT.M)");
    }
    return {};
}

bool ParseGlobalLayout(const QString &text, TGlobalLayout &layout)
{
    // Only the surrounding white space is dropped, and the dot is removed just for the short
    // forms. So "5.v" becomes "5v" and gives CacheVariable, while names and markers must match
    // with their dots. On false, layout is left as it was.
    const QString t = text.trimmed();
    const TGlobalLayout all[] = {TGlobalLayout::CacheStream, TGlobalLayout::MsmStream,
                                 TGlobalLayout::CacheVariable, TGlobalLayout::MsmVariable};
    const char *shortForms[] = {"5S", "6S", "5V", "6V"};
    for (int i = 0; i < 4; ++i) {
        QString compact = t;
        compact.remove(QLatin1Char('.'));
        if (t.compare(GlobalLayoutName(all[i]), Qt::CaseInsensitive) == 0 ||
            t.compare(QString::fromLatin1(GlobalLayoutMarker(all[i])), Qt::CaseInsensitive) == 0 ||
            compact.compare(QLatin1String(shortForms[i]), Qt::CaseInsensitive) == 0) {
            layout = all[i];
            return true;
        }
    }
    if (t.compare(GlobalLayoutName(TGlobalLayout::Zwr), Qt::CaseInsensitive) == 0 ||
        t.compare(QStringLiteral("ZWR"), Qt::CaseInsensitive) == 0) {
        layout = TGlobalLayout::Zwr;
        return true;
    }
    if (t.compare(QStringLiteral("Cache Variabe Length"), Qt::CaseInsensitive) == 0) {
        layout = TGlobalLayout::CacheVariable;
        return true;
    }
    return false;
}

bool IsStreamLayout(TGlobalLayout layout)
{
    return layout == TGlobalLayout::CacheStream || layout == TGlobalLayout::MsmStream;
}

bool IsMsmLayout(TGlobalLayout layout)
{
    return layout == TGlobalLayout::MsmStream || layout == TGlobalLayout::MsmVariable;
}

QByteArray TextBeforeMarker(const QByteArray &item)
{
    // For example "HDR ; ~Format=5.S~" gives "HDR ; " with the separator kept; an item without the
    // marker comes back whole.
    const qsizetype at = item.indexOf("~Format=");
    return at < 0 ? item : item.left(at);
}

QByteArray AutoloadLoaderLine()
{
    return "n l r l f  r l q:$e(l)'=\"^\"  r @l ";
}

namespace {

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The name and the separators of a reference; each subscript is a literal
// expression (transfer/core/zwrfile.h).
class TRefParser {
public:
    explicit TRefParser(const QByteArray &text) : s(text) {}
    bool Parse()
    {
        if (!Eat('^'))
            return false;
        // start is just after the caret, so the length test counts the whole name: "^A" counts 1,
        // and at most 31 characters pass.
        const qsizetype start = i;
        if (!(Peek() == '%' || IsAlpha(Peek())))
            return false;
        ++i;
        while (IsAlpha(Peek()) || IsDigit(Peek()))
            ++i;
        if (i - start > 31)
            return false;
        // A bare name such as ^X is complete; otherwise a parenthesised list must follow and close
        // the text.
        if (AtEnd())
            return true;
        if (!Eat('('))
            return false;
        do {
            // Zwr::LiteralEnd gives the position after the literal at i, or a negative value when
            // there is none; a comma continues the list.
            i = Zwr::LiteralEnd(s, i);
            if (i < 0)
                return false;
        } while (Eat(','));
        return Eat(')') && AtEnd();
    }

private:
    char Peek() const { return i < s.size() ? s[i] : '\0'; }
    bool AtEnd() const { return i == s.size(); }
    bool Eat(char c)
    {
        if (Peek() != c)
            return false;
        ++i;
        return true;
    }

    const QByteArray &s;
    qsizetype i = 0;
};

} // namespace

bool IsLiteralGlobalReference(const QByteArray &ref)
{
    return TRefParser(ref).Parse();
}

TGlobalFileWriter::TGlobalFileWriter(QIODevice &device, TGlobalLayout layout)
    : m_device(device), m_layout(layout)
{
}

QString TGlobalFileWriter::CheckItem(TGlobalLayout layout, const QByteArray &item)
{
    // ZWR items face neither limit here.
    if (layout == TGlobalLayout::Zwr)
        return {};
    if (item.size() > TLineReader::MaxItem)
        return QStringLiteral("it is %1 bytes long and the %2 layout carries at most 32,767 bytes")
            .arg(item.size())
            .arg(GlobalLayoutName(layout));
    // A stream reader ends an item at LF, so an item holding one would be read back as two.
    if (IsStreamLayout(layout) && item.contains('\n'))
        return QStringLiteral("it holds a line feed, which the %1 layout cannot carry").arg(GlobalLayoutName(layout));
    return {};
}

void TGlobalFileWriter::Put(const QByteArray &bytes)
{
    if (m_device.write(bytes) != bytes.size())
        throw ETransferError("Cannot write the file: " + m_device.errorString().toStdString());
}

void TGlobalFileWriter::AppendItem(const QByteArray &item)
{
    // Stream items end with CR LF; the line reader drops the CR again.
    if (IsStreamLayout(m_layout)) {
        m_record += item;
        m_record += "\r\n";
    } else {
        // Low byte first: a 300-byte item gets the bytes 0x2C, 0x01. Items from outside are
        // checked by CheckItem before they reach this point.
        m_record += char(item.size() & 0xff);
        m_record += char((item.size() >> 8) & 0xff);
        m_record += item;
    }
}

void TGlobalFileWriter::PutItem(const QByteArray &item)
{
    m_record.resize(0);
    AppendItem(item);
    Put(m_record);
}

void TGlobalFileWriter::WriteHeader(const QByteArray &header, const QByteArray &info)
{
    QByteArray item1, item2;
    // MSM puts the marker after the info in item 1 and the header in item 2; Caché puts the
    // header, " ; " and the marker first and the info second.
    if (IsMsmLayout(m_layout)) {
        item1 = info + GlobalLayoutMarker(m_layout);
        item2 = header;
    } else {
        item1 = header + " ; " + GlobalLayoutMarker(m_layout);
        item2 = info;
    }
    // Both items are checked before either is written, so a refused header leaves the device
    // untouched.
    for (const QByteArray &item : {item1, item2}) {
        const QString why = CheckItem(m_layout, item);
        if (!why.isEmpty())
            throw ETransferError("Cannot write the file header: " + why.toStdString() + ".");
    }
    PutItem(item1);
    PutItem(item2);
}

void TGlobalFileWriter::WriteZwrHeader(bool utf8, const QByteArray &dateLine)
{
    Put(Zwr::LabelLine(utf8) + "\n" + dateLine + "\n");
}

void TGlobalFileWriter::WriteZwrNode(const QByteArray &ref, const QByteArray &zwrValue)
{
    m_record.resize(0);
    m_record += ref;
    m_record += '=';
    m_record += zwrValue;
    m_record += '\n';
    Put(m_record);
}

void TGlobalFileWriter::WriteAutoloadHeader(const QByteArray &info)
{
    // The info goes out as one raw line, so an LF in it would split it; its length is not checked.
    if (info.contains('\n'))
        throw ETransferError("Cannot write the file header: the info line holds a line feed.");
    QByteArray loader = AutoloadLoaderLine();
    if (IsStreamLayout(m_layout))
        loader += " ; " + GlobalLayoutMarker(m_layout);
    Put(loader + "\r\n" + info + "\r\n");
}

void TGlobalFileWriter::WriteNode(const QByteArray &ref, const QByteArray &value)
{
    if (m_layout == TGlobalLayout::Zwr) {
        if (ref.isEmpty())
            throw ETransferError("Cannot export an empty reference.");
        WriteZwrNode(ref, Zwr::QuoteValueM(value));
        return;
    }
    QString why = CheckItem(m_layout, ref);
    // An empty reference is refused because Next takes an empty item as the end of the nodes, so
    // everything after it would be lost on reading.
    if (why.isEmpty() && ref.isEmpty())
        why = QStringLiteral("the reference is empty");
    if (!why.isEmpty())
        throw ETransferError("Cannot export the reference " + ref.left(200).toStdString() + ": " + why.toStdString() + ".");
    why = CheckItem(m_layout, value);
    if (!why.isEmpty())
        throw ETransferError("Cannot export the value of " + ref.toStdString() + ": " + why.toStdString() + ".");
    // Reference and value share one record and one Put, so a refused node writes no bytes.
    m_record.resize(0);
    AppendItem(ref);
    AppendItem(value);
    Put(m_record);
}

void TGlobalFileWriter::EndGlobal()
{
    if (m_layout == TGlobalLayout::Zwr)
        return;
    if (IsMsmLayout(m_layout)) {
        PutItem("*");
        PutItem("*");
    }
}

void TGlobalFileWriter::EndFile()
{
    if (m_layout == TGlobalLayout::Zwr)
        return;
    // Caché files close with two empty items, each of which Next reads as the end of the nodes.
    if (IsMsmLayout(m_layout)) {
        PutItem("**");
        PutItem("**");
    } else {
        PutItem({});
        PutItem({});
    }
}

TGlobalFileReader::TGlobalFileReader(QIODevice &device, TGlobalLayout layout) : m_layout(layout)
{
    // ZWR lines may be as long as Zwr::MaxLine, the stream layouts cut lines at MaxItem, and the
    // variable layouts read length-prefixed records.
    if (layout == TGlobalLayout::Zwr)
        m_lines = std::make_unique<TLineReader>(device, Zwr::MaxLine);
    else if (IsStreamLayout(layout))
        m_lines = std::make_unique<TLineReader>(device);
    else
        m_records = std::make_unique<TRecordReader>(device);
}

TGlobalFileReader::~TGlobalFileReader() = default;

QByteArray TGlobalFileReader::ReadItem()
{
    return m_lines ? m_lines->ReadLine() : m_records->ReadRecord();
}

void TGlobalFileReader::ReadHeader(QByteArray &item1, QByteArray &item2)
{
    item1 = ReadItem();
    item2 = ReadItem();
}

TGlobalFileReader::TItem TGlobalFileReader::Next(QByteArray &ref, QByteArray &value)
{
    ref = ReadItem();
    value.clear();
    if (ref.isEmpty())
        return giEnd;
    // The second "*" of the pair is read and dropped, so the next call starts at the following
    // global's first node.
    if (ref == "*") {
        ReadItem();
        return giGlobalEnd;
    }
    // Any item without a leading caret ends the nodes, as the "**" that closes an MSM file does.
    if (!ref.startsWith('^'))
        return giEnd;
    // LastLineCut is checked right after each read because the next ReadLine resets it; the record
    // layouts never set it.
    if (m_lines && m_lines->LastLineCut())
        throw ETransferError("The reference " + ref.left(200).toStdString() + "... is longer than 32,767 bytes.");
    value = ReadItem();
    if (m_lines && m_lines->LastLineCut())
        throw ETransferError("The value of " + ref.toStdString() +
                             " is longer than 32,767 bytes, which a stream layout cannot carry.");
    return giNode;
}
