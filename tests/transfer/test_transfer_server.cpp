// Import and export against a real GT.M server (the demo environment), and
// interchange with GT.M's own tools (mupip extract/load, %RO, %RI).

#include "support/gtmserver.h"
#include "session/oskconnect.h"
#include "transfer/core/globalfile.h"
#include "transfer/globaltransfer.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Each test opens its own session against the one server the suite shares, so globals a test sets
// or kills are seen by the tests after it. Tests therefore remove what they add and rebuild any
// demo globals they kill.
class GlobalTransfer : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        server().connect(session);
        ASSERT_TRUE(session.Active());
    }
    // The global's nodes as ZWRITE shows them, read by a separate M job.
    QByteArray Zwr(const QString &names)
    {
        // The exit code is checked without ASSERT, so the output is still returned and compared; a
        // failing M job also shows up as a mismatch.
        const auto r = server().runM("zwr " + names);
        EXPECT_EQ(r.exitCode, 0) << r.error.constData();
        return r.output;
    }
    void Kill(const QString &names) { ASSERT_EQ(server().runM("k " + names).exitCode, 0); }
    // Export writes into an in-memory buffer with the fixed header text "hdr" and returns the
    // whole file. BatchBytes bounds the bytes per request, so smaller values mean more round
    // trips.
    QByteArray Export(const QList<QByteArray> &names, TGlobalLayout layout, TTransferResult *result = nullptr,
                      int batch = 48000, const TTransferProgress &progress = {})
    {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TGlobalExportOptions options;
        options.Layout = layout;
        options.Header = "hdr";
        options.BatchBytes = batch;
        const TTransferResult r = ExportGlobals(session, buf, names, options, progress);
        if (result)
            *result = r;
        return buf.data();
    }
    // The layout is given, not detected, and batch bounds the bytes sent per request.
    TTransferResult Import(const QByteArray &data, TGlobalLayout layout, int batch = 32000,
                           const TTransferProgress &progress = {})
    {
        QBuffer buf;
        buf.setData(data);
        buf.open(QIODevice::ReadOnly);
        return ImportGlobals(session, buf, layout, progress, batch);
    }
    TOskConnect session;
};

const TGlobalLayout AllLayouts[] = {TGlobalLayout::CacheStream, TGlobalLayout::MsmStream,
                                    TGlobalLayout::CacheVariable, TGlobalLayout::MsmVariable};

TEST_F(GlobalTransfer, ListsGlobalNamesWithMasks)
{
    // Removed first so that names left by an earlier failed run do not change the expected list of
    // demo globals.
    Kill("^ZT1,^ZT2");
    EXPECT_EQ(ListGlobalNames(session), (QList<QByteArray>{"^DEMO", "^SIB", "^X"}));
    ASSERT_EQ(server().runM("s ^ZT1=1,^ZT2(1)=2,^%Q=3").exitCode, 0);
    EXPECT_EQ(ListGlobalNames(session, "ZT*"), (QList<QByteArray>{"^ZT1", "^ZT2"}));
    // "?" matches a single character, and a leading ^ in the mask is accepted.
    EXPECT_EQ(ListGlobalNames(session, "^?T1"), QList<QByteArray>{"^ZT1"});
    EXPECT_EQ(ListGlobalNames(session).first(), "^%Q") << "^% names come first";
    Kill("^ZT1,^ZT2,^%Q");
}

TEST_F(GlobalTransfer, TopNodeFirstThenQueryOrderAndEndItems)
{
    // ^A has a top value and a child with an empty value, so the test checks both the top-first
    // order and that the empty value is written.
    ASSERT_EQ(server().runM("k ^A s ^A=\"top\",^A(1)=\"one\",^A(1,2)=\"\"").exitCode, 0);
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    {
        TGlobalFileWriter w(expected, TGlobalLayout::MsmStream);
        w.WriteNode("^A", "top");
        w.WriteNode("^A(1)", "one");
        w.WriteNode("^A(1,2)", "");
        w.EndGlobal();
        // ^X has no top-node value: it starts with its first $QUERY node.
        w.WriteNode("^X(1)", "first");
    }
    TTransferResult r;
    const QByteArray file = Export({"^A", "X"}, TGlobalLayout::MsmStream, &r);
    // The comparison starts at the first node line, which skips the header items.
    const qsizetype body = file.indexOf("^A\r\n");
    ASSERT_GT(body, 0);
    EXPECT_TRUE(file.mid(body).startsWith(expected.data())) << file.left(400).constData();
    EXPECT_TRUE(file.startsWith("OSKRE ")) << "info item first in the MSM layouts";
    // In MsmStream each global ends with two "*" lines and the file ends with two "**" lines. With
    // two globals, the file ends with ^X's "*" pair followed by the "**" pair.
    EXPECT_TRUE(file.endsWith("*\r\n*\r\n**\r\n**\r\n"));
    EXPECT_EQ(r.Globals, 2);
    Kill("^A");
}

TEST_F(GlobalTransfer, EveryDemoGlobalRoundTripsInTheVariableLayouts)
{
    // Only the variable layouts can carry ^DEMO's CR and LF value, so all three demo globals go
    // through them. The ZWRITE text before and after must match byte for byte.
    const QList<QByteArray> names = ListGlobalNames(session);
    const QByteArray before = Zwr("^DEMO,^SIB,^X");
    ASSERT_FALSE(before.isEmpty());
    for (TGlobalLayout layout : {TGlobalLayout::CacheVariable, TGlobalLayout::MsmVariable}) {
        TTransferResult out;
        const QByteArray file = Export(names, layout, &out);
        EXPECT_EQ(out.Globals, 3);
        // Killing the globals before the import means a node missing from the file cannot survive
        // and hide the loss.
        Kill("^DEMO,^SIB,^X");
        const TTransferResult in = Import(file, layout);
        EXPECT_EQ(in.Nodes, out.Nodes);
        EXPECT_EQ(Zwr("^DEMO,^SIB,^X"), before) << GlobalLayoutName(layout).toStdString();
    }
}

