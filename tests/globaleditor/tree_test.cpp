// The global tree against a private GT.M server over the demo globals (^X,
// ^DEMO, ^SIB) and globals each test makes for itself.

#include "support/fakeserver.h"
#include "support/gtmserver.h"

#include "global-editor/globalmtext.h"
#include "global-editor/globaltext.h"
#include "global-editor/globaltree.h"

#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/scriptedmessages.h"

#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "globaleditor_tree_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

const QString kIllegal = QStringLiteral(
    "Illegal reference expression.\nEmpty string or not global reference or direct namespace reference.");

QStringList Captions(const TGlobalRow *parent)
{
    QStringList out;
    for (const auto &row : parent->Children)
        out << row->Caption;
    return out;
}

QStringList TopCaptions(const TGlobalTreeModel &model)
{
    QStringList out;
    for (int i = 0; i < model.TopCount(); ++i)
        out << model.Top(i)->Caption;
    return out;
}

// The chain of captions from a top row down its first children.
QStringList Chain(const TGlobalRow *row)
{
    QStringList out;
    for (; row; row = row->ChildCount() ? row->Child(0) : nullptr)
        out << row->Caption;
    return out;
}

} // namespace

class GlobalTreeTest : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        App();
        SetPassThroughText(false);
        SetConnectionEncoding(QString());  // server bytes are UTF-8: shown as they are
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        server().connect(session);
        ASSERT_TRUE(session.Active());
        tree = std::make_unique<TGlobalTree>(session);
    }
    void TearDown() override
    {
        tree.reset();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "hourglass left on";
    }

    // Runs M commands in the session's job.
    void M(const QByteArray &command) { session.Execute(command); }
    QByteArray Value(const QByteArray &expression) { return session.Evaluate(expression); }
    TGlobalRow *Top(int i = 0) { return tree->Model().Top(i); }
    int TopCount() { return tree->Model().TopCount(); }

    TScriptedMessages messages;
    TScopedMessageLayer layer{messages};
    TOskConnect session;
    std::unique_ptr<TGlobalTree> tree;
};

