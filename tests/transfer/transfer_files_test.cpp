// The transfer file formats on their own: line and record readers, routine
// files in three flavours, global files in four layouts.

#include "transfer/core/globalfile.h"
#include "transfer/core/linereader.h"
#include "transfer/core/routinefile.h"
#include "transfer/core/zwrfile.h"

#include <QBuffer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A device that hands out its data at most `step` bytes a read, so that every
// split of the input across reads is exercised.
class TTrickleDevice : public QIODevice {
public:
    // The device is opened read-only at once, so readers can start right after construction.
    TTrickleDevice(QByteArray data, qint64 step) : m_data(std::move(data)), m_step(step) { open(ReadOnly); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        // Each read hands out at most m_step bytes and never more than remain, and returning 0 at
        // the end reports end of data. With step 7 and a 10-byte input, reads give 7 bytes, then
        // 3, then 0.
        const qint64 n = std::min({max, m_step, qint64(m_data.size()) - m_pos});
        memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    // Writes always fail; the device only feeds readers.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_step;
    // Offset in m_data of the next byte to hand out.
    qint64 m_pos = 0;
};

// Reads until AtEnd and then extraReads more times, so the test checks that reading past the end
// gives empty lines rather than failing.
QList<QByteArray> ReadAllLines(const QByteArray &data, qint64 step, int extraReads = 2)
{
    TTrickleDevice dev(data, step);
    TLineReader reader(dev);
    QList<QByteArray> lines;
    while (!reader.AtEnd())
        lines.append(reader.ReadLine());
    for (int i = 0; i < extraReads; ++i)
        lines.append(reader.ReadLine());
    return lines;
}

// The longest line the line reader hands out in one piece; as the cases show, longer lines are cut
// at this length and the rest comes as the next line.
const QByteArray Long32767(32767, 'a');

struct TLineCase {
    const char *what;
    QByteArray input;
    QList<QByteArray> lines; // then two reads at the end, both empty
};

TEST(LineReader, SplitsLinesInEveryReadSize)
{
    const TLineCase cases[] = {
        {"LF and CR LF", "a\nb\r\nc\n", {"a", "b", "c"}},
        {"CR not before LF stays", "a\rb\n\r\n", {"a\rb", ""}},
        {"form feed and NUL belong to the line", QByteArray("x\fy\0z\n", 6), {QByteArray("x\fy\0z", 5)}},
        {"last line without LF", "a\nlast", {"a", "last"}},
        {"CR at the very end stays", "a\r", {"a\r"}},
        {"empty file", "", {}},
        {"empty lines", "\n\r\n\n", {"", "", ""}},
        {"32,767 bytes then CR LF", Long32767 + "\r\nb\n", {Long32767, "b"}},
        {"32,768 bytes are cut", Long32767 + "bc\n", {Long32767, "bc"}},
        {"a cut line ending in CR LF", Long32767 + "x\r\n", {Long32767, "x"}},
        {"32,768 bytes without LF", Long32767 + "z", {Long32767, "z"}},
        {"twice too long", Long32767 + Long32767 + "q\n", {Long32767, Long32767, "q"}},
    };
    for (const TLineCase &c : cases) {
        // Read sizes of 1 and 7 split lines and CR LF pairs across reads, while 32,768 and 1 MiB
        // deliver whole lines or the whole input at once.
        for (qint64 step : {1, 7, 32768, 1 << 20}) {
            // Only inputs up to 1,000 bytes are read one byte at a time.
            if (step == 1 && c.input.size() > 1000)
                continue;
            QList<QByteArray> expected = c.lines;
            // Two empty strings, one for each of the extra reads past the end.
            expected << "" << "";
            EXPECT_EQ(ReadAllLines(c.input, step), expected) << c.what << ", read size " << step;
        }
    }
}

TEST(LineReader, ReportsWhichLinesWereCut)
{
    QBuffer buf;
    buf.setData(Long32767 + "x\nshort\n");
    buf.open(QIODevice::ReadOnly);
    TLineReader reader(buf);
    reader.ReadLine();
    // LastLineCut reports whether the line just read was cut at 32,767 bytes; the "x" that follows
    // counts as a whole line of its own.
    EXPECT_TRUE(reader.LastLineCut());
    EXPECT_EQ(reader.ReadLine(), "x");
    EXPECT_FALSE(reader.LastLineCut());
}

QByteArray Record(const QByteArray &bytes)
{
    // A two-byte length, low byte first, then the bytes. For example, "abc" gives 03 00 'a' 'b'
    // 'c', and 40,000 bytes give the length bytes 40 9C.
    const char len[2] = {char(bytes.size() & 0xff), char(bytes.size() >> 8)};
    return QByteArray(len, 2) + bytes;
}

TEST(RecordReader, ReadsCountedRecordsAndRefusesCutOnes)
{
    const QByteArray big(40000, 'b');
    // The empty record and the one made of CR, LF and NUL show that records are taken by count,
    // not by line ends. The 40,000-byte record exceeds the line reader's limit.
    const QByteArray data = Record("abc") + Record("") + Record(QByteArray("\r\n\0", 3)) + Record(big);
    for (qint64 step : {1, 3, 1 << 20}) {
        TTrickleDevice dev(data, step);
        TRecordReader reader(dev);
        EXPECT_EQ(reader.ReadRecord(), "abc");
        EXPECT_EQ(reader.ReadRecord(), "");
        EXPECT_EQ(reader.ReadRecord(), QByteArray("\r\n\0", 3));
        EXPECT_EQ(reader.ReadRecord(), big);
        // After the last record AtEnd is true, and a further read gives an empty record instead of
        // throwing.
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_EQ(reader.ReadRecord(), "");
    }
    // A length cut after one byte, and a length of 5 with only three bytes behind it: both throw
    // rather than return a short record.
    for (const QByteArray &cut : {QByteArray("\x05", 1), QByteArray("\x05\x00" "abc", 5)}) {
        QBuffer buf;
        buf.setData(cut);
        buf.open(QIODevice::ReadOnly);
        TRecordReader reader(buf);
        EXPECT_THROW(reader.ReadRecord(), ETransferError);
    }
}

TEST(RoutineFile, FlavourMarkersInAnyCase)
{
    const struct {
        QByteArray line1;
        TRoutineFormat format;
    } cases[] = {
        {"12:00 1-Jan-2026~Format=ANSI.S~", TRoutineFormat::Ansi},
        {"x~format=msm.s~", TRoutineFormat::Msm},
        {"~FORMAT=MSM.S~ at the start", TRoutineFormat::Msm},
        {"Cache for Windows NT^^h^~Format=Cache.S~", TRoutineFormat::Cache},
        {"Cache for Windows NT^^h^~format=CACHE.s~", TRoutineFormat::Cache},
        {"GT.M 15-DEC-2026 02:00:00", TRoutineFormat::Ansi},
        {"", TRoutineFormat::Ansi},
        {"~Format=MSM.S~~Format=ANSI.S~", TRoutineFormat::Ansi},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DetectRoutineFormat(c.line1), c.format) << c.line1.constData();
}

TEST(RoutineFile, HeaderLinesSplitAtDotOrCaret)
{
    const struct {
        QByteArray line, name, type;
    } cases[] = {
        {"ABC", "ABC", "INT"},
        {"ABC.INT", "ABC", "INT"},
        {"ABC^INT^^61019,3600^", "ABC", "INT"},
        {"ABC.mac", "ABC", "MAC"},
        {"ABC^MAC", "ABC", "MAC"},
        {"%XY^inc^^1,2^", "%XY", "INC"},
        {"ABC^OBJ", "ABC", "INT"},
        {"ABC^^^", "ABC", "INT"},
        {"A.B^MAC", "A", "INT"}, // a dot decides the split: piece 2 is "B^MAC"
    };
    for (const auto &c : cases) {
        const TRoutineHeader h = SplitRoutineHeader(c.line);
        EXPECT_EQ(h.Name, c.name) << c.line.constData();
        EXPECT_EQ(h.Type, c.type) << c.line.constData();
    }
    const struct {
        QByteArray type, normal;
    } types[] = {{"", "INT"}, {".MACRO", "MAC"}, {".inc", "INC"}, {".I", "INT"}, {"mac", "MAC"}, {"OBJ", "INT"}};
    for (const auto &t : types)
        EXPECT_EQ(NormalizeTransferType(t.type), t.normal) << t.type.constData();
}

QList<TRoutineEntry> ReadEntries(const QByteArray &data, TRoutineFileReader **out = nullptr)
{
    // Buffer and reader are static, so the reader pointer passed out through `out` stays valid
    // after return. Each call replaces both, so a pointer is only good until the next call.
    static QBuffer buf;
    // QBuffer refuses setData while it is open, so the buffer from the previous call is closed
    // first.
    buf.close();
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    static std::unique_ptr<TRoutineFileReader> reader;
    reader = std::make_unique<TRoutineFileReader>(buf);
    if (out)
        *out = reader.get();
    QList<TRoutineEntry> entries;
    TRoutineEntry e;
    while (reader->NextEntry(e))
        entries.append(e);
    EXPECT_FALSE(reader->NextEntry(e)) << "the end is sticky";
    return entries;
}

TEST(RoutineFile, ReaderGivesHeadersAndEntries)
{
    const QByteArray file = "10:00 2-Mar-2026~format=msm.s~\r\n"
                            "backup\r\n"
                            "ABC\r\n"
                            "ABC ; first\r\n"
                            " \r\n"
                            " q\r\n"
                            "\r\n"
                            "ABC.MAC\r\n"
                            " macro\r\n"
                            "\r\n"
                            "%XY^INT^^61019,3600^\r\n"
                            "%XY w 1\r\n"
                            "\r\n"
                            "\r\n"
                            "NOTREAD\r\n"
                            " q\r\n";
    TRoutineFileReader *reader = nullptr;
    const QList<TRoutineEntry> entries = ReadEntries(file, &reader);
    EXPECT_EQ(reader->Line1(), "10:00 2-Mar-2026~format=msm.s~");
    EXPECT_EQ(reader->Line2(), "backup");
    EXPECT_EQ(reader->Format(), TRoutineFormat::Msm);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].Name, "ABC");
    // A line holding just a space is kept as it is.
    EXPECT_EQ(entries[0].Lines, (QList<QByteArray>{"ABC ; first", " ", " q"}));
    EXPECT_EQ(entries[1].Type, "MAC");
    EXPECT_EQ(entries[1].Lines, QList<QByteArray>{" macro"});
    EXPECT_EQ(entries[2].Name, "%XY");
    EXPECT_EQ(entries[2].HeaderLine, "%XY^INT^^61019,3600^");
}

