// Import and export against a real GT.M server (the demo environment), and
// interchange with GT.M's own tools (mupip extract/load, %RO, %RI).

#include "support/gtmserver.h"
#include "session/oskconnect.h"
#include "transfer/core/globalfile.h"
#include "transfer/core/zwrfile.h"
#include "transfer/globaltransfer.h"
#include "transfer/routinetransfer.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

namespace {

// A ZWR file without its date line (the second).
QByteArray WithoutDateLine(const QByteArray &file)
{
    // Splitting on '\n' leaves an empty last element when the text ends in a newline, and the join
    // puts that newline back. For example, a header line, a date line and "^A=1" with a final
    // newline split into four parts; dropping the second part gives the header line, "\n^A=1\n".
    QList<QByteArray> lines = file.split('\n');
    // Text with no newline is a single part and comes back unchanged, and an empty input stays
    // empty.
    if (lines.size() > 1)
        lines.removeAt(1);
    return lines.join('\n');
}

// mupip's own ZWR extract of `global` ("^" left out).
QByteArray MupipZwr(GtmServer &server, const QString &global)
{
    // The -stdout flag makes mupip write the extract to standard output, so r.output holds the
    // file's bytes. Discarding stderr keeps mupip's messages out of those bytes.
    const auto r = server.runShell("mupip extract -format=zwr -select=" + global + " -stdout 2>/dev/null");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void; the output is returned even when the check fails.
    EXPECT_EQ(r.exitCode, 0) << r.error.constData();
    return r.output;
}

// Our ZWR export of `global` in batches of about `batch` bytes, without its
// date line; `nodes` the number of nodes exported.
QByteArray OurZwr(TOskConnect &session, const QByteArray &global, int batch, qint64 &nodes)
{
    // An in-memory device, so the whole export can be compared as one byte array with no file on
    // disk.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TGlobalExportOptions options;
    options.Layout = TGlobalLayout::Zwr;
    // BatchBytes is a size target for each request, not a node count; callers pass 1 to force the
    // smallest batches.
    options.BatchBytes = batch;
    // Only the node count is kept from the result; the caller reads it through `nodes`.
    nodes = ExportGlobals(session, out, {global}, options).Nodes;
    return WithoutDateLine(out.data());
}

// Each test gets a fresh session connected in SetUp. Export and Import go through that session,
// while Zwr and Kill run separate M jobs on the server, so every check reads back what the
// database really holds.
class GlobalTransfer : public GtmServerTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that server() is ready before the session connects to it.
        GtmServerTest::SetUp();
        server().connect(session);
        // A fatal failure in SetUp stops the test before its body runs against a dead session.
        ASSERT_TRUE(session.Active());
    }
    // The global's nodes as ZWRITE shows them, read by a separate M job.
    QByteArray Zwr(const QString &names)
    {
        // Tests capture this output before a round trip and compare it byte for byte afterwards,
        // so any change in a value or in a subscript's form shows up.
        const auto r = server().runM("zwr " + names);
        EXPECT_EQ(r.exitCode, 0) << r.error.constData();
        return r.output;
    }
    // Accepts a comma-separated list such as "^A,^B"; it runs as one M KILL command.
    void Kill(const QString &names) { ASSERT_EQ(server().runM("k " + names).exitCode, 0); }
    // Every export carries the same header text, "hdr". Batch defaults to 48000 bytes, and the
    // result is only copied out when a pointer is given.
    QByteArray Export(const QList<QByteArray> &names, TGlobalLayout layout, TTransferResult *result = nullptr,
                      int batch = 48000, const TTransferProgress &progress = {})
    {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TGlobalExportOptions options;
        options.Layout = layout;
        options.Header = "hdr";
        options.BatchBytes = batch;
        // ETransferError from the export is not caught here; tests that expect a refusal catch it
        // themselves.
        const TTransferResult r = ExportGlobals(session, buf, names, options, progress);
        if (result)
            *result = r;
        return buf.data();
    }
    TTransferResult Import(const QByteArray &data, TGlobalLayout layout, int batch = 32000,
                           const TTransferProgress &progress = {})
    {
        // setData before open, so the buffer is read from its start.
        QBuffer buf;
        buf.setData(data);
        buf.open(QIODevice::ReadOnly);
        // ImportGlobals takes progress before the batch size, which is the reverse of this
        // helper's parameter order.
        return ImportGlobals(session, buf, layout, progress, batch);
    }
    TOskConnect session;
};

// The four record layouts. ZWR is left out, so loops over this array never cover ZwrTransfer's
// format.
const TGlobalLayout AllLayouts[] = {TGlobalLayout::CacheStream, TGlobalLayout::MsmStream,
                                    TGlobalLayout::CacheVariable, TGlobalLayout::MsmVariable};

TEST_F(GlobalTransfer, ListsGlobalNamesWithMasks)
{
    // Killing ^ZT1 and ^ZT2 first leaves only the three demo globals, which the unmasked list must
    // match exactly.
    Kill("^ZT1,^ZT2");
    EXPECT_EQ(ListGlobalNames(session), (QList<QByteArray>{"^DEMO", "^SIB", "^X"}));
    // ^%Q is set alongside so that the ordering check below has a %-global to place.
    ASSERT_EQ(server().runM("s ^ZT1=1,^ZT2(1)=2,^%Q=3").exitCode, 0);
    // The mask is given without "^" and still matches; ^%Q does not match "ZT*".
    EXPECT_EQ(ListGlobalNames(session, "ZT*"), (QList<QByteArray>{"^ZT1", "^ZT2"}));
    // "?" takes the place of one character, so "^?T1" matches ^ZT1 but not ^ZT2.
    EXPECT_EQ(ListGlobalNames(session, "^?T1"), QList<QByteArray>{"^ZT1"});
    // ^%Q must sort ahead of ^DEMO and every other name.
    EXPECT_EQ(ListGlobalNames(session).first(), "^%Q") << "^% names come first";
    Kill("^ZT1,^ZT2,^%Q");
}

TEST_F(GlobalTransfer, TopNodeFirstThenQueryOrderAndEndItems)
{
    // The node ^A(1,2) holds an empty value, so the expected text must carry a zero-length value
    // item.
    ASSERT_EQ(server().runM("k ^A s ^A=\"top\",^A(1)=\"one\",^A(1,2)=\"\"").exitCode, 0);
    // The expected body is built with the library's own writer, so the check covers node order and
    // end items, not how a single item is encoded.
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    {
        // The writer lives only inside the braces, so it is destroyed before expected.data() is
        // read below.
        TGlobalFileWriter w(expected, TGlobalLayout::MsmStream);
        w.WriteNode("^A", "top");
        w.WriteNode("^A(1)", "one");
        w.WriteNode("^A(1,2)", "");
        // EndGlobal sits between the two globals; no header is written, because the comparison
        // starts at the first node.
        w.EndGlobal();
        // ^X has no top-node value: it starts with its first $QUERY node.
        w.WriteNode("^X(1)", "first");
    }
    TTransferResult r;
    // One name has "^" and one does not; the export must accept both forms.
    const QByteArray file = Export({"^A", "X"}, TGlobalLayout::MsmStream, &r);
    // The header comes first, so the first "^A" item is found past position 0; the ASSERT stops
    // the test if it is missing.
    const qsizetype body = file.indexOf("^A\r\n");
    ASSERT_GT(body, 0);
    // Only a prefix is compared: the rest of ^X's nodes follow the expected text.
    EXPECT_TRUE(file.mid(body).startsWith(expected.data())) << file.left(400).constData();
    EXPECT_TRUE(file.startsWith("OSKRE ")) << "info item first in the MSM layouts";
    // The file must close with the end-of-global and end-of-file items exactly as the writer's
    // layout emits them.
    EXPECT_TRUE(file.endsWith("*\r\n*\r\n**\r\n**\r\n"));
    EXPECT_EQ(r.Globals, 2);
    Kill("^A");
}

TEST_F(GlobalTransfer, EveryDemoGlobalRoundTripsInTheVariableLayouts)
{
    // Going by the first test, the unmasked list is the three demo globals; the checks below need
    // out.Globals to be 3.
    const QList<QByteArray> names = ListGlobalNames(session);
    const QByteArray before = Zwr("^DEMO,^SIB,^X");
    ASSERT_FALSE(before.isEmpty());
    for (TGlobalLayout layout : {TGlobalLayout::CacheVariable, TGlobalLayout::MsmVariable}) {
        TTransferResult out;
        const QByteArray file = Export(names, layout, &out);
        EXPECT_EQ(out.Globals, 3);
        // The globals are killed between export and import, so the comparison proves that the
        // import alone rebuilt them.
        Kill("^DEMO,^SIB,^X");
        const TTransferResult in = Import(file, layout);
        // Import and export must agree on the node count as well as on the contents.
        EXPECT_EQ(in.Nodes, out.Nodes);
        EXPECT_EQ(Zwr("^DEMO,^SIB,^X"), before) << GlobalLayoutName(layout).toStdString();
    }
}

