// Cutting server messages out of received bytes, in every split.

#include "session/messageframer.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

using R = TMessageFramer::TakeResult;

// Builds the array with an explicit length so embedded NULs are kept; the plain const char*
// constructor would stop at the first NUL.
QByteArray Z(const char *s, int n) { return QByteArray(s, n); }

struct Outcome {
    QList<QByteArray> messages; // complete messages, in order
    R last;                     // result of the final TakeMessage
    QByteArray left;            // bytes still buffered
};

// Feeds the chunks one after another, taking every complete message after
// each feed, as the session's read loop does.
Outcome FeedAll(const QList<QByteArray> &chunks)
{
    TMessageFramer f;
    // last starts as Incomplete, so a run with no chunks still reports a result.
    Outcome out{{}, R::Incomplete, {}};
    // The loop keeps this order: BeginMessage before the first TakeMessage, and again after each
    // TakeReply.
    f.BeginMessage();
    for (const QByteArray &chunk : chunks) {
        // Feed returns how many bytes it accepted; every table case expects the whole chunk to
        // fit.
        EXPECT_EQ(f.Feed(chunk), chunk.size());
        // Drains every complete message the chunk finished. For example, "<GO ON>:1\0M<OK>\0"
        // yields two messages from one feed. The loop stops at the first Incomplete or Overflow.
        for (;;) {
            out.last = f.TakeMessage();
            if (out.last != R::Complete)
                break;
            out.messages.append(f.TakeReply());
            f.BeginMessage();
        }
    }
    // Bytes fed but not yet part of a taken message, such as a partial header.
    out.left = f.Buffered();
    return out;
}

struct Case {
    const char *name;
    QList<QByteArray> chunks;
    QList<QByteArray> messages;
    R last;
    QByteArray left;
};