TEST(RoutineFile, EdgeFiles)
{
    // Empty lines right after the two headers end the file before any entry.
    EXPECT_TRUE(ReadEntries("h1\r\nh2\r\n").isEmpty()) << "only the two header lines";
    EXPECT_TRUE(ReadEntries("h1\r\nh2\r\n\r\n\r\n\r\n").isEmpty());
    EXPECT_TRUE(ReadEntries("").isEmpty());
    // A file cut inside an entry gives the entry's lines so far.
    const auto cut = ReadEntries("h1\nh2\nABC\n l1\n l2");
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0].Lines, (QList<QByteArray>{" l1", " l2"}));
}

TEST(RoutineFile, CacheDotLines)
{
    const QByteArray head = "Cache for Windows NT^^x^~Format=Cache.S~\r\n%RO on 1 Jan 2026\r\n";
    // A '.' followed by the empty line closes A. In B, the '.' lines followed by other text stay,
    // and only the '.' directly before the empty line closes the entry.
    const auto entries = ReadEntries(head + "A^INT^^1,2^\r\n l1\r\n.\r\n\r\n"
                                            "B^INT^^1,2^\r\n.\r\n l2\r\n.\r\n.\r\n\r\n"
                                            "C^INT^^1,2^\r\n c\r\n\r\n\r\n");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].Lines, QList<QByteArray>{" l1"}) << "'.' then the empty line ends the entry";
    EXPECT_EQ(entries[1].Lines, (QList<QByteArray>{".", " l2", "."})) << "a '.' before other text stays";
    EXPECT_EQ(entries[2].Name, "C");
    // Outside the Caché flavour "." is an ordinary line.
    const auto ansi = ReadEntries("x~Format=ANSI.S~\r\n\r\nA\r\n.\r\n\r\n");
    ASSERT_EQ(ansi.size(), 1);
    EXPECT_EQ(ansi[0].Lines, QList<QByteArray>{"."});
}