TEST_F(GlobalTransfer, StreamLayoutsRefuseALineFeedValueByName)
{
    // ^DEMO("ctl") holds a CR and an LF: no stream layout can carry it.
    for (TGlobalLayout layout : {TGlobalLayout::CacheStream, TGlobalLayout::MsmStream}) {
        // The export must throw; reaching ADD_FAILURE means the node was written.
        try {
            Export({"^DEMO"}, layout);
            ADD_FAILURE() << "exported";
        } catch (const ETransferError &e) {
            // The message has to name the node by its full reference and give the reason as a line
            // feed.
            EXPECT_NE(std::string(e.what()).find("^DEMO(\"ctl\")"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("line feed"), std::string::npos) << e.what();
        }
    }
    // The other globals go through the stream layouts whole.
    const QByteArray before = Zwr("^SIB,^X");
    // Without ^DEMO, both stream layouts carry ^SIB and ^X unchanged.
    for (TGlobalLayout layout : {TGlobalLayout::CacheStream, TGlobalLayout::MsmStream}) {
        const QByteArray file = Export({"^SIB", "^X"}, layout);
        Kill("^SIB,^X");
        Import(file, layout);
        EXPECT_EQ(Zwr("^SIB,^X"), before) << GlobalLayoutName(layout).toStdString();
    }
}

TEST_F(GlobalTransfer, SmallBatchesAndLimitsOfTheLayouts)
{
    // 2,000 nodes through batches of about 1 KB; a 0-byte value; a value of
    // exactly 32,767 bytes; control bytes and quotes in subscripts.
    ASSERT_EQ(server().runM("k ^B f i=1:1:2000 s ^B(i,\"k\"_$c(2)_\"\"\"\")=$j(i,30)").exitCode, 0);
    // $j("",32767) makes 32,767 spaces and $tr turns them into "m". Together with the 2,000 nodes
    // above and the "empty" node, ^B holds 2,002 nodes.
    ASSERT_EQ(server().runM("s ^B(\"empty\")=\"\",^B(\"max\")=$tr($j(\"\",32767),\" \",\"m\")").exitCode, 0);
    const QByteArray before = Zwr("^B");
    for (TGlobalLayout layout : AllLayouts) {
        TTransferResult out;
        // Batches of about 1,000 bytes: each node's value is 30 bytes from $j(i,30), so each
        // request still carries many nodes.
        const QByteArray file = Export({"^B"}, layout, &out, 1000);
        EXPECT_EQ(out.Nodes, 2002);
        // 2002/5 is 400 in integer division, so the export may use at most 399 requests.
        EXPECT_LT(out.Requests, out.Nodes / 5) << "many nodes per request";
        Kill("^B");
        // The import batch of 1,500 bytes differs from the export batch, so batch limits that line
        // up cannot hide a fault.
        const TTransferResult in = Import(file, layout, 1500);
        EXPECT_EQ(in.Nodes, 2002);
        EXPECT_LT(in.Requests, in.Nodes / 5);
        EXPECT_EQ(Zwr("^B"), before) << GlobalLayoutName(layout).toStdString();
    }
    // One byte more than a record carries: refused by name in every layout.
    ASSERT_EQ(server().runM("s ^B(\"big\")=$j(\"\",32768)").exitCode, 0);
    for (TGlobalLayout layout : AllLayouts) {
        try {
            Export({"^B"}, layout);
            ADD_FAILURE() << "exported a 32,768-byte value";
        } catch (const ETransferError &e) {
            // The message must name the node and give its length in bytes.
            EXPECT_NE(std::string(e.what()).find("^B(\"big\"): it is 32768 bytes"), std::string::npos) << e.what();
        }
    }
    // Cleanup; later tests and other suites use the same server.
    Kill("^B");
}

TEST_F(GlobalTransfer, DeepAndShallowNodesInQueryOrder)
{
    // Depths 0 to 12 mixed, so the walk moves above and below the levels it
    // reaches through literal references, with batches of a few nodes.
    ASSERT_EQ(server().runM("k ^E s ^E=0,^E(1,2,3,4,5,6,7,8,9,10,11,12)=12,^E(1,2,3,4,5,6,7,8,9)=9,"
                            "^E(1,2,3,4,5,6,7,8,\"z\")=\"z8\",^E(1,3)=2,^E(2)=1,"
                            "^E(2,\"a\"_$c(1),3,4,5,6,7,8,9,10)=10,^E(3)=\"\"").exitCode, 0);
    // The job writes "^E" itself and then every reference that $QUERY returns until the empty
    // string. ^E has a top value, so the listed order is exactly what the export must produce.
    const auto walk = server().runM("s x=\"^E\" w x,! f  s x=$q(@x) q:x=\"\"  w x,!");
    const QList<QByteArray> expected = walk.output.trimmed().split('\n');
    // There are eight nodes: the top, three under ^E(1,2,...,8), ^E(1,3), ^E(2), the deep node
    // under ^E(2,...) and ^E(3).
    ASSERT_EQ(expected.size(), 8);
    const QByteArray before = Zwr("^E");
    // A batch of 1 forces a new request at every node, so the walk must resume correctly from each
    // depth; 60 cuts some requests between levels; 48000 takes the whole global at once.
    for (int batch : {1, 60, 48000}) {
        TTransferResult out;
        const QByteArray file = Export({"^E"}, TGlobalLayout::MsmStream, &out, batch);
        QList<QByteArray> refs;
        QBuffer buf;
        buf.setData(file);
        buf.open(QIODevice::ReadOnly);
        // The file is read back with the matching reader to get the references in file order.
        TGlobalFileReader reader(buf, TGlobalLayout::MsmStream);
        QByteArray h1, h2, ref, value;
        // ReadHeader consumes the two header items before any node is read.
        reader.ReadHeader(h1, h2);
        // Next returns giNode for each node; any other item, such as the end of a global or of the
        // file, ends the list.
        while (reader.Next(ref, value) == TGlobalFileReader::giNode)
            refs.append(ref);
        EXPECT_EQ(refs, expected) << "batch " << batch;
        Kill("^E");
        // The round trip is checked for every batch size, not just the order.
        Import(file, TGlobalLayout::MsmStream);
        EXPECT_EQ(Zwr("^E"), before) << "batch " << batch;
    }
    Kill("^E");
}

TEST_F(GlobalTransfer, AutoloadHeaderFileImportsAsAStreamLayout)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    TGlobalExportOptions options;
    options.Layout = TGlobalLayout::CacheStream;
    // Autoload puts an M line ahead of the normal header, so the file can load itself when run on
    // a server.
    options.Autoload = true;
    ExportGlobals(session, buf, {"^SIB"}, options);
    // The exact bytes are checked: the loader line with its format marker, then the info item on
    // the next line.
    EXPECT_TRUE(buf.data().startsWith("n l r l f  r l q:$e(l)'=\"^\"  r @l  ; ~Format=5.S~\r\nOSKRE "));
    const QByteArray before = Zwr("^SIB");
    Kill("^SIB");
    // The import must skip the loader line. ^SIB holds its top value plus 100 items (see the
    // restore at the end of the cancel test), which makes 101 nodes.
    EXPECT_EQ(Import(buf.data(), TGlobalLayout::CacheStream).Nodes, 101);
    EXPECT_EQ(Zwr("^SIB"), before);
}

TEST_F(GlobalTransfer, CancelledExportLeavesAFileThatImportsCleanly)
{
    for (TGlobalLayout layout : AllLayouts) {
        int polls = 0;
        TTransferProgress progress;
        // Cancelled reports true from its 41st call on, so the export stops partway through.
        progress.Cancelled = [&polls] { return ++polls > 40; };
        TTransferResult out;
        // The small 500-byte batch makes enough requests for the 41st poll to come before the
        // export ends.
        const QByteArray file = Export({"^SIB", "^X"}, layout, &out, 500, progress);
        EXPECT_TRUE(out.Cancelled);
        // The cancel has to leave some nodes behind, or the import below would prove nothing.
        ASSERT_GT(out.Nodes, 0);
        // Only ^SIB is killed and counted, so the count below matches out.Nodes only while the
        // cancel falls inside ^SIB.
        Kill("^SIB");
        const TTransferResult in = Import(file, layout);
        EXPECT_EQ(in.Nodes, out.Nodes) << GlobalLayoutName(layout).toStdString();
        // n starts at 1 if ^SIB has a top value ($d odd), then counts every $QUERY node, and is
        // written once the walk returns "".
        const auto r = server().runM("s n=$d(^SIB)#2,x=\"^SIB\" f  s x=$q(@x) w:x=\"\" n q:x=\"\"  s n=n+1");
        EXPECT_EQ(r.output.trimmed().toLongLong(), out.Nodes);
    }
    // ^SIB is rebuilt exactly as the demo holds it, with 101 nodes, because other tests count on
    // those nodes.
    ASSERT_EQ(server().runM("k ^SIB s ^SIB=\"100 items\" f i=1:1:100 s ^SIB(\"items\",i)=\"item \"_i").exitCode, 0);
}

TEST_F(GlobalTransfer, ImportReportsServerErrorsAndRefusesCode)
{
    Kill("^C,^CALLED");
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    TGlobalFileWriter w(buf, TGlobalLayout::CacheStream);
    // The header items are an empty string and "x".
    w.WriteHeader("", "x");
    w.WriteNode("^C(1)", "one");
    // A subscript of 1,100 bytes is past the key size the server accepts, so setting this node
    // fails on the server.
    w.WriteNode("^C(\"" + QByteArray(1100, 'k') + "\")", "too long a key");
    w.WriteNode("^C(3)", "three");
    // EndFile closes the file, so the import ends by failing, not by running out of items.
    w.EndFile();
    try {
        Import(buf.data(), TGlobalLayout::CacheStream);
        ADD_FAILURE() << "a key over the key size was imported silently";
    } catch (const ETransferError &e) {
        const std::string what = e.what();
        // The error must give the failing reference (prefix shown), GT.M's error mnemonic, and how
        // many nodes were set before it.
        EXPECT_NE(what.find("Cannot set ^C(\"kkk"), std::string::npos) << what;
        EXPECT_NE(what.find("GVSUBOFLOW"), std::string::npos) << what;
        EXPECT_NE(what.find("\n1 node(s) were set before the import stopped."), std::string::npos) << what;
    }
    // ^C(1) is set and ^C(3) is not: the import stops at the failing node and never reaches the
    // next one.
    EXPECT_EQ(server().runM("w $g(^C(1)),\"/\",$d(^C(3))").output.trimmed(), "one/0") << "nodes before the failing one stay";

    // A reference whose subscript would call code is refused before anything is sent.
    const QByteArray hostile = "h\r\ni\r\n^C(5)\r\nfive\r\n^C($i(^CALLED))\r\nx\r\n";
    EXPECT_THROW(Import(hostile, TGlobalLayout::CacheStream), ETransferError);
    // $d of 0 shows that ^CALLED never came into being.
    EXPECT_EQ(server().runM("w $d(^CALLED)").output.trimmed(), "0");
    // A reference not starting with "^" ends the import like the end of the file.
    EXPECT_EQ(Import("h\r\ni\r\n^C(6)\r\nsix\r\nC(7)\r\nseven\r\n", TGlobalLayout::CacheStream).Nodes, 1);
    // "six0": ^C(6) holds "six" and ^C(7) does not exist.
    EXPECT_EQ(server().runM("w $g(^C(6)),$d(^C(7))").output.trimmed(), "six0");
    Kill("^C,^CALLED");
}