// Levels with no subscripts, with exactly FetchTimes + 1 and FetchTimes + 2:
// the placeholder appears when the batch was full, and continuing it adds
// what is left and no further placeholder.
TEST_F(GlobalTreeTest, BatchesEndWithAPlaceholderWhenFull)
{
    M("k ^GTLVL s ^GTLVL(0)=\"none\" f n=4,5 f i=1:1:n s ^GTLVL(n,i)=\"v\"_i");
    tree->FetchTimes = 3;

    struct Case {
        int children;
        QStringList first;
        QStringList afterContinue;
    };
    const Case cases[] = {
        {0, {}, {}},
        {4,
         {"^GTLVL(4,\"1\")=v1", "^GTLVL(4,\"2\")=v2", "^GTLVL(4,\"3\")=v3", "^GTLVL(4,\"4\")=v4", "..."},
         {"^GTLVL(4,\"1\")=v1", "^GTLVL(4,\"2\")=v2", "^GTLVL(4,\"3\")=v3", "^GTLVL(4,\"4\")=v4"}},
        {5,
         {"^GTLVL(5,\"1\")=v1", "^GTLVL(5,\"2\")=v2", "^GTLVL(5,\"3\")=v3", "^GTLVL(5,\"4\")=v4", "..."},
         {"^GTLVL(5,\"1\")=v1", "^GTLVL(5,\"2\")=v2", "^GTLVL(5,\"3\")=v3", "^GTLVL(5,\"4\")=v4",
          "^GTLVL(5,\"5\")=v5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.children);
        tree->OpenReference(QStringLiteral("^GTLVL(%1)").arg(c.children));
        ASSERT_EQ(TopCount(), 1);
        TGlobalRow *top = Top();
        if (c.children == 0) {
            EXPECT_EQ(top->Caption, "^GTLVL(0)=none");
            EXPECT_FALSE(top->HasChildren);
            EXPECT_EQ(tree->FetchLevel(top, nullptr), 0);  // nothing below: no rows, no placeholder
            EXPECT_EQ(top->ChildCount(), 0);
            continue;
        }
        EXPECT_EQ(Captions(top), c.first);
        ASSERT_TRUE(top->LastChild()->IsPlaceholder());
        tree->ContinueLevel(top->LastChild());
        EXPECT_EQ(Captions(top), c.afterContinue);
    }
}

// A batch is one request however many rows it brings, and it reads the next
// rows of the level ahead: they are shown only when the level is continued,
// with no further wait for the server; continuing sends the read of the rows
// after them at once, and a kill in between makes the continuation read
// afresh.
TEST_F(GlobalTreeTest, LevelsReadAheadAndShowOnlyWhenContinued)
{
    M("k ^GTRA f i=1:1:100 s ^GTRA(i)=\"item \"_i");
    int before = tree->RequestCount();
    tree->OpenReference(QStringLiteral("^GTRA"));
    EXPECT_EQ(tree->RequestCount() - before, 2);  // the top node, then its first batch
    TGlobalRow *top = Top();
    ASSERT_EQ(top->ChildCount(), 42);  // 41 rows and the placeholder with the default 40
    EXPECT_EQ(top->Child(40)->Caption, "^GTRA(\"41\")=item 41");

    // Continuing right after the last row shown: the rows read ahead, and
    // the read of the rest sent.
    before = tree->RequestCount();
    EXPECT_EQ(tree->FetchLevel(top, top->Child(40)), 42);
    EXPECT_EQ(tree->RequestCount() - before, 1);
    EXPECT_TRUE(session.ReplyOutstanding());
    EXPECT_EQ(top->Child(42)->Caption, "^GTRA(\"42\")=item 42");
    EXPECT_TRUE(top->Child(41)->IsPlaceholder());  // the caller removes the old one

    // Fetch Next shows the next batch and the value of the row it selects,
    // read with it.
    tree->OpenReference(QStringLiteral("^GTRA"));
    EXPECT_FALSE(session.ReplyOutstanding());  // dropped with the tree it was read for
    top = Top();
    before = tree->RequestCount();
    tree->FetchNext(top);
    EXPECT_EQ(tree->RequestCount() - before, 1);
    ASSERT_EQ(top->ChildCount(), 83);
    EXPECT_EQ(tree->Selected(), top->Child(81));
    EXPECT_EQ(tree->NameText(), "^GTRA(\"82\")");
    EXPECT_EQ(tree->MemoText(), "\"item 82\"");

    // The end of the level: the read sent before, the last rows and no
    // placeholder.
    tree->FetchNext(top);
    EXPECT_EQ(tree->RequestCount() - before, 1);
    EXPECT_FALSE(session.ReplyOutstanding());
    EXPECT_EQ(top->ChildCount(), 100);
    EXPECT_EQ(top->LastChild()->Caption, "^GTRA(\"100\")=item 100");
    EXPECT_EQ(tree->Selected(), top->Child(98));
    EXPECT_EQ(tree->MemoText(), "\"item 99\"");

    // A kill through the window between two batches: the next batch is read
    // again and does not show the killed node.
    tree->OpenReference(QStringLiteral("^GTRA"));
    top = Top();
    tree->KillData(QStringLiteral("^GTRA(\"60\")"));
    before = tree->RequestCount();
    tree->FetchNext(top);
    EXPECT_EQ(tree->RequestCount() - before, 1);
    ASSERT_EQ(top->ChildCount(), 83);
    EXPECT_FALSE(Captions(top).contains("^GTRA(\"60\")=item 60"));
    EXPECT_EQ(top->Child(81)->Caption, "^GTRA(\"83\")=item 83");
}

// The read sent while a level's rows are shown: requests made before its
// rows are needed get their own replies, and a write or kill through the
// tree in between keeps what was read before it from being shown.
TEST_F(GlobalTreeTest, ReadsSentAheadNeverShowWhatAWriteOrKillChanged)
{
    M("k ^GTPW f i=1:1:1000 s ^GTPW(i)=\"v\"_i");
    tree->OpenReference(QStringLiteral("^GTPW"));
    TGlobalRow *top = Top();
    tree->FetchNext(top);  // rows 42..82 shown, the read of 83.. sent
    ASSERT_EQ(top->ChildCount(), 83);
    ASSERT_TRUE(session.ReplyOutstanding());

    // Requests made meanwhile are answered by their own replies.
    EXPECT_EQ(tree->EvaluateTolerant("^GTPW(7)"), "v7");
    tree->SetSelected(top->Child(10));
    tree->ShowRow();
    EXPECT_EQ(tree->MemoText(), "\"v11\"");
    int before = tree->RequestCount();
    tree->FetchNext(top);  // 83..123 from the read sent, the next read sent
    EXPECT_EQ(tree->RequestCount() - before, 1);
    ASSERT_EQ(top->ChildCount(), 124);
    EXPECT_EQ(top->Child(82)->Caption, "^GTPW(\"83\")=v83");
    EXPECT_EQ(top->Child(122)->Caption, "^GTPW(\"123\")=v123");

    // A write of the selected row whose value expression also changes a row
    // the read sent ahead had already read.
    ASSERT_TRUE(session.ReplyOutstanding());
    tree->SetSelected(top->Child(41));
    tree->WriteData(QStringLiteral("^GTPW(\"42\")"), QStringLiteral("$i(^GTPW(130),5)"));
    ASSERT_EQ(Top(), top);  // the row refreshed in place, the tree kept
    EXPECT_EQ(top->Child(41)->Caption, "^GTPW(\"42\")=5");
    tree->FetchNext(top);
    ASSERT_EQ(top->ChildCount(), 165);
    EXPECT_EQ(top->Child(129)->Caption, "^GTPW(\"130\")=5");

    // A kill of a row the read sent ahead had read.
    ASSERT_TRUE(session.ReplyOutstanding());
    tree->KillData(QStringLiteral("^GTPW(170)"));
    ASSERT_EQ(Top(), top);
    tree->FetchNext(top);
    EXPECT_FALSE(Captions(top).contains("^GTPW(\"170\")=v170"));
    EXPECT_EQ(top->Child(168)->Caption, "^GTPW(\"169\")=v169");
    EXPECT_EQ(top->Child(169)->Caption, "^GTPW(\"171\")=v171");

    // The rest of the level, every row once and in order.
    while (top->LastChild()->IsPlaceholder())
        tree->FetchNext(top);
    ASSERT_EQ(top->ChildCount(), 999);
    for (int i = 0; i < 999; ++i) {
        const int n = i < 169 ? i + 1 : i + 2;
        ASSERT_TRUE(top->Child(i)->Caption.startsWith(QStringLiteral("^GTPW(\"%1\")=").arg(n))) << i;
    }
    EXPECT_FALSE(session.ReplyOutstanding());
}

// Levels whose replies cross the server's pieces, chunks and the byte budget
// of the reads sent ahead at every point: each row once, in order, with its
// caption, and no reply left behind.
TEST_F(GlobalTreeTest, EveryRowOfALongLevelArrivesOnceInOrder)
{
    struct Case {
        int valueLength;  // 0: nodes without data, with a child each
        int rows;
    } cases[] = {{1, 3000}, {37, 2500}, {450, 900}, {0, 700}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.valueLength);
        const QByteArray set = c.valueLength
            ? "s ^GTLONG(i)=$tr($j(\"\"," + QByteArray::number(c.valueLength - 1) + "),\" \",\"x\")_(i#10)"
            : QByteArray("s ^GTLONG(i,1)=i");
        M("k ^GTLONG f i=1:1:" + QByteArray::number(c.rows) + " " + set);
        tree->OpenReference(QStringLiteral("^GTLONG"));
        TGlobalRow *top = Top();
        while (top->LastChild()->IsPlaceholder())
            tree->FetchNext(top);
        ASSERT_EQ(top->ChildCount(), c.rows);
        for (int i = 0; i < c.rows; ++i) {
            QString expected = QStringLiteral("^GTLONG(\"%1\")").arg(i + 1);
            if (c.valueLength) {
                const QString value = QString(c.valueLength - 1, 'x') + QString::number((i + 1) % 10);
                expected += "=" + (value.size() > 200 ? value.left(200) + "..." : value);
            }
            ASSERT_EQ(top->Child(i)->Caption, expected) << i;
            ASSERT_EQ(top->Child(i)->HasChildren, c.valueLength == 0) << i;
        }
        EXPECT_FALSE(session.ReplyOutstanding());
    }
}

namespace {

// A batch's reply: per subscript "len,sub" "1," "len,value", then "." and
// the end flag.
QByteArray BatchReply(int from, int to, bool atEnd)
{
    QByteArray entries;
    for (int i = from; i <= to; ++i) {
        const QByteArray sub = QByteArray::number(i), value = "v" + sub;
        entries += QByteArray::number(sub.size()) + "," + sub + "1," + QByteArray::number(value.size()) + "," + value;
    }
    return FakeServer::GoOn(entries + "." + (atEnd ? "1" : "0")) + FakeServer::Ok();
}

} // namespace

// An error in the reply of a read sent ahead reaches the Fetch Next that
// needs its rows (the next one asks again), and is dropped with the rows
// when the tree moves on before they are needed; a read lost with its
// connection is sent again on the new one.
TEST(GlobalTreeReadsSentAhead, AnErrorReachesTheBatchThatNeedsItOrGoesWithTheTree)
{
    App();
    SetPassThroughText(false);
    SetConnectionEncoding(QString());
    // MaxLen 200 and one more character, of up to four bytes in UTF-8.
    const int valueBytes = ServerTextIsUtf8() ? 804 : 201;
    const QByteArray error = QByteArray("<UNDEF>", 8);
    const auto request = [](const QByteArray &command) { return FakeServer::Request("x", command); };
    const QByteArray openE = request(GlobalM::NodeState("^E", valueBytes));
    const QByteArray firstBatch = request(GlobalM::FetchBatch("^E", "", 4, valueBytes));
    const QByteArray sentAhead = request(GlobalM::FetchBatch("^E", "4", 16, valueBytes, TGlobalTree::kSentReadBytes));
    enum Case { Needed, NotNeeded, Reconnected };
    for (const Case c : {Needed, NotNeeded, Reconnected}) {
        SCOPED_TRACE(c);
        const bool needed = c == Needed;
        FakeServer server;
        server.send(FakeServer::Greeting("1"))
            .expect(openE)
            .send(FakeServer::GoOn("10,") + FakeServer::Ok())
            .expect(firstBatch)
            .send(BatchReply(1, 4, false))
            .expect(sentAhead);
        if (c == Reconnected) {
            server.pause(100)
                .accept()
                .send(FakeServer::Greeting("2"))
                .expect(sentAhead)
                .send(BatchReply(5, 6, true));
        } else {
            server.send(FakeServer::GoOn("1,") + error);
        }
        if (needed) {
            server.expect(sentAhead).send(BatchReply(5, 6, true));
        } else if (c == NotNeeded) {
            server.expect(request(GlobalM::NodeState("^F", valueBytes)))
                .send(FakeServer::GoOn("1,") + FakeServer::GoOn("f") + FakeServer::Ok());
        }
        server.start();
        TOskConnect session;
        session.SetServerAddress("127.0.0.1");
        session.SetServerPort(server.port());
        session.SetActive(true);
        ASSERT_TRUE(session.Active());
        TGlobalTree tree(session);
        tree.FetchTimes = 1;
        tree.OpenReference(QStringLiteral("^E"));
        TGlobalRow *top = tree.Model().Top(0);
        tree.FetchNext(top);  // rows 3 and 4 read before; the read of 5.. sent
        ASSERT_EQ(Captions(top), (QStringList{"^E(\"1\")=v1", "^E(\"2\")=v2", "^E(\"3\")=v3", "^E(\"4\")=v4", "..."}));
        if (needed) {
            try {
                tree.FetchNext(top);
                ADD_FAILURE() << "the error of the read sent ahead was lost";
            } catch (const EMConnectError &e) {
                EXPECT_NE(std::string(e.what()).find("<UNDEF>"), std::string::npos) << e.what();
            }
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(top->ChildCount(), 5);  // the rows shown stay
            tree.FetchNext(top);
            EXPECT_EQ(Captions(top), (QStringList{"^E(\"1\")=v1", "^E(\"2\")=v2", "^E(\"3\")=v3", "^E(\"4\")=v4",
                                                  "^E(\"5\")=v5", "^E(\"6\")=v6", "..."}));
        } else if (c == NotNeeded) {
            tree.OpenReference(QStringLiteral("^F"));
            EXPECT_EQ(TopCaptions(tree.Model()), QStringList{"^F=f"});
        } else {
            session.SetActive(false);
            session.SetActive(true);
            ASSERT_TRUE(session.Active());
            tree.FetchNext(top);
            EXPECT_EQ(Captions(top), (QStringList{"^E(\"1\")=v1", "^E(\"2\")=v2", "^E(\"3\")=v3", "^E(\"4\")=v4",
                                                  "^E(\"5\")=v5", "^E(\"6\")=v6", "..."}));
        }
        EXPECT_FALSE(session.ReplyOutstanding());
        EXPECT_TRUE(server.waitDone());
        EXPECT_TRUE(server.errors().isEmpty()) << server.errors().join(QLatin1Char('\n')).toStdString();
    }
}

// A subscript holding a quote is doubled in references, and when it ends a
// batch the continuation starts after it instead of repeating it.
TEST_F(GlobalTreeTest, QuotedSubscriptAtBatchBoundary)
{
    M("k ^GTQ s ^GTQ(\"a\")=1,^GTQ(\"b\"\"c\")=\"q\",^GTQ(\"b\"\"c\",1)=\"below\",^GTQ(\"d\")=3");
    tree->FetchTimes = 1;
    tree->OpenReference(QStringLiteral("^GTQ"));
    TGlobalRow *top = Top();
    ASSERT_EQ(Captions(top), (QStringList{"^GTQ(\"a\")=1", "^GTQ(\"b\"\"c\")=q", "..."}));
    TGlobalRow *quoted = top->Child(1);
    EXPECT_EQ(quoted->Node->Reference, "^GTQ(\"b\"\"c\"");
    EXPECT_TRUE(quoted->HasChildren);
    tree->ContinueLevel(top->LastChild());
    EXPECT_EQ(Captions(top), (QStringList{"^GTQ(\"a\")=1", "^GTQ(\"b\"\"c\")=q", "^GTQ(\"d\")=3"}));
    EXPECT_EQ(tree->Selected(), top->Child(2));  // the first new row

    // Its own level is reached through the doubled quote.
    tree->Expanding(quoted);
    EXPECT_EQ(Captions(quoted), QStringList{"^GTQ(\"b\"\"c\",\"1\")=below"});

    // Selecting it shows the value (the reference is not "repaired" again).
    tree->SetSelected(quoted);
    tree->ShowRow();
    EXPECT_EQ(tree->NameText(), "^GTQ(\"b\"\"c\")");
    EXPECT_EQ(tree->MemoText(), "\"q\"");
}

TEST_F(GlobalTreeTest, CaptionsShortenLongValuesAndHideControlCharacters)
{
    tree->OpenReference(QStringLiteral("^DEMO"));
    TGlobalRow *top = Top();
    EXPECT_EQ(top->Caption, "^DEMO=Demo data");
    QString ctl, longValue, controlSubscript;
    for (const auto &row : top->Children) {
        if (row->Caption.startsWith("^DEMO(\"ctl\")"))
            ctl = row->Caption;
        if (row->Caption.startsWith("^DEMO(\"long\")"))
            longValue = row->Caption;
        if (row->Caption.startsWith("^DEMO(\"c."))
            controlSubscript = row->Caption;
    }
    EXPECT_EQ(ctl, "^DEMO(\"ctl\")=tab.bell.cr.lf.end");
    // 200 characters of the 1,650-byte value, then the mark.
    EXPECT_EQ(longValue, "^DEMO(\"long\")=" + QString::fromLatin1(Value("$e(^DEMO(\"long\"),1,200)")) + "...");
    EXPECT_EQ(controlSubscript, "^DEMO(\"c.d\")=subscript with $C(1)");

    tree->MaxLen = 5;
    tree->OpenReference(QStringLiteral("^DEMO(\"people\",1)"));
    EXPECT_EQ(Captions(Top()), (QStringList{"^DEMO(\"people\",1,\"born\")=1970-...",
                                           "^DEMO(\"people\",1,\"name\")=Smith..."}));
}

// A value longer than one reply chunk (32,000 bytes) reaches the value box whole.
TEST_F(GlobalTreeTest, LongValueShownWhole)
{
    M("s ^GTBIG=$tr($j(\"\",70000),\" \",\"a\")_\"end\"");
    tree->OpenReference(QStringLiteral("^GTBIG"));
    ASSERT_EQ(TopCount(), 1);
    EXPECT_EQ(Top()->Caption, "^GTBIG=" + QString(200, 'a') + "...");
    tree->SetSelected(Top());
    tree->ShowRow();
    EXPECT_EQ(tree->MemoText(), "\"" + QString(70000, 'a') + "end\"");

    // Captions longer than a batch may carry fetch their values one by one.
    tree->MaxLen = 200000;
    tree->OpenReference(QStringLiteral("^GTBIG"));
    EXPECT_EQ(Top()->Caption.size(), QStringLiteral("^GTBIG=").size() + 70003);
}

TEST_F(GlobalTreeTest, NameBoxTextsThatOpenNothing)
{
    tree->OpenReference(QStringLiteral("^X"));
    ASSERT_EQ(TopCount(), 1);

    struct Case {
        QString text;
        bool message;
        bool emptied;
    };
    const Case cases[] = {
        {"^X(1", false, false},          // no closing parenthesis: the tree stays
        {"abc", true, true},
        {"^|\"ns\"|X", true, true},      // extended reference
        {"", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        tree->OpenReference(QStringLiteral("^X"));
        messages.Clear();
        tree->OpenReference(c.text);
        EXPECT_EQ(messages.Texts(), c.message ? QStringList{kIllegal} : QStringList{});
        if (c.message) {
            EXPECT_EQ(messages.Shown().first().Icon, miError);
        }
        EXPECT_EQ(TopCount(), c.emptied ? 0 : 1);
    }
    tree->OpenReference(QStringLiteral("^NOSUCHGLOBAL"));  // $DATA 0: empty, no message
    EXPECT_EQ(TopCount(), 0);
    EXPECT_TRUE(messages.Texts().isEmpty());
}

TEST_F(GlobalTreeTest, NodeWithChildrenAndNoData)
{
    QSignalSpy expanded(tree.get(), &TGlobalTree::ExpandRow);
    tree->OpenReference(QStringLiteral("^X(\"a\")"));
    ASSERT_EQ(TopCount(), 1);
    TGlobalRow *top = Top();
    EXPECT_EQ(top->Caption, "^X(\"a\")");
    EXPECT_TRUE(top->HasChildren);
    ASSERT_EQ(expanded.count(), 1);
    EXPECT_EQ(expanded.at(0).at(0).value<TGlobalRow *>(), top);
    EXPECT_EQ(Captions(top), (QStringList{"^X(\"a\",\"1\")=one", "^X(\"a\",\"2\")=two", "^X(\"a\",\"b\")=bee"}));
    for (const auto &row : top->Children)
        EXPECT_TRUE(row->Node->Reference.startsWith("^X(\"a\","));
    EXPECT_EQ(tree->Selected(), nullptr);  // opening selects nothing
}

TEST_F(GlobalTreeTest, WildcardSearch)
{
    M("k ^GTW f i=1:1:9 s ^GTW(i)=i");
    M("s ^GTW(\"a\")=\"A\",^GTW(\"a\",\"b\",\"deep\")=\"D\",^GTW(\"k\",\"a?\")=\"lit\",^GTW(\"k\",\"ab\")=\"no\"");
    M("s ^GTW(\"q\"\"x\",\"a?\")=\"quoted\",^GTW(\"c\"_$c(1),\"a?\")=\"ctl\"");

    // "*" spans commas: every data node below ^GTW("a"), each as its own chain.
    tree->OpenReference(QStringLiteral("^GTW(\"a\",*)"));
    ASSERT_EQ(TopCount(), 1);
    EXPECT_EQ(Chain(Top()), (QStringList{"^GTW", "^GTW(\"a\")=A", "^GTW(\"a\",\"b\")",
                                         "^GTW(\"a\",\"b\",\"deep\")=D"}));
    EXPECT_EQ(Top()->Kind, TRowKind::Search);
    EXPECT_FALSE(Top()->Child(0)->Node);

    // "?" inside quotes is a literal character. Hits whose subscripts hold a
    // quote or a control character show their own values.
    tree->OpenReference(QStringLiteral("^GTW(*,\"a?\")"));
    QStringList hits;
    for (int i = 0; i < TopCount(); ++i)
        hits << Chain(Top(i)).last();
    EXPECT_EQ(hits, (QStringList{"^GTW(\"c.\",\"a?\")=ctl", "^GTW(\"k\",\"a?\")=lit",
                                 "^GTW(\"q\"\"x\",\"a?\")=quoted"}));

    // "?" is one character of the reference text: numbers show bare.
    tree->OpenReference(QStringLiteral("^GTW(?)"));
    EXPECT_EQ(TopCount(), 9);
    EXPECT_EQ(Chain(Top(8)), (QStringList{"^GTW", "^GTW(\"9\")=9"}));

    // A mask without "(" names no global: the server's error ends it.
    EXPECT_THROW(tree->OpenReference(QStringLiteral("^GTW*")), EMConnectError);
    EXPECT_EQ(TopCount(), 0);
}

// The search walks the global in several requests when it is large, and
// nothing is lost or repeated between them.
TEST_F(GlobalTreeTest, WildcardSearchAcrossChunks)
{
    M("k ^GTMANY f i=1:1:3000 s ^GTMANY(i,\"long subscript to fill the replies\")=i");
    const int before = tree->RequestCount();
    tree->OpenReference(QStringLiteral("^GTMANY(*5,*)"));
    ASSERT_EQ(TopCount(), 300);
    EXPECT_EQ(Chain(Top(0)).last(), "^GTMANY(\"5\",\"long subscript to fill the replies\")=5");
    EXPECT_EQ(Chain(Top(299)).last(), "^GTMANY(\"2995\",\"long subscript to fill the replies\")=2995");
    EXPECT_GT(tree->RequestCount() - before, 300 + 2);  // several walking chunks, one request per hit
    EXPECT_LT(tree->RequestCount() - before, 300 + 20);
}

TEST_F(GlobalTreeTest, GlobalNamesListed)
{
    M("s ^GTNAME=1");
    QStringList names{"stale"};
    tree->ListGlobalNames(names);
    EXPECT_TRUE(names.contains("^DEMO"));
    EXPECT_TRUE(names.contains("^GTNAME"));
    EXPECT_TRUE(names.contains("^X"));
    EXPECT_FALSE(names.contains("stale"));
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);

    // A global killed since the last listing is gone from the next one.
    M("k ^GTNAME");
    tree->ListGlobalNames(names);
    EXPECT_FALSE(names.contains("^GTNAME"));

    // Errors are silent: a closed session lists nothing and raises nothing.
    session.SetActive(false);
    tree->ListGlobalNames(names);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(GlobalTreeTest, ShowRowRefreshesTheSelectedRow)
{
    M("k ^GTS s ^GTS(1)=\"old\",^GTS(2,1)=\"x\"");
    tree->OpenReference(QStringLiteral("^GTS"));
    TGlobalRow *one = Top()->Child(0);
    TGlobalRow *two = Top()->Child(1);
    M("s ^GTS(1)=\"new\"_$c(9)");
    tree->SetSelected(one);
    tree->ShowRow();
    EXPECT_EQ(tree->NameText(), "^GTS(\"1\")");
    EXPECT_EQ(tree->MemoText(), "\"new\"_$C(9)");
    EXPECT_EQ(one->Caption, "^GTS(\"1\")=new.");

    tree->SetSelected(two);
    tree->ShowRow();
    EXPECT_EQ(tree->NameText(), "^GTS(\"2\")");
    EXPECT_EQ(tree->MemoText(), "");
    EXPECT_EQ(two->Caption, "^GTS(\"2\")");

    // Rows without a record are left alone.
    tree->OpenReference(QStringLiteral("^GTS(*)"));
    tree->SetSelected(Top());
    tree->ShowRow();
    EXPECT_EQ(tree->NameText(), "^GTS(\"2\")");
}

TEST_F(GlobalTreeTest, ExpandingFetchesOnlyTheFirstTime)
{
    M("k ^GTE s ^GTE(1)=1,^GTE(1,1)=2");
    tree->OpenReference(QStringLiteral("^GTE"));
    TGlobalRow *one = Top()->Child(0);
    EXPECT_TRUE(one->HasChildren);
    tree->Expanding(one);
    EXPECT_EQ(Captions(one), QStringList{"^GTE(\"1\",\"1\")=2"});
    M("s ^GTE(1,2)=3");
    tree->Expanding(one);  // collapsed rows keep their children
    EXPECT_EQ(one->ChildCount(), 1);

    // A level found empty keeps its button and fetches again at the next expansion.
    M("k ^GTE(1) s ^GTE(1)=1");
    tree->OpenReference(QStringLiteral("^GTE"));
    one = Top()->Child(0);
    M("s ^GTE(1,5)=5");
    tree->Expanding(one);
    EXPECT_EQ(Captions(one), QStringList{"^GTE(\"1\",\"5\")=5"});
}

TEST_F(GlobalTreeTest, FetchNextContinuesTheSelectedLevel)
{
    tree->FetchTimes = 9;
    tree->OpenReference(QStringLiteral("^SIB(\"items\")"));
    TGlobalRow *top = Top();
    ASSERT_EQ(top->ChildCount(), 11);
    tree->SetSelected(top->Child(3));
    QSignalSpy scrolled(tree.get(), &TGlobalTree::ScrollToRow);
    tree->FetchNext(nullptr);
    ASSERT_EQ(top->ChildCount(), 21);
    EXPECT_TRUE(top->LastChild()->IsPlaceholder());
    EXPECT_EQ(tree->Selected(), top->Child(19));  // the last row fetched
    EXPECT_EQ(tree->NameText(), "^SIB(\"items\",\"20\")");
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_EQ(scrolled.at(0).at(0).value<TGlobalRow *>(), top->LastChild());

    // With nothing selected the row at the top of the view decides: a top
    // row continues its own level, any other row its parent's.
    tree->SetSelected(nullptr);
    tree->FetchNext(top);
    EXPECT_EQ(top->ChildCount(), 31);
    tree->SetSelected(nullptr);
    tree->FetchNext(top->Child(0));
    EXPECT_EQ(top->ChildCount(), 41);

    // A level without a placeholder: nothing happens.
    tree->OpenReference(QStringLiteral("^X(\"a\")"));
    tree->SetSelected(Top()->Child(0));
    const int before = tree->RequestCount();
    tree->FetchNext(nullptr);
    EXPECT_EQ(tree->RequestCount(), before);
}

TEST_F(GlobalTreeTest, WriteDataStoresTheExpression)
{
    M("k ^GTWR s ^GTWR(\"a\")=\"old\",^GTWR(\"b\")=\"bee\"");
    tree->OpenReference(QStringLiteral("^GTWR"));
    TGlobalRow *a = Top()->Child(0);
    tree->SetSelected(a);
    tree->ShowRow();

    tree->WriteData(QStringLiteral("^GTWR(\"a\")"), QStringLiteral("\"abc\""));
    EXPECT_EQ(Value("^GTWR(\"a\")"), "abc");
    EXPECT_EQ(a->Caption, "^GTWR(\"a\")=abc");  // refreshed in place
    EXPECT_EQ(tree->MemoText(), "\"abc\"");
    EXPECT_EQ(tree->Selected(), a);

    tree->WriteData(QStringLiteral("^GTWR(\"a\")"), QStringLiteral("1+2"));
    EXPECT_EQ(Value("^GTWR(\"a\")"), "3");
    EXPECT_EQ(a->Caption, "^GTWR(\"a\")=3");

    // Another reference: the tree is rebuilt for it.
    tree->WriteData(QStringLiteral("^GTWR(\"c\")"), QStringLiteral("\"new\""));
    EXPECT_EQ(Value("^GTWR(\"c\")"), "new");
    EXPECT_EQ(TopCaptions(tree->Model()), QStringList{"^GTWR(\"c\")=new"});
}

// A write the server refuses shows its error and changes nothing else.
TEST_F(GlobalTreeTest, FailedWriteChangesNothing)
{
    M("k ^GTWF s ^GTWF(\"a\")=\"keep\"");
    tree->OpenReference(QStringLiteral("^GTWF"));
    TGlobalRow *a = Top()->Child(0);
    tree->SetSelected(a);
    tree->ShowRow();

    struct Case {
        QString reference;
        QString value;
        const char *error;
    };
    const Case cases[] = {
        {"^GTWF(\"a\")", "1/0", "DIVZERO"},                                          // an expression that fails
        {"^GTWF(\"" + QString(1100, 'k') + "\")", "\"v\"", "GVSUBOFLOW"},           // key too long
    };
    for (const Case &c : cases) {
        try {
            tree->WriteData(c.reference, c.value);
            ADD_FAILURE() << "no error for " << c.value.toStdString();
        } catch (const EMConnectError &e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(Value("^GTWF(\"a\")"), "keep");
        EXPECT_EQ(Value("$o(^GTWF(\"a\"))"), "");  // nothing else written
        EXPECT_EQ(TopCount(), 1);
        EXPECT_EQ(a->Caption, "^GTWF(\"a\")=keep");
        EXPECT_EQ(tree->Selected(), a);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }

    // A name box that is not a global reference: the message, nothing sent.
    const int before = tree->RequestCount();
    tree->WriteData(QStringLiteral("^|\"ns\"|GTWF(\"a\")"), QStringLiteral("1"));
    EXPECT_EQ(messages.Texts(), QStringList{kIllegal});
    EXPECT_EQ(tree->RequestCount(), before);
}

// The value box's text is checked before anything is sent: one M
// expression and nothing after it. Texts that once ran commands change
// nothing on the server.
TEST_F(GlobalTreeTest, ValueBoxTakesOneExpressionOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray file = dir.filePath(QStringLiteral("PWNED")).toUtf8();
    M("k ^GTVX,^PWNED s ^GTVX(\"a\")=\"keep\"");
    tree->OpenReference(QStringLiteral("^GTVX"));
    TGlobalRow *a = Top()->Child(0);
    tree->SetSelected(a);
    tree->ShowRow();

    const struct {
        QString value;
        QString message;
    } refused[] = {
        {"\"x\" s ^PWNED=1", "Only one M expression is accepted: remove \" s ^PWNED=1\""},
        {"\"y\" zsystem \"touch " + QString::fromUtf8(file) + "\"", ""},
        {"\"z\",^PWNED=1", "Only one M expression is accepted: remove \",^PWNED=1\""},
        {"1 k ^GTVX", "Only one M expression is accepted: remove \" k ^GTVX\""},
        {"plain text", "Not an M expression: put text in quotes"},
        {"\"open", "Not an M expression: a string has no closing quote"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.value.toStdString());
        messages.Clear();
        const int before = tree->RequestCount();
        tree->WriteData(QStringLiteral("^GTVX(\"a\")"), c.value);
        ASSERT_EQ(messages.Shown().size(), 1);
        EXPECT_EQ(messages.Shown()[0].Icon, miError);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(messages.Texts()[0], c.message);
        }
        EXPECT_EQ(tree->RequestCount(), before);  // nothing sent
        EXPECT_EQ(Value("^GTVX(\"a\")"), "keep");
        EXPECT_EQ(Value("$d(^PWNED)"), "0");
        EXPECT_EQ(Value("$d(^GTVX)"), "10");
        EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(file)));
        EXPECT_EQ(a->Caption, "^GTVX(\"a\")=keep");
    }

    // Surrounding blanks and line ends are no part of the expression.
    messages.Clear();
    tree->WriteData(QStringLiteral("^GTVX(\"a\")"), QStringLiteral("  \"new \"\"one\"\"\"\n"));
    EXPECT_EQ(messages.Texts(), QStringList());
    EXPECT_EQ(Value("^GTVX(\"a\")"), "new \"one\"");
}