TEST(RoutineFile, Line1OfEachFlavour)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(9, 5));
    // The month name comes from the system locale, so the expected text is built the same way
    // rather than spelt out.
    const QString month = QLocale::system().monthName(3, QLocale::ShortFormat);
    // The hour has no leading zero, as in 9:05, and the Ansi flavour ignores the third argument.
    EXPECT_EQ(RoutineExportLine1(TRoutineFormat::Ansi, when, "ignored"),
              ("9:05 4-" + month + "-2026~Format=ANSI.S~").toUtf8());
    EXPECT_EQ(RoutineExportLine1(TRoutineFormat::Msm, QDateTime(QDate(2026, 12, 31), QTime(23, 59)), ""),
              ("23:59 31-" + QLocale::system().monthName(12, QLocale::ShortFormat) + "-2026~Format=MSM.S~").toUtf8());
    // The Cache line takes its middle text from CacheDefaultHeader, which is built from the
    // routine count and the database name.
    EXPECT_EQ(RoutineExportLine1(TRoutineFormat::Cache, when, CacheDefaultHeader(3, "USER")),
              "Cache for Windows NT^^Export 3 routines from database USER^~Format=Cache.S~");
}

// Every entry is written as type INT with the same fixed stamp, and Finish closes the file.
QByteArray WriteRoutineFile(TRoutineFormat format, const QByteArray &line1, const QByteArray &line2,
                            const QList<std::pair<QByteArray, QList<QByteArray>>> &routines)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    TRoutineFileWriter writer(buf, format);
    writer.WriteHeader(line1, line2);
    for (const auto &[name, lines] : routines)
        writer.WriteEntry(name, "INT", "66000,3600", lines);
    writer.Finish();
    return buf.data();
}

TEST(RoutineFile, WriterLaysOutEachFlavour)
{
    const QList<std::pair<QByteArray, QList<QByteArray>>> routines = {
        {"ABC", {"ABC ; x", "", " q"}},
        {"%XY", {"%XY q"}},
    };
    // Each entry ends with an empty line, so the empty routine line is written as a single space;
    // a real empty line there would end the entry for the reader. Finish then adds three more
    // empty lines.
    EXPECT_EQ(WriteRoutineFile(TRoutineFormat::Ansi, "9:05 4-Mar-2026~Format=ANSI.S~", "backup", routines),
              "9:05 4-Mar-2026~Format=ANSI.S~\r\nbackup\r\n"
              "ABC\r\nABC ; x\r\n \r\n q\r\n\r\n"
              "%XY\r\n%XY q\r\n\r\n"
              "\r\n\r\n\r\n");
    // The Cache flavour writes type and stamp into each header line: ABC^INT^^, the stamp, then a
    // closing caret.
    EXPECT_EQ(WriteRoutineFile(TRoutineFormat::Cache, "Cache for Windows NT^^h^~Format=Cache.S~", "%RO on x", routines),
              "Cache for Windows NT^^h^~Format=Cache.S~\r\n%RO on x\r\n"
              "ABC^INT^^66000,3600^\r\nABC ; x\r\n \r\n q\r\n\r\n"
              "%XY^INT^^66000,3600^\r\n%XY q\r\n\r\n"
              "\r\n\r\n\r\n");
}

TEST(RoutineFile, WriterThenReaderGivesTheSameLines)
{
    // Lines a reader must give back byte for byte: non-ASCII and control bytes, a trailing CR, a
    // 32,767-byte line, and a lone '.' followed by code, which the Cache reader keeps.
    const QList<QByteArray> lines = {"A ; \xc3\xa9 bytes \x01", "", " s x=1\r", Long32767, ".", " q"};
    for (TRoutineFormat f : {TRoutineFormat::Ansi, TRoutineFormat::Msm, TRoutineFormat::Cache}) {
        const QByteArray file = WriteRoutineFile(f, RoutineExportLine1(f, QDateTime::currentDateTime(), "h"), "two",
                                                 {{"A", lines}, {"B", {" q"}}});
        TRoutineFileReader *reader = nullptr;
        const auto entries = ReadEntries(file, &reader);
        EXPECT_EQ(reader->Format(), f);
        ASSERT_EQ(entries.size(), 2);
        QList<QByteArray> expected = lines;
        // The empty line comes back as one space, the form in which the writer stores it.
        expected[1] = " ";
        EXPECT_EQ(entries[0].Lines, expected) << RoutineFormatName(f).toStdString();
        EXPECT_EQ(entries[1].Name, "B");
    }
}