TEST_F(GlobalTransfer, MupipGoExtractImportsAsCacheStreamAndOurExportLoadsWithMupip)
{
    const QByteArray before = Zwr("^SIB,^X");
    // GT.M's own extract, read as "Cache Stream".
    const QString go = server().envDir() + "/ext.go";
    auto r = server().runShell("mupip extract -format=go -select=\"SIB,X\" \"" + go + "\"");
    ASSERT_EQ(r.exitCode, 0) << r.error.constData();
    QFile ext(go);
    ASSERT_TRUE(ext.open(QIODevice::ReadOnly));
    QByteArray item1, item2;
    // Reading the header moves the file position.
    ReadGlobalFileHeader(ext, TGlobalLayout::CacheStream, item1, item2);
    EXPECT_EQ(item1, "GT.M MUPIP EXTRACT");
    // Rewind, because ImportGlobals reads the header itself.
    ext.seek(0);
    Kill("^SIB,^X");
    const TTransferResult in = ImportGlobals(session, ext, TGlobalLayout::CacheStream);
    // 110 nodes: the 101 in ^SIB, so ^X holds 9.
    EXPECT_EQ(in.Nodes, 110);
    EXPECT_EQ(Zwr("^SIB,^X"), before);

    // Our "Cache Stream" export, CR LF lines and all, loaded by mupip.
    const QByteArray ours = Export({"^SIB", "^X"}, TGlobalLayout::CacheStream);
    const QString path = server().envDir() + "/ours.go";
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file is closed before mupip starts, so all of its bytes are on disk.
    out.write(ours);
    out.close();
    Kill("^SIB,^X");
    r = server().runShell("mupip load -format=go \"" + path + "\"");
    ASSERT_EQ(r.exitCode, 0) << r.error.constData();
    EXPECT_EQ(Zwr("^SIB,^X"), before);
}

// ---- nodes read before a failure are set, and counted ----

TEST_F(GlobalTransfer, NodesReadBeforeAFailureAreSetAndCounted)
{
    // Writes `count` nodes ^CUT(i) with the value "value i", then appends `tail` straight to the
    // buffer, bypassing the writer; no end item is written.
    auto file = [](TGlobalLayout layout, int count, const QByteArray &tail = {}) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TGlobalFileWriter w(buf, layout);
        w.WriteHeader("h", "i");
        for (int i = 1; i <= count; ++i)
            w.WriteNode("^CUT(" + QByteArray::number(i) + ")", "value " + QByteArray::number(i));
        buf.write(tail);
        return buf.data();
    };
    // Built once because the first case cuts bytes off its end.
    const QByteArray var7 = file(TGlobalLayout::CacheVariable, 7);
    // `set` is the node count each case must report; `cause` is text the error must contain.
    const struct {
        const char *what;
        QByteArray data;
        TGlobalLayout layout;
        qint64 set;
        const char *cause;
    } cases[] = {
        // The 5V file cut inside the 7th node's value.
        {"cut record", var7.left(var7.size() - 3), TGlobalLayout::CacheVariable, 6, "ends inside a record"},
        {"refused reference", file(TGlobalLayout::CacheStream, 3, "^CUT($$X^Y)\r\n1\r\n"), TGlobalLayout::CacheStream,
         3, "not a global reference with literal subscripts"},
        {"line too long", file(TGlobalLayout::MsmStream, 4, "^CUT(9)\r\n" + QByteArray(40000, 'x') + "\r\n"),
         TGlobalLayout::MsmStream, 4, "longer than 32,767 bytes"},
    };
    // ^CUT is killed before each case, so the walk below sees only this case's nodes.
    for (const auto &c : cases) {
        Kill("^CUT");
        try {
            Import(c.data, c.layout);
            ADD_FAILURE() << c.what;
        } catch (const EGlobalImportError &e) {
            EXPECT_EQ(e.Nodes, c.set) << c.what;
            const std::string what = e.what();
            EXPECT_NE(what.find(c.cause), std::string::npos) << what;
            EXPECT_NE(what.find("\n" + std::to_string(c.set) + " node(s) were set before the import stopped."),
                      std::string::npos)
                << what;
        }
        // The job counts ^CUT's nodes and keeps the last value it read, then writes "value/count".
        // Every case sets at least 3 nodes, so v is always defined when it is written.
        const auto r = server().runM("s n=0,x=\"^CUT\" f  s x=$q(@x) s:x'=\"\" n=n+1,v=@x w:x=\"\" v,\"/\",n q:x=\"\"");
        // For example, the cut-record case must give "value 6/6": nodes 1 to 6 are there, and none
        // after them.
        EXPECT_EQ(r.output.trimmed(), "value " + QByteArray::number(c.set) + "/" + QByteArray::number(c.set)) << c.what;
    }
    Kill("^CUT");
}

// ---- ZWR ----

class ZwrTransfer : public GlobalTransfer {
protected:
    // Runs once for the suite, so every ZwrTransfer test shares one ^ZW. Tests that kill parts of
    // it restore them.
    static void SetUpTestSuite()
    {
        // The base suite setup must run first, since server() is used right below.
        GlobalTransfer::SetUpTestSuite();
        // Values and subscripts mupip writes in every form it has: numbers
        // quoted, control bytes and bytes above 127, quotes, a long run of
        // control bytes, a 1 MiB value; numeric subscripts negative and
        // decimal, string subscripts that look like numbers.
        const auto r = server().runM(
            "k ^ZW s ^ZW=\"top\",^ZW(1)=12.5,^ZW(-2)=\"neg\",^ZW(-1.5)=-.5,^ZW(.5)=\"half\",^ZW(\"01\")=\"01\","
            "^ZW(\"1E3\")=\"1E3\",^ZW(\"q\"\"x\")=\"say \"\"hi\"\"\",^ZW(\"ctl\")=$c(13)_\"a\"_$c(10)_\"b\"_$c(0,1),"
            "^ZW(\"hi\")=$c(127,128,159,160,200,255)_\"end\",^ZW(\"k\"_$c(1,200))=\"sub\",^ZW(\"empty\")=\"\","
            "^ZW(\"ctl300\")=$tr($j(\"\",300),\" \",$c(2)),^ZW(\"ctlbig\")=$tr($j(\"\",70000),\" \",$c(3)),"
            "^ZW(\"big\")=$tr($j(\"\",1048576),\" \",\"b\"),^ZW(2,3,4,5,6,7,8,9,10,11)=\"deep\"");
        // A failure here makes the whole suite fail during setup.
        ASSERT_EQ(r.exitCode, 0) << r.error.constData();
    }
    // mupip's own ZWR extract of one global.
    QByteArray Mupip(const QString &global) { return MupipZwr(server(), global); }
    // mupip's file of `global` without its date line (`lines` lines), which
    // our ZWR export of the global gives in every batch size.
    QByteArray ExpectMupipLinesInEveryBatch(const QString &global, int lines)
    {
        // mupip's file is the reference; its date line is dropped because the two files' dates can
        // differ.
        const QByteArray theirs = WithoutDateLine(Mupip(global));
        // The line count pins down the set of nodes: one header line plus one line per node.
        EXPECT_EQ(theirs.count('\n'), lines) << theirs.constData();
        // Batches of 1, 30 and 48000 bytes: one node per request, a few, and all of them.
        for (int batch : {1, 30, 48000})
            EXPECT_EQ(WithoutDateLine(Export({"^" + global.toUtf8()}, TGlobalLayout::Zwr, nullptr, batch)), theirs)
                << global.toStdString() << " batch " << batch;
        // Returned so that callers can pick out a subtree's lines from it.
        return theirs;
    }
    // Our ZWR export of the subtree `top`, in batches of one node and of
    // many: the lines of mupip's file (`theirs`) that `inside` holds.
    void ExpectSubtreeLines(const QByteArray &top, const QByteArray &theirs,
                            const std::function<bool(const QByteArray &)> &inside)
    {
        // mupip's text ends in a newline, so the last split part is empty; the predicates reject
        // it, because it starts with no prefix.
        QByteArray expected;
        for (const QByteArray &line : theirs.split('\n'))
            if (inside(line))
                expected += line + "\n";
        // An empty expectation would let an empty export pass, so it stops the test.
        ASSERT_FALSE(expected.isEmpty()) << top.constData();
        for (int batch : {1, 48000}) {
            const QByteArray ours = Export({top}, TGlobalLayout::Zwr, nullptr, batch);
            // " ZWR\n" ends the date line, and 5 is its length, so the comparison starts at the
            // first node line.
            EXPECT_EQ(ours.mid(ours.indexOf(" ZWR\n") + 5), expected) << top.constData() << " batch " << batch;
        }
    }
    // The file goes under the server's environment directory so mupip can load it by path.
    QString Save(const QString &name, const QByteArray &data)
    {
        const QString path = server().envDir() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        // f is closed by its destructor once Save returns, so the data is on disk before the
        // caller uses the path.
        return path;
    }
};

TEST_F(ZwrTransfer, ExportIsByteIdenticalToMupipExtract)
{
    // Each global is exported alone and compared with mupip's extract of that global.
    for (const QString &global : QStringList{"ZW", "DEMO", "SIB", "X"}) {
        const QByteArray ours = Export({global.toUtf8()}, TGlobalLayout::Zwr);
        const QByteArray theirs = Mupip(global);
        ASSERT_FALSE(theirs.isEmpty());
        // Apart from the date, the two files must be byte-identical, header line included.
        EXPECT_EQ(WithoutDateLine(ours), WithoutDateLine(theirs)) << global.toStdString();
        const QByteArray date = ours.split('\n').value(1);
        // The date line is checked by pattern: two digits, dash, three capitals, dash, four
        // digits, two spaces, a time, then " ZWR".
        EXPECT_TRUE(QRegularExpression("^\\d\\d-[A-Z]{3}-\\d{4}  \\d\\d:\\d\\d:\\d\\d ZWR$").match(date).hasMatch())
            << date.constData();
    }
    // Batches of one node: the walk resumes where the last batch stopped.
    TTransferResult r;
    // With a batch of one byte each request takes a single node, so the walk resumes after every
    // node.
    EXPECT_EQ(WithoutDateLine(Export({"^ZW"}, TGlobalLayout::Zwr, &r, 1)), WithoutDateLine(Mupip("ZW")));
    // More requests than nodes confirms that the batches really held one node each.
    EXPECT_GT(r.Requests, r.Nodes);
}