TEST_F(GlobalTreeTest, KillData)
{
    // The only top row: an empty tree and no selection.
    M("k ^GTK s ^GTK=1");
    tree->OpenReference(QStringLiteral("^GTK"));
    tree->SetSelected(Top());
    tree->ShowRow();
    tree->KillData(QStringLiteral("^GTK"));
    EXPECT_EQ(Value("$d(^GTK)"), "0");
    EXPECT_EQ(TopCount(), 0);
    EXPECT_EQ(tree->Selected(), nullptr);
    EXPECT_EQ(tree->MemoText(), "");

    // A child: the selection moves to the next sibling, or the previous one.
    M("s ^GTK(1)=1,^GTK(2)=2,^GTK(3)=3,^GTK(2,1)=21");
    tree->OpenReference(QStringLiteral("^GTK"));
    TGlobalRow *top = Top();
    tree->SetSelected(top->Child(1));
    tree->KillData(QStringLiteral("^GTK(\"2\")"));
    EXPECT_EQ(Value("$d(^GTK(2))"), "0");
    EXPECT_EQ(Captions(top), (QStringList{"^GTK(\"1\")=1", "^GTK(\"3\")=3"}));
    EXPECT_EQ(tree->Selected(), top->Child(1));
    EXPECT_EQ(tree->MemoText(), "\"3\"");
    tree->KillData(QStringLiteral("^GTK(\"3\")"));
    EXPECT_EQ(tree->Selected(), top->Child(0));

    // An extended reference kills nothing.
    messages.Clear();
    tree->KillData(QStringLiteral("^|\"x\"|GTK"));
    EXPECT_EQ(messages.Texts(), QStringList{kIllegal});
    EXPECT_EQ(Value("$d(^GTK(1))"), "1");
    EXPECT_EQ(top->ChildCount(), 1);

    // A name box naming another node than the selected row: the node is
    // killed, the row stays and shows what is left of its node.
    M("s ^GTK(5)=5");
    tree->SetSelected(top->Child(0));
    tree->KillData(QStringLiteral("^GTK(\"5\")"));
    EXPECT_EQ(Value("$d(^GTK(5))"), "0");
    EXPECT_EQ(top->ChildCount(), 1);
    EXPECT_EQ(tree->Selected(), top->Child(0));

    // The name box names a node whose rows are in the tree: they go, the
    // selected row stays and shows its node as it is now.
    M("k ^GTK s ^GTK(1)=1,^GTK(2)=2,^GTK(2,1)=21,^GTK(3)=3");
    tree->OpenReference(QStringLiteral("^GTK"));
    top = Top();
    tree->Expanding(top->Child(1));
    tree->SetSelected(top->Child(0));
    tree->ShowRow();
    M("s ^GTK(1)=\"changed\"");
    tree->KillData(QStringLiteral("^GTK(\"2\",\"1\")"));
    EXPECT_EQ(Captions(top), (QStringList{"^GTK(\"1\")=changed", "^GTK(\"2\")=2", "^GTK(\"3\")=3"}));
    EXPECT_EQ(top->Child(1)->ChildCount(), 0);
    EXPECT_EQ(tree->Selected(), top->Child(0));
    EXPECT_EQ(tree->MemoText(), "\"changed\"");

    // The name box names a node above the selected row: that node's row goes
    // and the selection moves as for the row itself.
    M("s ^GTK(2,1)=21");
    tree->OpenReference(QStringLiteral("^GTK"));
    top = Top();
    tree->Expanding(top->Child(1));
    ASSERT_EQ(top->Child(1)->ChildCount(), 1);
    tree->SetSelected(top->Child(1)->Child(0));
    tree->KillData(QStringLiteral("^GTK(\"2\")"));
    EXPECT_EQ(Captions(top), (QStringList{"^GTK(\"1\")=changed", "^GTK(\"3\")=3"}));
    EXPECT_EQ(tree->Selected(), top->Child(1));
    EXPECT_EQ(tree->MemoText(), "\"3\"");
}