TEST(RoutineFile, WriterRefusesLinesItCannotGiveBack)
{
    const struct {
        TRoutineFormat format;
        QList<QByteArray> lines;
        // Each flavour refuses a line its reader would give back differently: an over-long line, a
        // line feed, and in Cache a final '.' that would read as the closing one.
        const char *expect;
    } cases[] = {
        {TRoutineFormat::Ansi, {" ok", Long32767 + "x"}, "Routine BAD, line 2 is 32768 bytes long"},
        {TRoutineFormat::Msm, {"a\nb"}, "Routine BAD, line 1 holds a line feed"},
        {TRoutineFormat::Cache, {" a", "."}, "Routine BAD, line 2 is a closing \".\""},
    };
    for (const auto &c : cases) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        // No header is written first, so an empty buffer afterwards shows that the refused entry
        // wrote nothing at all.
        TRoutineFileWriter writer(buf, c.format);
        try {
            writer.WriteEntry("BAD", "INT", "", c.lines);
            ADD_FAILURE() << "accepted " << c.expect;
        } catch (const ETransferError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
        EXPECT_TRUE(buf.data().isEmpty()) << "nothing of a refused entry is written";
    }
}

// ---- global files ----

struct TNode {
    QByteArray ref, value;
};

// With end false, no EndGlobal or EndFile is written, which is what a cancelled export leaves.
QByteArray WriteGlobalFile(TGlobalLayout layout, const QList<QList<TNode>> &globals, bool end = true)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    TGlobalFileWriter writer(buf, layout);
    // Header text "hdr" and info text "OSKRE 1 2", which each layout places differently.
    writer.WriteHeader("hdr", "OSKRE 1 2");
    for (const auto &nodes : globals) {
        for (const TNode &n : nodes)
            writer.WriteNode(n.ref, n.value);
        if (end)
            writer.EndGlobal();
    }
    if (end)
        writer.EndFile();
    return buf.data();
}

// A stream item: the text followed by CR LF.
QByteArray Line(const QByteArray &s) { return s + "\r\n"; }

TEST(GlobalFile, EachLayoutsItemsAndEndItems)
{
    const QList<QList<TNode>> globals = {{{"^A", "top"}, {"^A(1)", "one"}, {"^A(1,2)", ""}}, {{"^B(\"x\")", "b"}}};
    const QByteArray nodes = Line("^A") + Line("top") + Line("^A(1)") + Line("one") + Line("^A(1,2)") + Line("");
    const QByteArray nodeB = Line("^B(\"x\")") + Line("b");
    // Cache stream: header with the 5.S marker, then the info line, then reference and value
    // lines. The file ends with a pair of empty lines and has no per-global ends.
    EXPECT_EQ(WriteGlobalFile(TGlobalLayout::CacheStream, globals),
              Line("hdr ; ~Format=5.S~") + Line("OSKRE 1 2") + nodes + nodeB + "\r\n\r\n");
    // MSM stream puts the info line first with the 6.S marker. Each global ends with two "*" lines
    // and the file ends with two "**" lines.
    EXPECT_EQ(WriteGlobalFile(TGlobalLayout::MsmStream, globals),
              Line("OSKRE 1 2~Format=6.S~") + Line("hdr") + nodes + Line("*") + Line("*") + nodeB + Line("*") +
                  Line("*") + Line("**") + Line("**"));
    const QByteArray recNodes = Record("^A") + Record("top") + Record("^A(1)") + Record("one") + Record("^A(1,2)") +
                                Record("") + Record("^B(\"x\")") + Record("b");
    // Cache variable ends with four zero bytes, which are two records of length zero.
    EXPECT_EQ(WriteGlobalFile(TGlobalLayout::CacheVariable, globals),
              Record("hdr ; ~Format=5.V~") + Record("OSKRE 1 2") + recNodes + QByteArray(4, '\0'));
    // MSM variable carries the MSM stream's items as records; only its start and end are checked.
    const QByteArray msmV = WriteGlobalFile(TGlobalLayout::MsmVariable, globals);
    EXPECT_TRUE(msmV.startsWith(Record("OSKRE 1 2~Format=6.V~") + Record("hdr") + Record("^A")));
    EXPECT_TRUE(msmV.endsWith(Record("b") + Record("*") + Record("*") + Record("**") + Record("**")));
}

// Collects node items and counts global ends. giEnd stops the loop, including when the file simply
// runs out.
QList<TNode> ReadGlobalFile(const QByteArray &data, TGlobalLayout layout, int *globalEnds = nullptr)
{
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    TGlobalFileReader reader(buf, layout);
    QByteArray h1, h2;
    reader.ReadHeader(h1, h2);
    QList<TNode> nodes;
    TNode n;
    int ends = 0;
    for (;;) {
        const auto item = reader.Next(n.ref, n.value);
        if (item == TGlobalFileReader::giEnd)
            break;
        if (item == TGlobalFileReader::giGlobalEnd)
            ++ends;
        else
            nodes.append(n);
    }
    if (globalEnds)
        *globalEnds = ends;
    return nodes;
}