// Runs of leaf siblings broken by siblings with descendants (with and without
// data), on three levels, string subscripts that need quoting among numbers,
// every batch size and subtrees: the same lines as mupip, in its order.
TEST_F(ZwrTransfer, LeafRunsMatchMupipAcrossBranchesBatchesAndSubtrees)
{
    // 21 nodes in all: leaf runs broken by ^RUN(3) and ^RUN(4), which have children, strings that
    // look like numbers, a quote and a control byte in strings, and negative and decimal numbers.
    ASSERT_EQ(server().runM("k ^RUN s ^RUN(1)=1,^RUN(2)=2,^RUN(3,1)=31,^RUN(3,2)=32,^RUN(4)=4,^RUN(4,\"x\")=\"4x\","
                            "^RUN(5)=5,^RUN(\"01\")=\"s01\",^RUN(\"1E3\")=\"e\",^RUN(\"a\"\"b\")=\"q\","
                            "^RUN(\"c\"_$c(1))=\"ctl\",^RUN(\"d\",1,1)=1,^RUN(\"d\",1,2)=2,^RUN(\"d\",2)=2,"
                            "^RUN(\"d\",3,\"z\")=3,^RUN(\"d\",4)=4,^RUN(\"d\",4,5,6)=6,^RUN(\"d\",7)=7,"
                            "^RUN(-1)=-1,^RUN(.5)=.5,^RUN(1.5)=1.5")
                  .exitCode,
              0);
    // 22 lines: mupip's header line plus the 21 nodes.
    const QByteArray theirs = ExpectMupipLinesInEveryBatch("RUN", 22);
    // A subtree holds its own lines of mupip's file, none of its siblings'.
    const struct {
        QByteArray top, prefix;
    } subtrees[] = {{"^RUN(\"d\")", "^RUN(\"d\","}, {"^RUN(\"d\",1)", "^RUN(\"d\",1,"}, {"^RUN(4)", "^RUN(4"}};
    for (const auto &sub : subtrees)
        ExpectSubtreeLines(sub.top, theirs, [&](const QByteArray &line) {
            // For "^RUN(4" the next character must be ")" or ","; otherwise a line for a sibling
            // such as ^RUN(45) would match too.
            return line.startsWith(sub.prefix) && (sub.prefix.endsWith(',') || line.startsWith(sub.prefix + ")") ||
                                                   line.startsWith(sub.prefix + ","));
        });
    Kill("^RUN");
}

// Siblings with numbers for their last subscript go out by that subscript
// alone after a full reference: behind a parent whose subscript holds a
// comma, quotes, a parenthesis and control bytes, across a value too long to
// join a chunk in the middle of the run, a string sibling after it, in every
// batch size and in a subtree: still mupip's lines, and still the same
// nodes through the 5V layout.
TEST_F(ZwrTransfer, NumberedRunsAfterQuotedParentsAndLongValues)
{
    // p holds a comma, two control bytes, a quote and "(". ^RQ(p,3) is 32,767 "L"s, which sits in
    // the middle of the run p,1 to p,6.
    ASSERT_EQ(server().runM("k ^RQ s p=\"a,b\"_$c(1,2)_\"\"\"(\",^RQ(-1.5)=1,^RQ(.5)=2,^RQ(2)=3,^RQ(2,1)=\"d\",^RQ(3)=4 "
                            "f i=1:1:6 s ^RQ(p,i)=$s(i=3:$tr($j(\"\",32767),\" \",\"L\"),1:i)"
                            " s ^RQ(p,\"s\")=\"s\",^RQ(p,\"t\",1)=\"t1\",^RQ(p,\"t\",2)=\"t2\"")
                  .exitCode,
              0);
    // 15 lines: the header plus 14 nodes (5 directly under ^RQ, 6 numbered under p, "s", and the
    // two under "t").
    const QByteArray theirs = ExpectMupipLinesInEveryBatch("RQ", 15);
    // The parent as mupip writes it, with the control bytes in $C form.
    const QByteArray parent = "^RQ(\"a,b\"_$C(1,2)_\"\"\"(\"";
    // The subtree name is given in that same ZWR form, closed with ")".
    ExpectSubtreeLines(parent + ")", theirs, [&](const QByteArray &line) { return line.startsWith(parent + ","); });
    const QByteArray before = Zwr("^RQ");
    // The same nodes must also survive the 5V layout, in small and in large batches.
    for (int batch : {30, 48000}) {
        const QByteArray file = Export({"^RQ"}, TGlobalLayout::CacheVariable, nullptr, batch);
        Kill("^RQ");
        Import(file, TGlobalLayout::CacheVariable);
        EXPECT_EQ(Zwr("^RQ"), before) << "batch " << batch;
    }
    Kill("^RQ");
}