TEST_F(GlobalTreeTest, ServerErrorsLeaveTheOperation)
{
    EXPECT_THROW(tree->OpenReference(QStringLiteral("^X(1,)")), EMConnectError);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(TopCount(), 0);

    EXPECT_EQ(tree->EvaluateTolerant("1+"), "");
    EXPECT_EQ(tree->EvaluateTolerant("^X(\"a\",\"b\")"), "bee");
    M("k ^GTR s ^GTR(\"b\"\"c\")=\"repaired\"");
    EXPECT_EQ(tree->EvaluateTolerant("^GTR(\"b\"c\")"), "repaired");          // typed: repaired
    EXPECT_EQ(tree->EvaluateTolerant("^GTR(\"b\"\"c\")", false), "repaired");  // built: as it is
    session.SetActive(false);
    EXPECT_EQ(tree->EvaluateTolerant("1"), "");
}

// A server in UTF-8 mode: captions count characters, not bytes, and a value
// cut inside a character on the server still shows whole characters.
TEST(GlobalTreeUtf8, CaptionsCountCharacters)
{
    App();
    std::unique_ptr<GtmServer> server;
    TOskConnect session;
    ASSERT_NO_FATAL_FAILURE(startUtf8Server(server, &session));
    SetConnectionEncoding(QStringLiteral("UTF-8"));
    SetPassThroughText(true);
    // "a" then 300 two-byte characters: the bytes fetched for a caption end
    // in the middle of one.
    session.Execute("k ^GTU s ^GTU(\"k\")=\"a\"_$tr($j(\"\",300),\" \",$c(233)),^GTU($c(8364))=$c(8364,8364,8364)");
    TGlobalTree tree(session);
    tree.MaxLen = 3;
    tree.OpenReference(QStringLiteral("^GTU"));
    ASSERT_EQ(tree.Model().TopCount(), 1);
    EXPECT_EQ(Captions(tree.Model().Top(0)),
              (QStringList{QString::fromUtf8("^GTU(\"k\")=a\xc3\xa9\xc3\xa9..."),
                           QString::fromUtf8("^GTU(\"\xe2\x82\xac\")=\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac")}));
    tree.MaxLen = 200;
    tree.OpenReference(QStringLiteral("^GTU(\"k\")"));
    EXPECT_EQ(tree.Model().Top(0)->Caption,
              QString::fromUtf8("^GTU(\"k\")=a") + QString(199, QChar(0xe9)) + "...");
    tree.SetSelected(tree.Model().Top(0));
    tree.ShowRow();
    EXPECT_EQ(tree.MemoText(), "\"a" + QString(300, QChar(0xe9)) + "\"");
    SetPassThroughText(false);
}