// gtest needs == for EXPECT_EQ on TNode lists, and it uses PrintTo to show a node on failure.
bool operator==(const TNode &a, const TNode &b) { return a.ref == b.ref && a.value == b.value; }
void PrintTo(const TNode &n, std::ostream *os) { *os << n.ref.toStdString() << "=" << n.value.toStdString(); }

TEST(GlobalFile, RoundTripInEveryLayoutAlsoWhenCancelled)
{
    const QList<TNode> a = {{"^A", "top"}, {"^A(1)", ""}, {"^A(\"x\"_$C(1)_\"y\",2)", "v\r"}, {"^A(3)", Long32767}};
    // The values "*" and "**" equal the MSM end items, yet they must come back as values because
    // they stand where a value is read.
    const QList<TNode> b = {{"^B", "*"}, {"^B(1)", "**"}};
    for (TGlobalLayout layout : {TGlobalLayout::CacheStream, TGlobalLayout::MsmStream, TGlobalLayout::CacheVariable,
                                 TGlobalLayout::MsmVariable}) {
        const std::string name = GlobalLayoutName(layout).toStdString();
        int ends = 0;
        EXPECT_EQ(ReadGlobalFile(WriteGlobalFile(layout, {a, b}), layout, &ends), a + b) << name;
        // Only the MSM layouts write per-global ends, so two globals give 2 there and 0 in the
        // Cache layouts.
        EXPECT_EQ(ends, IsMsmLayout(layout) ? 2 : 0) << name;
        // An export cancelled midway has no end items: reading stops at the end of the file.
        EXPECT_EQ(ReadGlobalFile(WriteGlobalFile(layout, {a}, false), layout), a) << name;
    }
    // Bytes only the variable-length layouts carry.
    const QList<TNode> binary = {{"^C", QByteArray("x\r\ny\n\0", 6)}};
    EXPECT_EQ(ReadGlobalFile(WriteGlobalFile(TGlobalLayout::CacheVariable, {binary}), TGlobalLayout::CacheVariable),
              binary);
}

TEST(GlobalFile, WriterRefusesWhatALayoutCannotCarry)
{
    // A lone CR passes in a stream layout, where only a line feed is refused. A 32,767-byte value
    // passes and a 32,768-byte one does not.
    const struct {
        TGlobalLayout layout;
        TNode node;
        const char *expect; // nullptr: accepted
    } cases[] = {
        {TGlobalLayout::CacheStream, {"^A(1)", Long32767 + "x"}, "value of ^A(1): it is 32768 bytes long"},
        {TGlobalLayout::MsmVariable, {"^A(2)", Long32767 + "x"}, "value of ^A(2): it is 32768 bytes long"},
        {TGlobalLayout::MsmStream, {"^A(3)", "a\r\nb"}, "value of ^A(3): it holds a line feed"},
        {TGlobalLayout::CacheStream, {"^A(4)", "a\nb"}, "value of ^A(4): it holds a line feed"},
        {TGlobalLayout::CacheVariable, {"^A(5)", "a\r\nb"}, nullptr},
        {TGlobalLayout::CacheStream, {"^A(6)", "a\rb"}, nullptr},
        {TGlobalLayout::CacheVariable, {"^A(7)", Long32767}, nullptr},
    };
    for (const auto &c : cases) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TGlobalFileWriter writer(buf, c.layout);
        if (!c.expect) {
            EXPECT_NO_THROW(writer.WriteNode(c.node.ref, c.node.value)) << c.node.ref.constData();
            continue;
        }
        try {
            writer.WriteNode(c.node.ref, c.node.value);
            ADD_FAILURE() << "accepted " << c.expect;
        } catch (const ETransferError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
        EXPECT_TRUE(buf.data().isEmpty()) << "a refused node leaves nothing half written";
    }
}

TEST(GlobalFile, ReaderStopsAtForeignItemsAndRefusesCutValues)
{
    // A variable-length file read as a stream ends at the first item that is no reference.
    const QByteArray var = WriteGlobalFile(TGlobalLayout::CacheVariable, {{{"^A", "1"}}});
    EXPECT_TRUE(ReadGlobalFile(var, TGlobalLayout::CacheStream).isEmpty());
    EXPECT_TRUE(ReadGlobalFile(var, TGlobalLayout::MsmStream).isEmpty());
    // Items that do not start with "^" end the nodes.
    EXPECT_EQ(ReadGlobalFile("h\r\ni\r\n^A\r\n1\r\nA(1)\r\n2\r\n^B\r\n3\r\n", TGlobalLayout::CacheStream),
              (QList<TNode>{{"^A", "1"}}));
    // A stream value too long for the line reader is an error, never a cut value.
    QBuffer buf;
    buf.setData("h\r\ni\r\n^A(1)\r\n" + Long32767 + "tail\r\n^A(2)\r\n2\r\n");
    buf.open(QIODevice::ReadOnly);
    TGlobalFileReader reader(buf, TGlobalLayout::CacheStream);
    QByteArray h1, h2, ref, value;
    reader.ReadHeader(h1, h2);
    // The 32,771-byte value would be cut by the line reader at 32,767 bytes, so Next throws
    // instead of returning the first part.
    EXPECT_THROW(reader.Next(ref, value), ETransferError);
}