TEST_F(ZwrTransfer, RoundTripsThroughMupipBothWays)
{
    const QByteArray before = Zwr("^ZW,^DEMO");
    // Ours, loaded by mupip.
    const QString ours = Save("ours.zwr", Export({"^ZW", "^DEMO"}, TGlobalLayout::Zwr));
    Kill("^ZW,^DEMO");
    auto r = server().runShell("mupip load \"" + ours + "\"");
    ASSERT_EQ(r.exitCode, 0) << r.error.constData();
    EXPECT_EQ(Zwr("^ZW,^DEMO"), before);
    // Mupip's, imported by us.
    const QString theirs = server().envDir() + "/theirs.zwr";
    // Removed first, so the file read below can only be this extract.
    QFile::remove(theirs);
    r = server().runShell("mupip extract -format=zwr -select=ZW,DEMO \"" + theirs + "\"");
    ASSERT_EQ(r.exitCode, 0) << r.error.constData();
    Kill("^ZW,^DEMO");
    QFile file(theirs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TTransferResult in = ImportGlobals(session, file, TGlobalLayout::Zwr);
    // n starts at 1 if the global has a top value, and the walk counts every other node.
    const auto count = [this](const QString &global) {
        return server().runM("s x=\"" + global + "\",n=$d(@x)#2 f  s x=$q(@x) w:x=\"\" n q:x=\"\"  s n=n+1").output.toLongLong();
    };
    // The import must report exactly the nodes the two globals hold.
    EXPECT_EQ(in.Nodes, count("^ZW") + count("^DEMO"));
    EXPECT_EQ(Zwr("^ZW,^DEMO"), before);
}

TEST_F(ZwrTransfer, ZwriteOutputImportsWithItsBareNumbers)
{
    // ZWRITE wraps a line at the device width (at most 1 MiB): the 1 MiB
    // value cannot be saved that way and stays out.
    ASSERT_EQ(server().runM("k ^ZW(\"big\")").exitCode, 0);
    // The device width is raised to 1 MiB so that no shorter value wraps.
    const auto saved = server().runM("u $p:(width=1048576) zwr ^ZW,^SIB");
    ASSERT_EQ(saved.exitCode, 0);
    const QByteArray zwrite = saved.output;
    ASSERT_TRUE(zwrite.contains("\n^ZW(1)=12.5\n")) << "ZWRITE writes numbers bare";
    Kill("^ZW,^SIB");
    // ZWRITE output has no header lines, so each line is one node.
    EXPECT_EQ(Import(zwrite, TGlobalLayout::Zwr).Nodes, zwrite.count('\n'));
    // Writing the imported nodes again must give the same text, bare numbers included.
    EXPECT_EQ(server().runM("u $p:(width=1048576) zwr ^ZW,^SIB").output, zwrite);
    // ^ZW("big") is restored, since the suite's other tests expect ^ZW as SetUpTestSuite built it.
    ASSERT_EQ(server().runM("s ^ZW(\"big\")=$tr($j(\"\",1048576),\" \",\"b\")").exitCode, 0);
}

// Integers are set as numbers where a whole level of a batch has them; every
// other subscript stays as the file gives it. Each batch holds integers and
// one subscript that only looks like one (or a number in another form): the
// nodes must be the ones M itself sets for the same references, in batches
// of one depth and of mixed depths.
TEST_F(ZwrTransfer, NumericAndNumberLikeSubscriptsImportAsMSetsThem)
{
    // Integers that must be set as numbers; the others are strings that look like numbers, or
    // numbers not in integer form.
    const QList<QByteArray> integers = {"0", "-7", "12", "123456789012345", "-123456789012345"};
    const QList<QByteArray> others = {"\"01\"", "\"-0\"", "\"00\"", "\"+7\"", "\"7 \"", "\"12345678901234567890\"",
                                      "1234567890123456", "\"1E3\"", "1.5", "-.5", "\"12\""};
    for (const QByteArray &other : others) {
        for (const bool mixed : {false, true}) {
            // `set` is an M command that builds the nodes, and `file` is ZWR text with the same
            // references and the values quoted.
            QByteArray set = "k ^NUM s ", file;
            int i = 0;
            for (const QByteArray &sub : integers + QList<QByteArray>{other}) {
                // With mixed depths, every odd i gets a second subscript 2. For example, i=1 gives
                // ^NUM(-7,2).
                const QByteArray ref = "^NUM(" + sub + (mixed && i % 2 ? ",2)" : ")");
                set += (i ? "," : "") + ref + "=" + QByteArray::number(i);
                file += ref + "=\"" + QByteArray::number(i) + "\"\n";
                ++i;
            }
            // M itself decides how each subscript is stored; its ZWRITE output is the expectation.
            session.Execute(set);
            const QByteArray expected = Zwr("^NUM");
            session.Execute("k ^NUM");
            // i ends at 6, the five integers plus the one other subscript, and the import must set
            // that many nodes.
            EXPECT_EQ(Import(file, TGlobalLayout::Zwr).Nodes, i);
            EXPECT_EQ(Zwr("^NUM"), expected) << other.constData() << (mixed ? " mixed depths" : " one depth");
        }
    }
    Kill("^NUM");
}

TEST_F(ZwrTransfer, LinesWithCodeOrBrokenStopWithTheirNumberAndTheCount)
{
    const struct {
        QByteArray bad;
        const char *cause;
    } cases[] = {
        {"^ZR($i(^CALLED))=1", "Line 5 was refused"},
        {"^ZR(3)=$$FUNC^%T()_$i(^CALLED)", "Line 5 was refused"},
        {"^ZR(3)=\"cut", "Line 5 was refused"},
        {"^ZR(3) zwr ^CALLED", "Line 5 was refused"},
    };
    for (const auto &c : cases) {
        Kill("^ZR,^CALLED");
        const QByteArray file = "GT.M MUPIP EXTRACT\n15-DEC-2026  07:34:23 ZWR\n^ZR(1)=\"one\"\n^ZR(2)=$C(10)\n" + c.bad +
                                "\n^ZR(4)=\"after\"\n";
        try {
            Import(file, TGlobalLayout::Zwr);
            ADD_FAILURE() << c.bad.constData();
        } catch (const EGlobalImportError &e) {
            EXPECT_EQ(e.Nodes, 2);
            // The message starts with the cause, which names the refused line by number.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.cause)) << e.what();
            EXPECT_NE(std::string(e.what()).find("2 node(s) were set"), std::string::npos) << e.what();
        }
        EXPECT_EQ(server().runM("w $g(^ZR(1)),$l($g(^ZR(2))),$d(^ZR(3)),$d(^ZR(4)),$d(^CALLED)").output.trimmed(),
                  "one1000");
    }
    Kill("^ZR,^CALLED");
}

TEST_F(ZwrTransfer, SubtreeExportHoldsThatNodeAndItsDescendants)
{
    // ^ZS("a""",1) and ^ZS("a2") sort right after the "a" subtree, so the export must stop exactly
    // at its end.
    ASSERT_EQ(server().runM("k ^ZS s ^ZS(\"a\")=\"top-a\",^ZS(\"a\",1)=1,^ZS(\"a\",2,3)=2,^ZS(\"a\"\"\",1)=\"q\","
                            "^ZS(\"a2\")=\"x\",^ZS(\"b\")=\"y\",^ZS=\"global\"")
                  .exitCode,
              0);
    // Our ZWR export quotes every value, so 1 and 2 go out as "1" and "2".
    const QByteArray expected = "^ZS(\"a\")=\"top-a\"\n^ZS(\"a\",1)=\"1\"\n^ZS(\"a\",2,3)=\"2\"\n";
    for (int batch : {1, 48000}) {
        TTransferResult r;
        const QByteArray file = Export({"^ZS(\"a\")"}, TGlobalLayout::Zwr, &r, batch);
        // The first line that starts with "^" is the first node line.
        const qsizetype body = file.indexOf("\n^");
        EXPECT_EQ(file.mid(body + 1), expected) << "batch " << batch;
        EXPECT_EQ(r.Nodes, 3);
    }
    // Without a value at the top, without "^", subscripts not in canonical form.
    EXPECT_TRUE(Export({"ZS(\"a\",2)"}, TGlobalLayout::Zwr).endsWith("\n^ZS(\"a\",2,3)=\"2\"\n"));
    // The subscript 01 is made canonical: the node exported is ^ZS("a",1).
    EXPECT_TRUE(Export({"^ZS(\"a\",01)"}, TGlobalLayout::Zwr).endsWith(" ZWR\n^ZS(\"a\",1)=\"1\"\n"));
    // Import sets exactly what the file holds.
    const QByteArray file = Export({"^ZS(\"a\")"}, TGlobalLayout::Zwr);
    Kill("^ZS");
    EXPECT_EQ(Import(file, TGlobalLayout::Zwr).Nodes, 3);
    // After the import, ZWRITE shows the numeric values bare.
    EXPECT_EQ(Zwr("^ZS"), "^ZS(\"a\")=\"top-a\"\n^ZS(\"a\",1)=1\n^ZS(\"a\",2,3)=2\n");
    // Code in a subtree name is refused before anything is sent.
    EXPECT_THROW(Export({"^ZS($$X^Y)"}, TGlobalLayout::Zwr), ETransferError);
    // A subtree name is refused in the record layouts.
    EXPECT_THROW(Export({"^ZS(\"a\")"}, TGlobalLayout::CacheStream), ETransferError) << "subtrees are ZWR only";
    Kill("^ZS");
}

// ---- routines ----

class RoutineTransfer : public GtmServerTest {
protected:
    // target is wiped and recreated for every test, so the existence checks see only what that
    // test wrote.
    void SetUp() override
    {
        GtmServerTest::SetUp();
        server().connect(session);
        ASSERT_TRUE(session.Active());
        target = server().envDir() + "/r3/";
        QDir(target).removeRecursively();
        QDir().mkpath(target);
    }
    // A file that cannot be read gives "<missing>", which cannot equal real source text or an
    // empty file.
    static QByteArray Slurp(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // options is taken by value, so filling in Directory leaves the caller's copy unchanged.
    TRoutineImportResult Import(const QByteArray &data, TRoutineImportOptions options,
                                const TTransferProgress &progress = {})
    {
        QBuffer buf;
        buf.setData(data);
        buf.open(QIODevice::ReadOnly);
        // An empty Directory means the per-test target.
        if (options.Directory.isEmpty())
            options.Directory = target.toUtf8();
        return ImportRoutines(session, buf, options, progress);
    }
    static QList<QByteArray> Names(const QByteArray &data)
    {
        QBuffer buf;
        buf.setData(data);
        buf.open(QIODevice::ReadOnly);
        // Only the valid names are returned; invalid ones are dropped.
        return ListRoutineFile(buf).Names;
    }
    // The demo routines of one source directory, by routine name.
    QList<QByteArray> DemoRoutines()
    {
        QList<QByteArray> names;
        // Only the directories inside the server's environment hold the demo routines.
        for (const QString &dir : server().routineDirs()) {
            if (!dir.startsWith(server().envDir()))
                continue;
            // QDir::Name sorts the files by name, and the round-trip test relies on that order.
            for (const QString &f : QDir(dir).entryList({"*.m"}, QDir::Files, QDir::Name)) {
                // chopped(2) drops ".m"; GT.M stores a %-routine in a file whose name starts with
                // "_", so the "_" is turned back into "%".
                QByteArray n = f.chopped(2).toUtf8();
                if (n.startsWith('_'))
                    n[0] = '%';
                names.append(n);
            }
        }
        return names;
    }
    QString SourceOf(const QByteArray &name)
    {
        // The reverse of the name mapping. dir + file is joined with no separator, so each routine
        // directory string must end in "/".
        const QString file = (name.startsWith('%') ? "_" + name.mid(1) : name) + ".m";
        for (const QString &dir : server().routineDirs())
            if (QFile::exists(dir + file))
                return dir + file;
        // An empty path makes Slurp return "<missing>".
        return {};
    }
    // A source file's lines as an import writes them back: empty lines as one blank.
    static QList<QByteArray> Written(const QByteArray &text)
    {
        // The last empty part from a final newline is dropped first. For example, "A ;\n\n q\n"
        // gives "A ;", "" and " q", and the empty middle line then becomes " ".
        QList<QByteArray> lines = text.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QByteArray &l : lines)
            if (l.isEmpty())
                l = " ";
        return lines;
    }
    TOskConnect session;
    QString target;
};

// 31 characters is the longest name the listing keeps; 32 is refused.
const QByteArray Name31(31, 'N');
const QByteArray Name32(32, 'N');

TEST_F(RoutineTransfer, ListingKeepsValidNamesAndReportsTheOthers)
{
    // Two header lines, then entries, each a name line followed by its code and ended by an empty
    // line. A Caché-style name line carries "^INT^^1,2^" after the name.
    const QByteArray file = "line one\nline two\nABC\n q\n\n%XY\n q\n\n1AB\n q\n\nA-B\n q\n\n" + Name32 + "\n q\n\n" +
                            Name31 + "^INT^^1,2^\n q\n\nMACR.MAC\n q\n\n";
    QBuffer buf;
    buf.setData(file);
    buf.open(QIODevice::ReadOnly);
    const TRoutineListing listing = ListRoutineFile(buf);
    // The suffix of "MACR.MAC" is stripped and the name is kept in the listing; order follows the
    // file.
    EXPECT_EQ(listing.Names, (QList<QByteArray>{"ABC", "%XY", Name31, "MACR"}));
    // A leading digit, a "-" and a 32-character name are reported, not kept.
    EXPECT_EQ(listing.Invalid, (QList<QByteArray>{"1AB", "A-B", Name32}));
}

TEST_F(RoutineTransfer, WritesCompilesAndLinksSkippingMacEntries)
{
    // The first header line has no format marker, so the file is read as ANSI. Lines end in CR LF.
    const QByteArray file = "no marker: ANSI\r\n\r\n"
                            "ZTABC\r\nZTABC ; imported\r\n \r\n w \"abc\"\r\n q\r\n\r\n"
                            "ZTMAC.MAC\r\n #define x\r\n\r\n"
                            "%ZTXY^INT^^66000,1^\r\n%ZTXY ; percent\r\nV() q 42\r\n\r\n";
    TRoutineImportOptions options;
    // All the listed names are selected, ZTMAC among them.
    options.Selected = Names(file);
    const TRoutineImportResult r = Import(file, options);
    EXPECT_EQ(r.Written, (QList<QByteArray>{"ZTABC", "%ZTXY"}));
    // Lines are written with LF ends, and the name line itself is not written.
    EXPECT_EQ(Slurp(target + "ZTABC.m"), "ZTABC ; imported\n \n w \"abc\"\n q\n");
    // A %-routine is saved under "_".
    EXPECT_EQ(Slurp(target + "_ZTXY.m"), "%ZTXY ; percent\nV() q 42\n");
    EXPECT_FALSE(QFile::exists(target + "ZTMAC.m")) << "MAC entries are never written";
    // One memo line for each selected name, plus "All done.".
    ASSERT_EQ(r.Memo.size(), 4);
    EXPECT_EQ(r.Memo[0], "Routine ZTABC compiled successfully.");
    EXPECT_TRUE(r.Memo[1].contains("ZTMAC")) << "the checked MAC name is compiled too, and fails: " << r.Memo[1].constData();
    EXPECT_EQ(r.Memo[2], "Routine %ZTXY compiled successfully.");
    EXPECT_EQ(r.Memo[3], "All done.");
    // Linked from the directory it was written to, though that is not in $zroutines.
    EXPECT_EQ(session.Evaluate("$$V^%ZTXY"), "42");
}

TEST_F(RoutineTransfer, OverwriteChoices)
{
    // HELLO's real source directory is used, so existing routines meet each overwrite choice. The
    // original is put back at the end.
    const QString hello = SourceOf("HELLO");
    const QByteArray original = Slurp(hello);
    const QByteArray dir = QFileInfo(hello).absolutePath().toUtf8() + "/";
    const QByteArray file = "h\nh\nHELLO\nHELLO ; replaced\n q\n\nCALC\nCALC ; replaced\n q\n\n";

    TRoutineImportOptions none;
    none.Directory = dir;
    none.Selected = {"HELLO"};
    none.Overwrite = TOverwrite::None;
    // With None the existing HELLO stays as it was.
    auto r = Import(file, none);
    EXPECT_TRUE(r.Written.isEmpty());
    EXPECT_EQ(Slurp(hello), original);
    EXPECT_EQ(r.Memo, (QList<QByteArray>{"Routine HELLO compiled successfully.", "All done."}))
        << "an existing routine not written is still compiled";

    // ask copies none, so Directory and Compile carry over.
    TRoutineImportOptions ask = none;
    ask.Selected = {"HELLO", "CALC"};
    ask.Overwrite = TOverwrite::Ask;
    QList<QByteArray> asked;
    ask.Ask = [&asked](const QByteArray &name) {
        asked.append(name);
        // HELLO gets No and CALC gets Cancel. Both being asked shows that CALC also exists in that
        // directory.
        return name == "HELLO" ? TOverwriteAnswer::No : TOverwriteAnswer::Cancel;
    };
    r = Import(file, ask);
    EXPECT_EQ(asked, (QList<QByteArray>{"HELLO", "CALC"}));
    // Cancel stops everything, so not even HELLO, which was answered No, is compiled.
    EXPECT_EQ(r.Memo, QList<QByteArray>{"All done."}) << "Cancel ends the import without compiling";
    EXPECT_EQ(Slurp(hello), original);

    // all copies none, so only HELLO is selected, and only HELLO is written.
    TRoutineImportOptions all = none;
    all.Overwrite = TOverwrite::All;
    all.Compile = false;
    r = Import(file, all);
    EXPECT_EQ(r.Written, QList<QByteArray>{"HELLO"});
    EXPECT_EQ(Slurp(hello), "HELLO ; replaced\n q\n");
    QFile f(hello);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The original HELLO is written back, because later tests compare against the demo source; the
    // QFile closes when the test ends.
    f.write(original);
}

TEST_F(RoutineTransfer, CancelMidwayHeaderOnlyFilesAndMissingDirectory)
{
    const QByteArray file = "h\nh\nZTA\n q\n\nZTB\n q\n\nZTC\n q\n\nZTD\n q\n\n";
    TRoutineImportOptions options;
    options.Selected = Names(file);
    bool stop = false;
    TTransferProgress progress;
    // stop turns true when Step reports ZTC; Cancelled then reports it.
    progress.Step = [&stop](const QByteArray &item, qint64) { stop = stop || item == "ZTC"; };
    progress.Cancelled = [&stop] { return stop; };
    auto r = Import(file, options, progress);
    EXPECT_TRUE(r.Interrupted);
    // ZTA and ZTB are written and ZTC never reaches disk, so the step for ZTC has to come before
    // that routine's file is written.
    EXPECT_EQ(r.Written, (QList<QByteArray>{"ZTA", "ZTB"}));
    EXPECT_EQ(r.Memo, QList<QByteArray>{"Routine import interrupted."});
    EXPECT_TRUE(QFile::exists(target + "ZTB.m"));
    EXPECT_FALSE(QFile::exists(target + "ZTC.m"));

    // A file that has only headers lists no routines.
    options.Selected = Names("h1\r\nh2\r\n");
    EXPECT_TRUE(options.Selected.isEmpty());
    r = Import("h1\r\nh2\r\n", options);
    EXPECT_TRUE(r.Written.isEmpty());
    EXPECT_EQ(r.Memo, QList<QByteArray>{"All done."}) << "only headers: nothing written, nothing compiled";

    // Selected is still empty from the header-only case when each bad directory is tried.
    for (const QByteArray &bad : {QByteArray("USER"), QByteArray("/no/slash")}) {
        options.Directory = bad;
        EXPECT_THROW(Import(file, options), ETransferError) << bad.constData();
    }
}

TEST_F(RoutineTransfer, CompilerOutputGoesToTheMemo)
{
    TRoutineImportOptions options;
    options.Selected = {"ZTBAD"};
    // "s x=" has nothing after the "=", so the compiler rejects the routine.
    const auto r = Import("h\nh\nZTBAD\nZTBAD s x=\n q\n\n", options);
    ASSERT_EQ(r.Memo.size(), 2);
    // The memo carries GT.M's own error text in place of the success line.
    EXPECT_TRUE(r.Memo[0].contains("%GTM-E-")) << r.Memo[0].constData();
    EXPECT_FALSE(r.Memo[0].contains("compiled successfully"));
}

TEST_F(RoutineTransfer, EveryDemoRoutineRoundTripsInEachFlavour)
{
    const QList<QByteArray> names = DemoRoutines();
    // At least ten routines, so each format round-trips a real set.
    ASSERT_GE(names.size(), 10);
    for (TRoutineFormat format : {TRoutineFormat::Ansi, TRoutineFormat::Msm, TRoutineFormat::Cache}) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TRoutineExportOptions eo;
        eo.Format = format;
        eo.NameSpace = "USER";
        // ServerRoutineReader fetches each routine's text through the session.
        const TTransferResult out = ExportRoutines(session, buf, names, eo, ServerRoutineReader(session));
        EXPECT_EQ(out.Nodes, names.size());
        const QByteArray file = buf.data();
        if (format == TRoutineFormat::Cache) {
            // The Caché header carries the routine count and the namespace given in eo.
            EXPECT_TRUE(file.startsWith("Cache for Windows NT^^Export " + QByteArray::number(names.size()) +
                                        " routines from database USER^~Format=Cache.S~\r\n%RO on "));
        }
        // The file closes with empty lines after the last entry.
        EXPECT_TRUE(file.endsWith("\r\n\r\n\r\n\r\n"));
        // The target is wiped for each format, so one format's files cannot hide a missing write
        // in the next.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        TRoutineImportOptions io;
        io.Selected = Names(file);
        io.Compile = false;
        // The listing keeps the export's order, which is DemoRoutines' sorted order.
        EXPECT_EQ(io.Selected, names);
        Import(file, io);
        for (const QByteArray &name : names) {
            const QString copy = target + (name.startsWith('%') ? "_" + name.mid(1) : name) + ".m";
            // Compared through Written, because the import writes empty lines as " ".
            EXPECT_EQ(Written(Slurp(copy)), Written(Slurp(SourceOf(name))))
                << name.constData() << " in " << RoutineFormatName(format).toStdString();
        }
    }
}