TEST(TMessageFramer, Table)
{
    // A 10-byte header "<GO ON>:1\0" plus its 1 payload byte; the message returned holds both, 11
    // bytes.
    const QByteArray goOnM = Z("<GO ON>:1\0M", 11);
    const QByteArray ok = Z("<OK>\0", 5);
    const Case cases[] = {
        {"example: chunk M then OK", {Z("<GO ON>:1\0M<OK>\0", 16)}, {goOnM, ok}, R::Incomplete, {}},
        {"split in the tag", {"<GO O", Z("N>:1\0M<OK>\0", 11)}, {goOnM, ok}, R::Incomplete, {}},
        {"split before the NUL", {"<GO ON>:1", Z("\0M", 2), Z("<OK>\0", 5)}, {goOnM, ok}, R::Incomplete, {}},
        {"split inside the payload", {Z("<GO ON>:5\0ab", 12), "c", Z("de<OK>\0", 7)},
         {Z("<GO ON>:5\0abcde", 15), ok}, R::Incomplete, {}},
        {"one byte at a time", {"<", "O", "K", ">", Z("\0", 1)}, {ok}, R::Incomplete, {}},
        {"payload holding NUL and tags", {Z("<GO ON>:6\0\0<OK>\0x", 16)}, {Z("<GO ON>:6\0\0<OK>\0x", 16)}, R::Incomplete, {}},
        {"stray NUL is an empty message", {Z("\0<OK>\0", 6)}, {Z("\0", 1), ok}, R::Incomplete, {}},
        {"count 0", {Z("<GO ON>:0\0<OK>\0", 15)}, {Z("<GO ON>:0\0", 10), ok}, R::Incomplete, {}},
        {"missing digits", {Z("<GO ON>:\0<OK>\0", 14)}, {Z("<GO ON>:\0", 9), ok}, R::Incomplete, {}},
        {"no colon", {Z("<GO ON>\0<OK>\0", 13)}, {Z("<GO ON>\0", 8), ok}, R::Incomplete, {}},
        {"count not a number", {Z("<GO ON>:1x\0<OK>\0", 16)}, {Z("<GO ON>:1x\0", 11), ok}, R::Incomplete, {}},
        {"negative count counts 0", {Z("<GO ON>:-3\0<OK>\0", 16)}, {Z("<GO ON>:-3\0", 11), ok}, R::Incomplete, {}},
        {"callback carries a payload", {Z("<CALLBACK>:4\0ping<OK>\0", 22)}, {Z("<CALLBACK>:4\0ping", 17), ok}, R::Incomplete, {}},
        {"other tags carry none", {Z("<TERMINAL>:3\0abc", 16)}, {Z("<TERMINAL>:3\0", 13)}, R::Incomplete, "abc"},
        // The extra byte becomes the start of the next header.
        {"a count that lies short", {Z("<GO ON>:1\0MN<OK>\0", 17)}, {goOnM, Z("N<OK>\0", 6)}, R::Incomplete, {}},
        // The header is taken; what follows is held as payload until 9 bytes are there.
        {"a count that lies long waits", {Z("<GO ON>:9\0abc<OK>\0", 18)}, {}, R::Incomplete, Z("abc<OK>\0", 8)},
        {"digits after the colon past the tag", {Z("<GO ON>x:2\0ab", 13)}, {Z("<GO ON>x:2\0ab", 13)}, R::Incomplete, {}},
        {"stray bytes before the tag", {Z("\n<OK>:17\0", 9)}, {Z("\n<OK>:17\0", 9)}, R::Incomplete, {}},
        {"incomplete header waits", {"<OK>"}, {}, R::Incomplete, "<OK>"},
        {"count larger than the buffer", {Z("<GO ON>:32769\0", 14)}, {}, R::Overflow, {}},
        {"huge count", {Z("<GO ON>:99999999999999999999\0", 29)}, {}, R::Overflow, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = FeedAll(c.chunks);
        // Messages must match in count, content and order, which checks where each split fell.
        EXPECT_EQ(out.messages, c.messages);
        EXPECT_EQ(out.last, c.last);
        // A message waiting for its payload has taken its header out already.
        if (c.last != R::Overflow && out.messages.size() == c.messages.size()) {
            EXPECT_EQ(out.left, c.left);
        }
    }
}

TEST(TMessageFramer, PayloadThatFillsTheWholeBuffer)
{
    TMessageFramer f;
    f.BeginMessage();
    const QByteArray header = Z("<GO ON>:32768\0", 14);
    // The header's count has to equal kCapacity for Reply to come out as header plus payload.
    const QByteArray payload(TMessageFramer::kCapacity, 'p');
    f.Feed(header);
    // The header alone is not a message: the framer now waits for the payload bytes.
    EXPECT_EQ(f.TakeMessage(), R::Incomplete);
    int fed = 0;
    // Feed may accept fewer bytes than offered, so the payload goes in a piece at a time.
    // ASSERT_GT stops the loop if Feed ever accepts nothing.
    while (fed < payload.size()) {
        const int n = f.Feed(payload.constData() + fed, int(payload.size()) - fed);
        ASSERT_GT(n, 0);
        fed += n;
    }
    ASSERT_EQ(f.TakeMessage(), R::Complete);
    EXPECT_EQ(f.Reply(), header + payload);
    // Completing the message leaves nothing buffered.
    EXPECT_EQ(f.BufferedCount(), 0);
}

TEST(TMessageFramer, HeaderLongerThanTheBufferOverflows)
{
    TMessageFramer f;
    f.BeginMessage();
    // kCapacity - 1 bytes with no NUL, so no header can end in them.
    const QByteArray junk(TMessageFramer::kCapacity - 1, 'x');
    f.Feed(junk);
    EXPECT_EQ(f.TakeMessage(), R::Incomplete);
    // Two bytes are offered, but only one fits.
    EXPECT_EQ(f.Feed("yz", 2), 1); // only one byte of room was left
    EXPECT_EQ(f.FreeSpace(), 0);
    // A full buffer that still holds no complete header is reported as Overflow, not Incomplete.
    EXPECT_EQ(f.TakeMessage(), R::Overflow);
    // Clear empties the buffer, and the same framer then frames a new message normally.
    f.Clear();
    EXPECT_EQ(f.BufferedCount(), 0);
    f.Feed(Z("<OK>\0", 5));
    EXPECT_EQ(f.TakeMessage(), R::Complete);
}

TEST(TMessageFramer, HeaderHelpers)
{
    // Tag returns the first "<...>" pair found anywhere in the text. It returns an empty result
    // when either bracket is missing.
    EXPECT_EQ(TMessageFramer::Tag(Z("<GO ON>:3\0abc", 13)), "<GO ON>");
    EXPECT_EQ(TMessageFramer::Tag("x<OK>y"), "<OK>");
    EXPECT_EQ(TMessageFramer::Tag("<OK"), "");
    EXPECT_EQ(TMessageFramer::Tag("OK>"), "");
    EXPECT_EQ(TMessageFramer::Tag(Z("\0", 1)), "");
    // Payload is everything after the first NUL, including any later NULs.
    EXPECT_EQ(TMessageFramer::Payload(Z("<GO ON>:3\0a\0c", 13)), Z("a\0c", 3));
    EXPECT_EQ(TMessageFramer::PayloadCount("<GO ON>:123"), 123);
    EXPECT_EQ(TMessageFramer::PayloadCount("<GO:ON>:12"), 12);  // the colon after the tag counts
    // Anything but digits after the counted colon, even a second colon, makes the count 0.
    EXPECT_EQ(TMessageFramer::PayloadCount("<GO ON>:1:2"), 0);
    // A leading space is not skipped, so it also gives 0.
    EXPECT_EQ(TMessageFramer::PayloadCount("<GO ON>: 5"), 0);
}

} // namespace