TEST(GlobalFile, LayoutNamesAndHeaderText)
{
    const struct {
        const char *text;
        TGlobalLayout layout;
    } cases[] = {
        {"Cache Stream", TGlobalLayout::CacheStream}, {"5S", TGlobalLayout::CacheStream},
        {"6.s", TGlobalLayout::MsmStream},           {"~Format=5.V~", TGlobalLayout::CacheVariable},
        {"Cache Variabe Length", TGlobalLayout::CacheVariable}, {"msm variable length", TGlobalLayout::MsmVariable},
        {"6V", TGlobalLayout::MsmVariable},
    };
    for (const auto &c : cases) {
        // A fresh l per case, so a parse that leaves l untouched cannot pass on an earlier case's
        // value.
        TGlobalLayout l{};
        EXPECT_TRUE(ParseGlobalLayout(QString::fromLatin1(c.text), l)) << c.text;
        EXPECT_EQ(l, c.layout) << c.text;
    }
    TGlobalLayout l{};
    EXPECT_FALSE(ParseGlobalLayout("7S", l));
    EXPECT_FALSE(ParseGlobalLayout("", l));
    // TextBeforeMarker keeps everything before the ~Format= marker, trailing separator included,
    // and returns text without a marker unchanged.
    EXPECT_EQ(TextBeforeMarker("backup ; ~Format=5.S~"), "backup ; ");
    EXPECT_EQ(TextBeforeMarker("OSKRE 1~Format=6.V~"), "OSKRE 1");
    EXPECT_EQ(TextBeforeMarker("no marker"), "no marker");
}

TEST(GlobalFile, AutoloadHeader)
{
    for (auto [layout, first] : {std::pair{TGlobalLayout::CacheStream, QByteArray(" ; ~Format=5.S~")},
                                 std::pair{TGlobalLayout::MsmStream, QByteArray(" ; ~Format=6.S~")},
                                 std::pair{TGlobalLayout::CacheVariable, QByteArray()}}) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TGlobalFileWriter(buf, layout).WriteAutoloadHeader("OSKRE info");
        // The autoload line reads a line into l. In a loop it then reads a reference, quits at the
        // first one not starting with ^, and reads the next line into that global by indirection.
        // Stream layouts append their marker to this line; CacheVariable gets none.
        EXPECT_EQ(buf.data(), "n l r l f  r l q:$e(l)'=\"^\"  r @l " + first + "\r\nOSKRE info\r\n");
    }
}