TEST_F(RoutineTransfer, ExportLayoutStampsAndCancel)
{
    const QList<QByteArray> five = {"HELLO", "%DEMO", "CALC", "STRS", "LOOPS"};
    TRoutineExportOptions ansi;
    ansi.Header = "backup";
    int reads = 0;
    const TRoutineTextReader reader = ServerRoutineReader(session);
    // Counts each routine text it reads before passing the call on to the real reader.
    const TRoutineTextReader counting = [&](const QByteArray &n, const QByteArray &t, QByteArray &st,
                                            QList<QByteArray> &l) {
        ++reads;
        return reader(n, t, st, l);
    };
    TTransferProgress progress;
    // Cancelled from the second read on, so the export ends after two entries.
    progress.Cancelled = [&reads] { return reads >= 2; };
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    const TTransferResult r = ExportRoutines(session, buf, five, ansi, counting, progress);
    EXPECT_TRUE(r.Cancelled);
    const QList<QByteArray> lines = buf.data().split('\n');
    // lines[0] is the format line ending in the ANSI marker; the CR stays because the split is on
    // LF.
    EXPECT_TRUE(lines[0].endsWith("~Format=ANSI.S~\r")) << lines[0].constData();
    EXPECT_EQ(lines[1], "backup\r");
    EXPECT_EQ(lines[2], "HELLO\r");
    const QByteArray hello = Slurp(SourceOf("HELLO"));
    // HELLO's name is at index 2, then its source lines, then one empty line. With a three-line
    // HELLO, %DEMO's name would be at 2+1+3+1 = 7.
    const qsizetype second = 2 + 1 + hello.count('\n') + 1; // after HELLO's name, lines and empty line
    EXPECT_EQ(lines[second], "%DEMO\r");
    // Two whole entries end the buffer; no closing lines follow them.
    EXPECT_TRUE(buf.data().endsWith("\r\n\r\n")) << "two complete entries, no closing lines";
    EXPECT_FALSE(buf.data().endsWith("\r\n\r\n\r\n"));
    EXPECT_FALSE(buf.data().contains("\r\nCALC\r\n"));
    EXPECT_EQ(r.Nodes, 2);

    // Caché entries carry the type and the file's stamp (days,seconds).
    TRoutineExportOptions cache;
    // cache has no Header set, so its header line stays the default.
    cache.Format = TRoutineFormat::Cache;
    QBuffer c;
    c.open(QIODevice::WriteOnly);
    // "%DEMO.INT" gives the type with the name; HELLO has none.
    ExportRoutines(session, c, {"HELLO", "%DEMO.INT"}, cache, reader);
    const QList<QByteArray> clines = c.data().split('\n');
    // HELLO's name line carries INT and a stamp of two numbers, days and seconds.
    EXPECT_TRUE(QRegularExpression("^HELLO\\^INT\\^\\^\\d+,\\d+\\^\r$").match(QString(clines[2])).hasMatch())
        << clines[2].constData();
    EXPECT_TRUE(c.data().contains("\r\n%DEMO^INT^^")) << c.data().constData();
    // A routine that does not exist stops the export by name.
    QBuffer missing;
    missing.open(QIODevice::WriteOnly);
    // The export stops with ETransferError at NOSUCHRTN.
    EXPECT_THROW(ExportRoutines(session, missing, {"HELLO", "NOSUCHRTN"}, ansi, reader), ETransferError);
}

