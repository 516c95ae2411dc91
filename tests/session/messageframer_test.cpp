// Reading server bytes into messages and terminal output, fed in every split.

#include "session/messageframer.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

using Item = TMessageFramer::Item;

QByteArray Z(const char *s, int n) { return QByteArray(s, n); }

// What a reader made of a stream: messages as "header NUL payload", terminal
// output joined per phase as "OUT:" + bytes, and the end of output as "END".
// The error, if the reader failed.
struct Outcome {
    QList<QByteArray> items;
    std::string error;
    qsizetype pending = 0;
    bool operator==(const Outcome &o) const { return items == o.items && error == o.error && pending == o.pending; }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    for (const QByteArray &item : o.items)
        os << '[' << item.toHex(' ').constData() << "] ";
    return os << "error '" << o.error << "' pending " << o.pending;
}

// Feeds `stream` in the given pieces, taking every complete item after each
// feed as the session does. `terminalAt` lists the message counts after which
// the session switches the reader to terminal output (as after sending a "t"
// request, and again after answering a callback inside terminal output).
Outcome Read(const QList<QByteArray> &pieces, QList<int> terminalAt = {})
{
    TMessageFramer reader;
    Outcome out;
    int messages = 0;
    if (terminalAt.contains(0))
        reader.StartTerminal();
    QByteArray output;
    bool inOutput = false;
    for (const QByteArray &piece : pieces) {
        reader.Feed(piece);
        Item item;
        while (reader.Take(item)) {
            switch (item.kind) {
            case Item::Output:
                EXPECT_FALSE(item.payload.isEmpty());
                output += item.payload;
                inOutput = true;
                break;
            case Item::OutputEnd:
                if (inOutput || !output.isEmpty())
                    out.items.append("OUT:" + output);
                out.items.append("END");
                output.clear();
                inOutput = false;
                break;
            case Item::Message:
                out.items.append(item.header + '\0' + item.payload);
                ++messages;
                if (terminalAt.contains(messages))
                    reader.StartTerminal();
                break;
            }
        }
    }
    if (!output.isEmpty())
        out.items.append("OUT:" + output);
    out.error = reader.Error();
    out.pending = reader.Pending();
    return out;
}

struct Case {
    const char *name;
    QByteArray stream;
    QList<QByteArray> items;
    QList<int> terminalAt = {};
    bool fails = false;
};

const QByteArray kOk = Z("<OK>\0", 5);
const std::string kTooBig = "Server message does not fit into the receive buffer of 32768 bytes.";

const Case kCases[] = {
    {"example: chunk M then OK", Z("<GO ON>:1\0M<OK>\0", 16), {Z("<GO ON>:1\0M", 11), kOk}},
    {"payload holding NUL and tags", Z("<GO ON>:6\0\0<OK>\0x", 16), {Z("<GO ON>:6\0\0<OK>\0x", 16)}},
    {"stray NUL is an empty message", Z("\0<OK>\0", 6), {Z("\0", 1), kOk}},
    {"count 0", Z("<GO ON>:0\0<OK>\0", 15), {Z("<GO ON>:0\0", 10), kOk}},
    {"missing digits", Z("<GO ON>:\0<OK>\0", 14), {Z("<GO ON>:\0", 9), kOk}},
    {"no colon", Z("<GO ON>\0<OK>\0", 13), {Z("<GO ON>\0", 8), kOk}},
    {"count not a number", Z("<GO ON>:1x\0<OK>\0", 16), {Z("<GO ON>:1x\0", 11), kOk}},
    {"negative count counts 0", Z("<GO ON>:-3\0<OK>\0", 16), {Z("<GO ON>:-3\0", 11), kOk}},
    {"callback carries a payload", Z("<CALLBACK>:4\0ping<OK>\0", 22), {Z("<CALLBACK>:4\0ping", 17), kOk}},
    {"other tags carry none", Z("<TERMINAL>:3\0abc\0", 17), {Z("<TERMINAL>:3\0", 13), Z("abc\0", 4)}},
    // The extra byte becomes the start of the next header.
    {"a count that lies short", Z("<GO ON>:1\0MN<OK>\0", 17), {Z("<GO ON>:1\0M", 11), Z("N<OK>\0", 6)}},
    // What follows the header is held as payload until 9 bytes are there.
    {"a count that lies long waits", Z("<GO ON>:9\0abc<OK>\0", 18), {}},
    {"digits after the colon past the tag", Z("<GO ON>x:2\0ab", 13), {Z("<GO ON>x:2\0ab", 13)}},
    {"stray bytes before the tag", Z("\n<OK>:17\0", 9), {Z("\n<OK>:17\0", 9)}},
    {"incomplete header waits", "<OK>", {}},
    {"count larger than the window", Z("<GO ON>:32769\0", 14), {}, {}, true},
    {"huge count", Z("<GO ON>:99999999999999999999\0", 29), {}, {}, true},
    // Terminal output: raw bytes up to the NUL, then messages again.
    {"terminal output then OK", Z("hello\0<OK>\0", 11), {"OUT:hello", "END", kOk}, {0}},
    {"terminal output with tags in it", Z("<GO ON>:3\0<OK>\0", 15), {"OUT:<GO ON>:3", "END", kOk}, {0}},
    {"no terminal output", Z("\0<ERROR>:x\0", 11), {"END", Z("<ERROR>:x\0", 10)}, {0}},
    {"greeting, then output after the request", Z("<OK>:1\0out\0<OK>\0", 16),
     {Z("<OK>:1\0", 7), "OUT:out", "END", kOk}, {1}},
    {"callback inside terminal output, then more output", Z("ab\0<CALLBACK>:2\0q\0cd\0<OK>\0", 26),
     {"OUT:ab", "END", Z("<CALLBACK>:2\0q\0", 15), "OUT:cd", "END", kOk}, {0, 1}},
    {"output waits for its NUL", "partial", {"OUT:partial"}, {0}},
};