TEST(GlobalReference, OnlyLiteralSubscriptsPass)
{
    // Only ^, a name, and subscripts that are numbers, quoted strings or $C joins pass. Calls,
    // indirection, variables, extended references, trailing code, a malformed number and a
    // 32-character name are refused.
    const struct {
        const char *ref;
        bool ok;
    } cases[] = {
        {"^A", true},
        {"^%ZZ(1)", true},
        {"^abc9(1,\"x\",-2.5,.5)", true},
        {"^A(\"a\"\"b\")", true},
        {"^A(\"x\"_$C(1,2)_\"y\")", true},
        {"^A($c(0))", true},
        {"^A(\"\xc3\xa9\")", true},
        {"^A(\"a,b)\")", true},
        {"A(1)", false},
        {"^1A", false},
        {"^", false},
        {"^A()", false},
        {"^A(1", false},
        {"^A(1) k ^B", false},
        {"^A($$X^Y)", false},
        {"^A($zsystem(\"rm\"))", false},
        {"^A(@x)", false},
        {"^A(x)", false},
        {"^A(\"x)", false},
        {"^A(1)(2)", false},
        {"^|\"g.gld\"|A(1)", false},
        {"^A(1-)", false},
        {"^ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsLiteralGlobalReference(c.ref), c.ok) << c.ref;
}

// ---- ZWR ----

TEST(Zwr, ValuesAsMupipWritesThemOnAnMAndAUtf8Server)
{
    // M mode puts control bytes and bytes such as 127, 128, 159 and 255 into $C, while 160 and 200
    // stay literal. UTF-8 mode keeps valid characters, puts code points 128 and 159 into $C, and
    // puts a byte that is not valid UTF-8 into $ZCH.
    const struct {
        bool utf8;
        QByteArray value;
        QByteArray zwr;
    } cases[] = {
        {false, "", "\"\""},
        {false, "12.5", "\"12.5\""},
        {false, "say \"hi\"", "\"say \"\"hi\"\"\""},
        {false, "\"", "\"\"\"\""},
        {false, QByteArray("\0\x01", 2), "$C(0,1)"},
        {false, "a\nb", "\"a\"_$C(10)_\"b\""},
        {false, "\r\n", "$C(13,10)"},
        {false, "\x7f\x80\x9f\xa0\xc8\xff", "$C(127,128,159)_\"\xa0\xc8\"_$C(255)"},
        {false, "x\x01\"\"", "\"x\"_$C(1)_\"\"\"\"\"\""},
        {true, "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {true, "\xc2\x80\xc2\x9f\xc2\xa0", "$C(128,159)_\"\xc2\xa0\""},
        {true, "\xc8" "A", "$ZCH(200)_\"A\""},
        {true, "\x01\xc8", "$C(1)_$ZCH(200)"},
        {true, "\xe2\x82\xac\n", "\"\xe2\x82\xac\"_$C(10)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.utf8 ? Zwr::QuoteValueUtf8(c.value) : Zwr::QuoteValueM(c.value), c.zwr) << c.zwr.constData();
    // At most 256 codes in one $C, as mupip splits them.
    const QByteArray ctl(300, '\x01');
    const QByteArray zwr = Zwr::QuoteValueM(ctl);
    EXPECT_TRUE(zwr.startsWith("$C(1,1,"));
    EXPECT_EQ(zwr.count("$C("), 2);
    // Each group holds 256 codes. "$C(" is 3 bytes and 256 codes of "1," are 512 bytes, with the
    // last comma replaced by ")", so the joint ")_$C(" starts at 3 + 512 - 1 = 514.
    EXPECT_EQ(zwr.indexOf(")_$C("), 3 + 256 * 2 - 1);
    // $ZWRITE writes canonical numbers bare; mupip quotes every value.
    for (auto [zwrite, quoted] : {std::pair{"12.5", "\"12.5\""}, {"-3", "\"-3\""}, {".5", "\".5\""},
                                  {"\"x\"", "\"x\""}, {"$C(1)", "$C(1)"}})
        EXPECT_EQ(Zwr::AlwaysQuoted(zwrite), quoted) << zwrite;
}

TEST(Zwr, NodeLinesTakeLiteralsOnly)
{
    // Only a literal reference, '=', and a value of quoted strings, canonical numbers, $C or $ZCH
    // joined by _ pass; ref and value come back as text, not decoded. 1E3, a trailing space and
    // anything that would run code are refused, with a reason in why.
    const struct {
        const char *line;
        const char *ref;     // nullptr: refused
        const char *value;
    } cases[] = {
        {"^A=\"x\"", "^A", "\"x\""},
        {"^A(1,\"a=b\")=12.5", "^A(1,\"a=b\")", "12.5"},
        {"^A(-1.5,\"01\",\"1E3\")=\"=\"", "^A(-1.5,\"01\",\"1E3\")", "\"=\""},
        {"^A(\"x\"_$C(1))=$C(0,1)_\"y\"_$ZCH(200)", "^A(\"x\"_$C(1))", "$C(0,1)_\"y\"_$ZCH(200)"},
        {"^A(1)=-.5", "^A(1)", "-.5"},
        {"^A($$X^Y)=1", nullptr, nullptr},
        {"^A(1)=$$X^Y", nullptr, nullptr},
        {"^A(1)=$zsystem(\"rm -rf x\")", nullptr, nullptr},
        {"^A(1)=1 k ^B", nullptr, nullptr},
        {"^A(1)=\"x\" ", nullptr, nullptr},
        {"^A(1)=x", nullptr, nullptr},
        {"^A(1)=@x", nullptr, nullptr},
        {"^A(1)=\"open", nullptr, nullptr},
        {"^A(1)=", nullptr, nullptr},
        {"^A(1)=1E3", nullptr, nullptr},
        {"A(1)=1", nullptr, nullptr},
        {"^A(1)", nullptr, nullptr},
        {"s ^A(1)=1", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        QByteArray ref, value, why;
        const bool ok = Zwr::SplitNodeLine(c.line, ref, value, why);
        EXPECT_EQ(ok, c.ref != nullptr) << c.line;
        if (ok) {
            EXPECT_EQ(ref, c.ref) << c.line;
            EXPECT_EQ(value, c.value) << c.line;
        } else {
            EXPECT_FALSE(why.isEmpty()) << c.line;
        }
    }
}

TEST(Zwr, DecodesValuesAsTheServerWould)
{
    // $C gives a code point, written as UTF-8 on a UTF-8 server and as one byte otherwise, while
    // $ZCH always gives the raw byte. Numbers are made canonical before joining, so "0.5_1" is .5
    // joined with 1, giving .51.
    const struct {
        const char *text;
        bool utf8;
        QByteArray bytes;
    } cases[] = {
        {"\"a\"\"b\"", false, "a\"b"},
        {"$C(0,10)_\"x\"", false, QByteArray("\0\nx", 3)},
        {"$C(233)", false, "\xe9"},
        {"$C(233)", true, "\xc3\xa9"},
        {"$C(8364)", true, "\xe2\x82\xac"},
        {"$ZCH(233)", true, "\xe9"},
        {"$char(65)_$zchar(66)", false, "AB"},
        {"12.5", false, "12.5"},
        {"\"\"", false, ""},
        // Numbers become what M makes of them.
        {"01", false, "1"},
        {"-0.50", false, "-.5"},
        {"-0", false, "0"},
        {"10", false, "10"},
        {"0.5_1", false, ".51"},
    };
    for (const auto &c : cases) {
        QByteArray bytes;
        EXPECT_TRUE(Zwr::DecodeValue(c.text, c.utf8, bytes)) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    QByteArray bytes;
    EXPECT_FALSE(Zwr::DecodeValue("$C(1", false, bytes));
    EXPECT_FALSE(Zwr::DecodeValue("$A(1)", false, bytes));
    // What the M mode writer gives back decodes to the same bytes.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    // All 256 byte values around a quote, quoted by the M writer and decoded again, come back
    // unchanged.
    ASSERT_TRUE(Zwr::DecodeValue(Zwr::QuoteValueM(all + "\"" + all), false, bytes));
    EXPECT_EQ(bytes, all + "\"" + all);
}

TEST(Zwr, ReferencesSplitIntoTheSubscriptsMMakesOfThem)
{
    QByteArray global;
    QList<QByteArray> subs;
    // Numeric subscripts become canonical (01 gives 1, -0.50 gives -.5) while the string "01"
    // stays as it is. A quoted comma and ')' stay inside their string.
    ASSERT_TRUE(Zwr::SplitReference("^A(01,\"01\",-0.50,\"a\"_$C(0)_\"\"\"\",\"x,y)\")", false, global, subs));
    EXPECT_EQ(global, "^A");
    EXPECT_EQ(subs, (QList<QByteArray>{"1", "01", "-.5", QByteArray("a\0\"", 3), "x,y)"}));
    ASSERT_TRUE(Zwr::SplitReference("^%Z", false, global, subs));
    EXPECT_EQ(global, "^%Z");
    EXPECT_TRUE(subs.isEmpty());
    EXPECT_FALSE(Zwr::SplitReference("^A($$X^Y)", false, global, subs));
    // Text after the closing parenthesis is refused.
    EXPECT_FALSE(Zwr::SplitReference("^A(1)x", false, global, subs));
}

// Reads every node with TZwrFileReader, giving references and values as ZWR text; Label is taken
// before the first node.
QList<std::pair<QByteArray, QByteArray>> ReadZwr(const QByteArray &data, QByteArray *label = nullptr)
{
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    TZwrFileReader reader(buf);
    if (label)
        *label = reader.Label();
    QList<std::pair<QByteArray, QByteArray>> nodes;
    QByteArray ref, value;
    while (reader.Next(ref, value))
        nodes.append({ref, value});
    return nodes;
}

TEST(Zwr, ReaderWithAndWithoutHeaderAndItsLineNumbers)
{
    QByteArray label;
    // A mupip header: the first line becomes the label, the second is skipped, and line ends are
    // LF only.
    const auto mupip = ReadZwr("GT.M MUPIP EXTRACT\n15-DEC-2026  07:34:23 ZWR\n^A=\"1\"\n^A(1)=$C(10)\n", &label);
    EXPECT_EQ(label, "GT.M MUPIP EXTRACT");
    EXPECT_EQ(mupip, (QList<std::pair<QByteArray, QByteArray>>{{"^A", "\"1\""}, {"^A(1)", "$C(10)"}}));
    // ZWRITE output saved from a terminal: no header, CR LF, a blank line at the end.
    const auto zwrite = ReadZwr("^A=1\r\n^A(\"x\")=\"y\"\r\n\r\n", &label);
    EXPECT_TRUE(label.isEmpty());
    EXPECT_EQ(zwrite, (QList<std::pair<QByteArray, QByteArray>>{{"^A", "1"}, {"^A(\"x\")", "\"y\""}}));
    // A line with code in it, or a cut one, stops the reader with its number.
    for (auto [data, number] : {std::pair{QByteArray("GT.M MUPIP EXTRACT\nd ZWR\n^A=1\n^A(1)=$$X^Y\n"), "Line 4 "},
                                {QByteArray("^A=1\n\n^A(2)=2\n^A(3)=\"cut"), "Line 4 "},
                                {QByteArray("^A($i(^B))=1\n"), "Line 1 "}}) {
        try {
            ReadZwr(data);
            ADD_FAILURE() << data.constData();
        } catch (const ETransferError &e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(number)) << e.what();
        }
    }
    // Values longer than the other layouts' lines are read whole.
    const QByteArray big(2 * 1024 * 1024, 'v');
    const auto long_ = ReadZwr("^A=\"" + big + "\"\n");
    ASSERT_EQ(long_.size(), 1);
    // The value comes back as ZWR text with its two quotes, so it is two bytes longer than big.
    EXPECT_EQ(long_[0].second.size(), big.size() + 2);
}

TEST(Zwr, WriterLinesAndTheFileLooksLikeZwr)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    TGlobalFileWriter writer(buf, TGlobalLayout::Zwr);
    // true adds UTF-8 to the label line; the second argument is written as the second header line.
    writer.WriteZwrHeader(true, "15-DEC-2026  07:35:08 ZWR");
    // WriteNode takes raw bytes and quotes them as mupip does, so 12.5 is written in quotes.
    // WriteZwrNode writes ZWR text as given.
    writer.WriteNode("^A", "12.5");
    writer.WriteZwrNode("^A(1)", "$C(8232)");
    writer.EndGlobal();
    writer.EndFile();
    EXPECT_EQ(buf.data(), "GT.M MUPIP EXTRACT UTF-8\n15-DEC-2026  07:35:08 ZWR\n^A=\"12.5\"\n^A(1)=$C(8232)\n");
    // A ZWR file may have a mupip header or start straight with nodes, even after an empty line.
    // mupip's GO format, a stream layout, a record and an empty input are not ZWR.
    const struct {
        QByteArray text;
        bool zwr;
    } files[] = {
        {buf.data(), true},
        {"^A(1)=12\n", true},
        {"\n^A(1)=\"x\"\n", true},
        {"GT.M MUPIP EXTRACT\n15-DEC-2026  07:37:06\n^A\n1\n", false},  // mupip's GO format
        {"hdr ; ~Format=5.S~\r\nOSKRE\r\n^A\r\n1\r\n", false},
        {QByteArray("\x05\x00^A(1)", 7), false},
        {"", false},
    };
    for (const auto &f : files) {
        QBuffer in;
        in.setData(f.text);
        in.open(QIODevice::ReadOnly);
        EXPECT_EQ(LooksLikeZwrFile(in), f.zwr) << f.text.left(40).constData();
    }
    TGlobalLayout layout{};
    // Both the short name and the display name parse to Zwr.
    EXPECT_TRUE(ParseGlobalLayout("zwr", layout));
    EXPECT_EQ(layout, TGlobalLayout::Zwr);
    EXPECT_TRUE(ParseGlobalLayout("ZWR (GT.M)", layout));
    EXPECT_EQ(GlobalLayoutName(TGlobalLayout::Zwr), "ZWR (GT.M)");
}

} // namespace