TEST_F(RoutineTransfer, RoFileImportsAndOurAnsiExportLoadsWithRi)
{
    // GT.M's %RO writes a file without a flavour marker: read as ANSI.
    const QString ro = server().envDir() + "/out.ro";
    // %RSEL is run once for each name, and the first selection is kept in x and merged back, so
    // %ZR holds both routines when CALL^%RO writes the file.
    auto r = server().runM("k %ZR d SILENT^%RSEL(\"HELLO\") m x=%ZR d SILENT^%RSEL(\"%DEMO\") m %ZR=x "
                           "s %ZD=\"" + ro + "\",%ZH=\"label\",%ZC=1 d CALL^%RO");
    ASSERT_EQ(r.exitCode, 0) << r.error.constData();
    TRoutineImportOptions options;
    options.Selected = {"HELLO", "%DEMO"};
    options.Compile = false;
    // With no format marker the file is read as ANSI.
    const auto in = Import(Slurp(ro), options);
    // %DEMO comes first in Written, though HELLO was selected first.
    EXPECT_EQ(in.Written, (QList<QByteArray>{"%DEMO", "HELLO"}));
    for (const QByteArray &name : in.Written) {
        const QString file = (name.startsWith('%') ? "_" + name.mid(1) : name) + ".m";
        // An exact byte comparison, with no Written normalisation.
        EXPECT_EQ(Slurp(target + file), Slurp(SourceOf(name))) << name.constData();
    }

    // Our ANSI export (CR LF lines) restored by GT.M's %RI into another directory.
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    const QList<QByteArray> names = {"HELLO", "CALC", "%DEMO"};
    // Default options give the ANSI layout.
    ExportRoutines(session, buf, names, TRoutineExportOptions(), ServerRoutineReader(session));
    const QString ansi = server().envDir() + "/ours.rtn";
    QFile f(ansi);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(buf.data());
    f.close();
    const QString ri = server().envDir() + "/ri/";
    QDir().mkpath(ri);
    // printf pipes three answers, one per line, to %RI's standard input: "N", the file and the
    // target directory.
    r = server().runShell("printf 'N\\n%s\\n%s\\n' \"" + ansi + "\" \"" + ri + "\" | mumps -run %RI");
    ASSERT_EQ(r.exitCode, 0) << r.error.constData();
    for (const QByteArray &name : names) {
        const QString file = (name.startsWith('%') ? "_" + name.mid(1) : name) + ".m";
        // The output of %RI is added to the message, so a failed restore shows what %RI said.
        EXPECT_EQ(Written(Slurp(ri + file)), Written(Slurp(SourceOf(name)))) << name.constData() << r.output.constData();
    }
}

#ifdef OSK_TOOL_PATH
// ---- the osk subcommands ----

struct TOskRun {
    // -1 stays when the process does not finish in time.
    int code = -1;
    QByteArray out, err;
};