// Every case, fed whole, one byte at a time, and split in two at every point.
TEST(TMessageFramer, TableAtEverySplitPoint)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = Read({c.stream}, c.terminalAt);
        EXPECT_EQ(whole.items, c.items) << whole;
        EXPECT_EQ(whole.error.empty(), !c.fails) << whole.error;
        if (c.fails) {
            EXPECT_EQ(whole.error, kTooBig);
        }

        QList<QByteArray> bytes;
        for (char ch : c.stream)
            bytes.append(QByteArray(1, ch));
        EXPECT_EQ(Read(bytes, c.terminalAt), whole) << "one byte at a time";
        for (qsizetype at = 1; at < c.stream.size(); ++at) {
            EXPECT_EQ(Read({c.stream.left(at), c.stream.mid(at)}, c.terminalAt), whole) << "split at " << at;
        }
    }
}

TEST(TMessageFramer, PayloadThatFillsTheWholeWindow)
{
    const QByteArray header = Z("<GO ON>:32768\0", 14);
    const QByteArray payload(TMessageFramer::kCapacity, 'p');
    const QByteArray stream = header + payload + kOk;
    for (qsizetype at : {qsizetype(1), qsizetype(14), qsizetype(20000), stream.size() - 1}) {
        const Outcome out = Read({stream.left(at), stream.mid(at)});
        EXPECT_EQ(out.items, (QList<QByteArray>{header + payload, kOk})) << at;
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.pending, 0);
    }
}

TEST(TMessageFramer, HeaderLengthLimitAndRecovery)
{
    // A header of 32767 bytes and its NUL fill the window exactly.
    const QByteArray longest(TMessageFramer::kCapacity - 1, 'h');
    EXPECT_EQ(Read({longest + Z("\0", 1)}).items, QList<QByteArray>{longest + Z("\0", 1)});

    // One byte more without a NUL can never be a message; the error stays
    // until the reader is cleared.
    TMessageFramer reader;
    reader.Feed(QByteArray(TMessageFramer::kCapacity - 1, 'x'));
    Item item;
    EXPECT_FALSE(reader.Take(item));
    EXPECT_FALSE(reader.Failed());
    reader.Feed("y");
    EXPECT_FALSE(reader.Take(item));
    EXPECT_EQ(reader.Error(), kTooBig);
    reader.Feed(kOk);
    EXPECT_FALSE(reader.Take(item));
    reader.Clear();
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.Pending(), 0);
    reader.Feed(kOk);
    ASSERT_TRUE(reader.Take(item));
    EXPECT_EQ(item.header, "<OK>");
}

TEST(TMessageFramer, EndlessTerminalOutputIsHandedOverAsItArrives)
{
    // Terminal output has no window: a reader fed megabytes without a NUL
    // passes them on and holds nothing back.
    TMessageFramer reader;
    reader.StartTerminal();
    const QByteArray piece(65536, 'o');
    qsizetype passed = 0;
    for (int i = 0; i < 64; ++i) {
        reader.Feed(piece);
        Item item;
        while (reader.Take(item)) {
            ASSERT_EQ(item.kind, Item::Output);
            passed += item.payload.size();
        }
        EXPECT_EQ(reader.Pending(), 0);
    }
    EXPECT_EQ(passed, 64 * piece.size());
    EXPECT_FALSE(reader.Failed());
    EXPECT_TRUE(reader.InTerminal());
}

TEST(TMessageFramer, HeaderHelpers)
{
    EXPECT_EQ(TMessageFramer::Tag(Z("<GO ON>:3\0abc", 13)), "<GO ON>");
    EXPECT_EQ(TMessageFramer::Tag("x<OK>y"), "<OK>");
    EXPECT_EQ(TMessageFramer::Tag("<OK"), "");
    EXPECT_EQ(TMessageFramer::Tag("OK>"), "");
    EXPECT_EQ(TMessageFramer::Tag(Z("\0", 1)), "");
    EXPECT_EQ(TMessageFramer::PayloadCount("<GO ON>:123"), 123);
    EXPECT_EQ(TMessageFramer::PayloadCount("<GO:ON>:12"), 12); // the colon after the tag counts
    EXPECT_EQ(TMessageFramer::PayloadCount("<GO ON>:1:2"), 0);
    EXPECT_EQ(TMessageFramer::PayloadCount("<GO ON>: 5"), 0);
}

} // namespace