TEST_F(GlobalTransfer, StreamLayoutsRefuseALineFeedValueByName)
{
    // ^DEMO("ctl") holds a CR and an LF: no stream layout can carry it.
    for (TGlobalLayout layout : {TGlobalLayout::CacheStream, TGlobalLayout::MsmStream}) {
        try {
            // The writer refuses during export and names the node, so no stream file is produced.
            Export({"^DEMO"}, layout);
            ADD_FAILURE() << "exported";
        } catch (const ETransferError &e) {
            EXPECT_NE(std::string(e.what()).find("^DEMO(\"ctl\")"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("line feed"), std::string::npos) << e.what();
        }
    }
    // The other globals go through the stream layouts whole.
    const QByteArray before = Zwr("^SIB,^X");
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
    ASSERT_EQ(server().runM("s ^B(\"empty\")=\"\",^B(\"max\")=$tr($j(\"\",32767),\" \",\"m\")").exitCode, 0);
    const QByteArray before = Zwr("^B");
    for (TGlobalLayout layout : AllLayouts) {
        TTransferResult out;
        const QByteArray file = Export({"^B"}, layout, &out, 1000);
        EXPECT_EQ(out.Nodes, 2002);
        // With 2,002 nodes, fewer than 400 requests means more than five nodes per request on
        // average.
        EXPECT_LT(out.Requests, out.Nodes / 5) << "many nodes per request";
        Kill("^B");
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
            EXPECT_NE(std::string(e.what()).find("^B(\"big\"): it is 32768 bytes"), std::string::npos) << e.what();
        }
    }
    Kill("^B");
}

TEST_F(GlobalTransfer, CancelledExportLeavesAFileThatImportsCleanly)
{
    for (TGlobalLayout layout : AllLayouts) {
        int polls = 0;
        TTransferProgress progress;
        // Cancelled returns true from the 41st poll on, so the export stops partway through its
        // 500-byte batches.
        progress.Cancelled = [&polls] { return ++polls > 40; };
        TTransferResult out;
        const QByteArray file = Export({"^SIB", "^X"}, layout, &out, 500, progress);
        EXPECT_TRUE(out.Cancelled);
        ASSERT_GT(out.Nodes, 0);
        Kill("^SIB");
        const TTransferResult in = Import(file, layout);
        EXPECT_EQ(in.Nodes, out.Nodes) << GlobalLayoutName(layout).toStdString();
        // n starts at 1 when ^SIB's top node has data ($d#2) and grows by one per $QUERY step. It
        // is written once $QUERY returns empty, giving ^SIB's node count.
        const auto r = server().runM("s n=$d(^SIB)#2,x=\"^SIB\" f  s x=$q(@x) w:x=\"\" n q:x=\"\"  s n=n+1");
        EXPECT_EQ(r.output.trimmed().toLongLong(), out.Nodes);
    }
    // Rebuilds ^SIB as the demo environment has it, since the other tests of the suite read it.
    ASSERT_EQ(server().runM("k ^SIB s ^SIB=\"100 items\" f i=1:1:100 s ^SIB(\"items\",i)=\"item \"_i").exitCode, 0);
}

TEST_F(GlobalTransfer, ImportReportsServerErrorsAndRefusesCode)
{
    Kill("^C,^CALLED");
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    TGlobalFileWriter w(buf, TGlobalLayout::CacheStream);
    w.WriteHeader("", "x");
    w.WriteNode("^C(1)", "one");
    // A 1,100-byte subscript is over the server's key size, so setting this node fails on the
    // server.
    w.WriteNode("^C(\"" + QByteArray(1100, 'k') + "\")", "too long a key");
    w.WriteNode("^C(3)", "three");
    w.EndFile();
    try {
        Import(buf.data(), TGlobalLayout::CacheStream);
        ADD_FAILURE() << "a key over the key size was imported silently";
    } catch (const ETransferError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Cannot set ^C(\"kkk"), std::string::npos) << what;
        EXPECT_NE(what.find("GVSUBOFLOW"), std::string::npos) << what;
    }
    // Nodes set before the failure stay, and the import stops there: ^C(3), which comes after it,
    // is never set.
    EXPECT_EQ(server().runM("w $g(^C(1)),\"/\",$d(^C(3))").output.trimmed(), "one/0") << "nodes before the failing one stay";

    // A reference whose subscript would call code is refused before anything is sent.
    const QByteArray hostile = "h\r\ni\r\n^C(5)\r\nfive\r\n^C($i(^CALLED))\r\nx\r\n";
    EXPECT_THROW(Import(hostile, TGlobalLayout::CacheStream), ETransferError);
    // ^CALLED stays undefined because the subscript that would increment it is never evaluated.
    EXPECT_EQ(server().runM("w $d(^CALLED)").output.trimmed(), "0");
    // A reference not starting with "^" ends the import like the end of the file.
    EXPECT_EQ(Import("h\r\ni\r\n^C(6)\r\nsix\r\nC(7)\r\nseven\r\n", TGlobalLayout::CacheStream).Nodes, 1);
    EXPECT_EQ(server().runM("w $g(^C(6)),$d(^C(7))").output.trimmed(), "six0");
    Kill("^C,^CALLED");
}

} // namespace