class OskTransferCommands : public GtmServerTest {
protected:
    TOskRun Osk(const QStringList &args)
    {
        QProcess p;
        // The server's port goes ahead of the subcommand's own arguments.
        p.start(QStringLiteral(OSK_TOOL_PATH), QStringList{"--port", QString::number(server().port())} + args);
        TOskRun r;
        // waitForFinished also returns false when the program never started; both leave code at
        // -1.
        if (!p.waitForFinished(120000))
            return r;
        r.code = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    // Files live in a QTemporaryDir, which is removed with the fixture.
    QString Path(const QString &name) { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(OskTransferCommands, UsageErrors)
{
    // Each entry is missing a required argument or gives a value the command does not take.
    const QList<QStringList> bad = {
        {"export-routines", Path("x.rtn")},
        {"export-routines", Path("x.rtn"), "HELLO", "--format", "rtf"},
        {"import-routines", Path("x.rtn")},
        {"import-routines", Path("x.rtn"), "--dir", "/tmp/", "--overwrite", "ask"},
        {"export-globals", Path("x.gsa")},
        {"export-globals", Path("x.gsa"), "X", "--layout", "7S"},
        {"import-globals", Path("x.gsa"), "--layout"},
        {"import-globals"},
    };
    for (const QStringList &args : bad) {
        const TOskRun r = Osk(args);
        // Usage errors exit with 2, while transfer failures elsewhere exit with 1.
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("usage: osk ")) << r.err.constData();
    }
}

TEST_F(OskTransferCommands, ZwrSubtreesDetectionAndCounts)
{
    const QByteArray before = server().runM("zwr ^DEMO,^X").output;
    // A subtree and a whole global in one ZWR export.
    TOskRun r = Osk({"export-globals", Path("z.zwr"), "DEMO(\"people\")", "X", "--layout", "zwr"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    // The summary goes to stderr.
    EXPECT_TRUE(r.err.contains("Exported 14 node(s) of 2 global(s)")) << r.err.constData();
    ASSERT_EQ(server().runM("k ^DEMO(\"people\"),^X").exitCode, 0);
    // Recognised as ZWR without --layout.
    r = Osk({"import-globals", Path("z.zwr")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(r.out, "Global's import done.\n14 node(s) set.\n");
    EXPECT_EQ(server().runM("zwr ^DEMO,^X").output, before);
    // A file cut inside a line: the nodes before it are set and counted.
    QFile f(Path("z.zwr"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    // The first ^X node line. left(cut + 6) keeps its newline, "^X(" and two more bytes, so the
    // file ends inside that line.
    const qsizetype cut = whole.indexOf("\n^X(");
    ASSERT_GT(cut, 0);
    QFile part(Path("cut.zwr"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(whole.left(cut + 6));
    part.close();
    ASSERT_EQ(server().runM("k ^DEMO(\"people\"),^X").exitCode, 0);
    r = Osk({"import-globals", Path("cut.zwr"), "--layout", "zwr"});
    // The cut file fails with 1.
    EXPECT_EQ(r.code, 1);
    // The node lines before the cut: all lines but the two header lines.
    const int people = int(whole.left(cut + 1).count('\n')) - 2;
    EXPECT_TRUE(r.err.contains("\n" + QByteArray::number(people) + " node(s) were set before the import stopped."))
        << r.err.constData();
    // The walk starts at ^DEMO("people") and counts references containing "people", writing n at
    // the first one that does not, or at "".
    EXPECT_EQ(server().runM("s x=\"^DEMO(\"\"people\"\")\",n=0 f  s x=$q(@x) w:x'[\"people\" n q:x'[\"people\"  s n=n+1")
                  .output.trimmed(),
              QByteArray::number(people));
    // No ^X node was set from the cut line.
    EXPECT_EQ(server().runM("w $d(^X)").output.trimmed(), "0");
    // The whole file is imported again to restore ^DEMO("people") and ^X.
    ASSERT_EQ(Osk({"import-globals", Path("z.zwr")}).code, 0);
    EXPECT_EQ(server().runM("zwr ^DEMO,^X").output, before);
}

TEST_F(OskTransferCommands, GlobalsAndRoutinesThroughTheCommandLine)
{
    const QByteArray before = server().runM("zwr ^SIB,^X").output;
    // "S*" is a mask; "^X" is given with its "^".
    TOskRun r = Osk({"export-globals", Path("g.gsa"), "S*", "^X", "--layout", "6S", "--header", "nightly"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_TRUE(r.err.contains("Exported 110 node(s) of 2 global(s)")) << r.err.constData();
    ASSERT_EQ(server().runM("k ^SIB,^X").exitCode, 0);
    // The layout is named in long form on import.
    r = Osk({"import-globals", Path("g.gsa"), "--layout", "MSM Stream"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(r.out, "Global's import done.\n110 node(s) set.\n");
    EXPECT_EQ(server().runM("zwr ^SIB,^X").output, before);
    // A value a layout cannot carry: exit status 1, the node named, and the
    // file that was there before is left as it was.
    {
        QFile old(Path("d.gsa"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous");
    }
    r = Osk({"export-globals", Path("d.gsa"), "SIB", "DEMO", "--layout", "5S"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("^DEMO(\"ctl\")")) << r.err.constData();
    QFile old(Path("d.gsa"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The failed export left the old file unchanged.
    EXPECT_EQ(old.readAll(), "previous");
    // No other file whose name starts with "d.gsa" is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList({"d.gsa*"}, QDir::Files), QStringList{"d.gsa"});
    // An invalid global name also exits with 1.
    EXPECT_EQ(Osk({"export-globals", Path("d.gsa"), "1BAD"}).code, 1);

    // "HEL*" is expanded to HELLO, then CALC follows.
    r = Osk({"export-routines", Path("r.rtn"), "HEL*", "CALC", "--format", "msm", "--header", "two"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    QFile f(Path("r.rtn"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_TRUE(lines[0].endsWith("~Format=MSM.S~\r"));
    EXPECT_EQ(lines[1], "two\r");
    const QString target = server().envDir() + "/r5";
    QDir().mkpath(target);
    // --compile prints one success line per routine to stdout.
    r = Osk({"import-routines", Path("r.rtn"), "--dir", target, "--compile"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(r.out, "Routine HELLO compiled successfully.\nRoutine CALC compiled successfully.\nAll done.\n");
    EXPECT_TRUE(QFile::exists(target + "/HELLO.m"));
    // Both routines now exist, so none is written or compiled and only "All done." is printed.
    r = Osk({"import-routines", Path("r.rtn"), "--dir", target, "--overwrite", "none"});
    EXPECT_EQ(r.out, "All done.\n");
}

TEST_F(OskTransferCommands, RoutineImportCountsWhatItDidAndFailsOnWhatItCouldNot)
{
    // Writes go into a server routine directory, whose path ends in "/".
    const QString target = server().routineDirs()[1];
    const auto file = [this](const QString &name, const QByteArray &bytes) {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return Path(name);
    };
    // Two routines, one of them not compiling, and two invalid names.
    TOskRun r = Osk({"import-routines",
                     file("mixed.ro", "h\r\nh\r\nZICOK\r\nZICOK ; fine\r\n q\r\n\r\nZICBAD\r\nZICBAD ; bad\r\n w \"open\r\n\r\n"
                                      "1AB\r\n q\r\n\r\nA-B\r\n q\r\n\r\n\r\n"),
                     "--dir", target, "--compile"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Routine \"1AB\" is invalid name.\nRoutine \"A-B\" is invalid name.\n")) << r.err.constData();
    // The summary counts written, skipped, refused and failed routines, then names the ones that
    // did not compile.
    EXPECT_TRUE(r.err.contains("Routines: 2 written, 0 skipped, 2 refused, 1 failed.\nDid not compile: ZICBAD.\n"))
        << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("Routine ZICOK compiled successfully.\n")) << r.out.constData();
    // With failures, "All done." is not printed.
    EXPECT_FALSE(r.out.contains("All done.")) << r.out.constData();
    EXPECT_TRUE(QFile::exists(target + "ZICOK.m"));

    // Routines left as they were are no failure.
    r = Osk({"import-routines", file("ok.ro", "h\r\nh\r\nZICOK\r\nZICOK ; again\r\n q\r\n\r\n\r\n"), "--dir", target,
             "--overwrite", "none"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(r.out, "All done.\n");
    EXPECT_TRUE(r.err.contains("Routines: 0 written, 1 skipped, 0 refused, 0 failed.\n")) << r.err.constData();

    // Files that hold no routine: empty, only a header, a ZWR file.
    ASSERT_EQ(Osk({"export-globals", Path("g.zwr"), "^SIB", "--layout", "zwr"}).code, 0);
    const QStringList before = QDir(target).entryList(QDir::Files);
    // A routine import of a file holding no routine exits with 1.
    for (const QString &nothing : {file("empty.ro", ""), file("header.ro", "h\r\nh\r\n\r\n"), Path("g.zwr")}) {
        SCOPED_TRACE(nothing.toStdString());
        r = Osk({"import-routines", nothing, "--dir", target});
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(r.out.contains("All done.")) << r.out.constData();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // None of those files wrote anything into the directory.
    EXPECT_EQ(QDir(target).entryList(QDir::Files), before);

    // A write that fails stops the import; the routines written before it are named.
    ASSERT_TRUE(QFile::link("/nonexistent-oskel-dir/ZICSTOP.m", target + "ZICSTOP.m"));
    r = Osk({"import-routines",
             file("stop.ro", "h\r\nh\r\nZICW1\r\nZICW1 ;\r\n q\r\n\r\nZICSTOP\r\nZICSTOP ;\r\n q\r\n\r\n"
                             "ZICW3\r\nZICW3 ;\r\n q\r\n\r\n\r\n"),
             "--dir", target});
    // The link is removed right after the run, so it does not stay in the routine directory.
    QFile::remove(target + "ZICSTOP.m");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Written before the import stopped: ZICW1.\n")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("ZICSTOP could not be saved")) << r.err.constData();
    EXPECT_TRUE(QFile::exists(target + "ZICW1.m"));
    // ZICW3 comes after the failing routine, so the import never reached it.
    EXPECT_FALSE(QFile::exists(target + "ZICW3.m"));
}
#endif

// ---- a server in UTF-8 mode ----

TEST(Utf8Transfer, GlobalsAndRoutinesKeepTheirBytes)
{
    std::unique_ptr<GtmServer> server;
    TOskConnect session;
    // The helper may fail with ASSERT; ASSERT_NO_FATAL_FAILURE ends this test too when it does.
    ASSERT_NO_FATAL_FAILURE(startUtf8Server(server, &session));
    // Non-ASCII text in subscripts and values, counted in bytes throughout.
    session.Execute("k ^U s ^U(\"caf\xc3\xa9\")=\"\xe2\x82\xac 5\",^U(\"\xd0\xb6\",1)=$j(\"\",10)_\"\xc3\xa9\"");
    const QByteArray before = server->runM("zwr ^U").output;
    ASSERT_FALSE(before.isEmpty());
    // One stream layout and one variable layout.
    for (TGlobalLayout layout : {TGlobalLayout::CacheStream, TGlobalLayout::MsmVariable}) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TGlobalExportOptions options;
        options.Layout = layout;
        EXPECT_EQ(ExportGlobals(session, out, {"^U"}, options).Nodes, 2);
        // The value's bytes appear unchanged in the file.
        EXPECT_TRUE(out.data().contains("\xe2\x82\xac 5"));
        session.Execute("k ^U");
        QBuffer in;
        in.setData(out.data());
        in.open(QIODevice::ReadOnly);
        EXPECT_EQ(ImportGlobals(session, in, layout).Nodes, 2);
        EXPECT_EQ(server->runM("zwr ^U").output, before) << GlobalLayoutName(layout).toStdString();
    }
    // A routine with UTF-8 text is written and compiles.
    const QString target = server->envDir() + "/r3/";
    QDir().mkpath(target);
    QBuffer file;
    // Two header lines, the name line, then two lines of code; the empty line ends the entry.
    file.setData("h\nh\nZUTF\nZUTF ; caf\xc3\xa9\nV() q \"\xe2\x82\xac\"\n\n");
    file.open(QIODevice::ReadOnly);
    TRoutineImportOptions options;
    options.Directory = target.toUtf8();
    options.Selected = {"ZUTF"};
    const auto r = ImportRoutines(session, file, options);
    EXPECT_EQ(r.Memo.first(), "Routine ZUTF compiled successfully.");
    QFile written(target + "ZUTF.m");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file holds exactly the code lines with LF ends.
    EXPECT_EQ(written.readAll(), "ZUTF ; caf\xc3\xa9\nV() q \"\xe2\x82\xac\"\n");
    // $L counts characters in UTF-8 mode, so the three-byte string V returns has length 1.
    EXPECT_EQ(session.Evaluate("$l($$V^ZUTF)"), "1");
}

TEST(Utf8Transfer, ZwrMatchesMupipAndRoundTrips)
{
    std::unique_ptr<GtmServer> server;
    TOskConnect session;
    ASSERT_NO_FATAL_FAILURE(startUtf8Server(server, &session));
    // Code points GT.M does not print (U+0080, U+2028, U+FEFF, U+00AD), a byte
    // that is no UTF-8, a number, and a value too long for $ZWRITE.
    session.Execute("k ^U8 s ^U8(\"caf\xc3\xa9\")=\"\xe2\x82\xac 5\",^U8(1)=$c(128,159,160,8232,65279,173)_\"x\","
                    "^U8(2)=12.5,^U8($c(233,128))=$zch(200)_\"A\",^U8(3)=$tr($j(\"\",250000),\" \",\"\xc3\xa9\")_$c(1)");
    // Called again after the import to compare the database with the first extract.
    const auto mupip = [&] { return WithoutDateLine(MupipZwr(*server, "U8")); };
    const QByteArray theirs = mupip();
    // In UTF-8 mode mupip's header line adds "UTF-8".
    ASSERT_TRUE(theirs.startsWith("GT.M MUPIP EXTRACT UTF-8\n")) << theirs.left(100).constData();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TGlobalExportOptions options;
    options.Layout = TGlobalLayout::Zwr;
    EXPECT_EQ(ExportGlobals(session, out, {"^U8"}, options).Nodes, 5);
    // Our export must match mupip's bytes here too.
    EXPECT_EQ(WithoutDateLine(out.data()), theirs);
    session.Execute("k ^U8");
    QBuffer in;
    in.setData(out.data());
    in.open(QIODevice::ReadOnly);
    // After the import, mupip's extract must match the one taken before.
    EXPECT_EQ(ImportGlobals(session, in, TGlobalLayout::Zwr).Nodes, 5);
    EXPECT_EQ(mupip(), theirs);
}

// A run of numbered siblings holding values of every length class: short,
// longer than a chunk takes ($ZWRITE of 40,000 bytes of text, and of 50,000
// control bytes, which $ZWRITE makes about twice as long), and too long for
// $ZWRITE; in batches of one node and of many.
TEST(Utf8Transfer, ZwrRunsWithLongValuesMatchMupip)
{
    std::unique_ptr<GtmServer> server;
    TOskConnect session;
    ASSERT_NO_FATAL_FAILURE(startUtf8Server(server, &session));
    // Five nodes: short text, long text, a run of control bytes, a 210,000-byte value, and a
    // number.
    session.Execute("k ^U9 s ^U9(1)=\"\xc3\xa9\",^U9(2)=$tr($j(\"\",20000),\" \",\"\xc3\xa9\"),"
                    "^U9(3)=$tr($j(\"\",50000),\" \",$c(1)),^U9(4)=$tr($j(\"\",210000),\" \",\"b\"),^U9(5)=5");
    const QByteArray theirs = WithoutDateLine(MupipZwr(*server, "U9"));
    // Six lines: the header plus five nodes.
    ASSERT_EQ(theirs.count('\n'), 6);
    // Batches of one node and of all of them.
    for (int batch : {1, 1000000}) {
        qint64 nodes = 0;
        EXPECT_EQ(OurZwr(session, "^U9", batch, nodes), theirs) << "batch " << batch;
        EXPECT_EQ(nodes, 5);
    }
    // ^U9 is killed at the end of the test.
    session.Execute("k ^U9");
}

} // namespace
