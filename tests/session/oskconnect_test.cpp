// The session client against a scripted fake server: packets byte for byte,
// replies in every split, greetings, login, callbacks, terminal output and the
// ways a server can fail.

#include "session/oskconnect.h"
#include "session/socketerror.h"
#include "support/fakeserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>


#include <thread>

namespace {

// Builds a byte array of exactly n bytes, so literals holding NUL keep their full length.
QByteArray Z(const char *s, int n) { return QByteArray(s, n); }

using Server = FakeServer;

// Points the session at the fake server on IPv4 loopback and opens it. Callers check Active()
// straight after this returns, so opening, greeting included, completes inside SetActive.
void Connect(TOskConnect &c, const FakeServer &server)
{
    c.SetServerAddress("127.0.0.1");
    c.SetServerPort(server.port());
    c.SetActive(true);
}

// Waits for the server to finish its whole script, then fails the test with the server's recorded
// errors, one per line, if it noted any.
void ExpectScriptPlayed(FakeServer &server)
{
    EXPECT_TRUE(server.waitDone());
    EXPECT_TRUE(server.errors().isEmpty()) << server.errors().join(QLatin1Char('\n')).toStdString();
}

// ---------------------------------------------------------------------------
// Requests and their packets

TEST(TOskConnect, EvaluateExchangeOfZchset)
{
    // The request and reply are given as raw bytes. The reply yields "M", which ReplyText keeps
    // after Evaluate returns until ClearResult empties it.
    Server server;
    const QByteArray request = Z("\x72\x00\x37\x00\x24\x7A\x63\x68\x73\x65\x74", 11);
    server.send(Server::Greeting("17"))
        .expect(request)
        .send(Z("\x3C\x47\x4F\x20\x4F\x4E\x3E\x3A\x31\x00\x4D\x3C\x4F\x4B\x3E\x00", 16));
    server.start();

    TOskConnect c;
    Connect(c, server);
    ASSERT_TRUE(c.Active());
    EXPECT_EQ(c.SessionId(), "17");
    EXPECT_EQ(c.Evaluate("$zchset"), "M");
    EXPECT_EQ(c.ReplyText(), "M");
    ExpectScriptPlayed(server);
    EXPECT_EQ(server.received(), request);
    c.ClearResult();
    EXPECT_EQ(c.ReplyText(), "");
}

// Each row calls one request method against a fresh server and compares the packet byte for byte.
// The readable rows show the layout: a type letter, NUL, the field's decimal length, NUL, then the
// field. SetVariable carries the name and then the value's length, NUL and value.
TEST(TOskConnect, RequestPacketsByteForByte)
{
    struct Case {
        const char *name;
        std::function<QByteArray(TOskConnect &)> call;
        QByteArray packet;
    } cases[] = {
        {"set rpat", [](TOskConnect &c) { return c.SetVariable("rpat", "A*"); },
         Z("\x77\x00\x34\x00\x72\x70\x61\x74\x32\x00\x41\x2A", 12)},
        {"set, both empty", [](TOskConnect &c) { return c.SetVariable("", ""); }, Z("w\0" "0\0" "0\0", 6)},
        {"kill lines", [](TOskConnect &c) { return c.KillVariable("lines"); },
         Z("\x6B\x00\x35\x00\x6C\x69\x6E\x65\x73", 9)},
        {"execute", [](TOskConnect &c) { return c.Execute("D INT^%T"); }, Z("x\0" "8\0" "D INT^%T", 12)},
        {"evaluate empty", [](TOskConnect &c) { return c.Evaluate(""); }, Z("r\0" "0\0", 4)},
        {"bytes copied as they are", [](TOskConnect &c) { return c.Evaluate(Z("a\0\xff" "b", 4)); },
         Z("r\0" "4\0" "a\0\xff" "b", 8)},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        server.send(Server::Greeting("1")).expect(tc.packet).send(Server::Ok());
        server.start();
        TOskConnect c;
        Connect(c, server);
        ASSERT_TRUE(c.Active());
        // The server answers each packet with a bare "<OK>", so every call returns an empty
        // result.
        EXPECT_EQ(tc.call(c), "");
        ExpectScriptPlayed(server);
        EXPECT_EQ(server.received(), tc.packet);
    }
}

// The value's length goes out as its decimal digits, "100000", with no fixed width: the packet is
// w NUL 1 NUL X 100000 NUL and then the 100000 value bytes.
TEST(TOskConnect, LongFieldsCarryTheirDecimalLength)
{
    const QByteArray value(100000, 'v');
    Server server;
    server.send(Server::Greeting("1"))
        .expect(Z("w\0" "1\0" "X" "100000\0", 12) + value)
        .send(Server::Ok());
    server.start();
    TOskConnect c;
    Connect(c, server);
    c.SetVariable("X", value);
    ExpectScriptPlayed(server);
}

// ---------------------------------------------------------------------------
// Replies

struct ReplyCase {
    const char *name;
    QByteArray reply;                 // what the server answers
    // 0 sends the reply in one piece; any other value sends it in pieces of that many bytes.
    int splitSize;                    // 0: one send
    QByteArray result;                // Evaluate's result
    // These rows show that Evaluate hands every non-empty chunk except the last to OnGroupRead,
    // and that the last chunk before "<OK>" is the result.
    QList<QByteArray> groupReads;     // OnGroupRead calls during Evaluate
    int terminalCalls;
};

// In the "count 0" row, the trailing empty chunk becomes the result "" while "de", no longer last,
// is passed on. Chunks whose count is missing, not a number or negative carry nothing, and none of
// them is passed.
TEST(TOskConnect, RepliesToEvaluate)
{
    const QByteArray ok = Server::Ok();
    const ReplyCase cases[] = {
        {"OK alone", ok, 0, "", {}, 0},
        {"two chunks", Server::GoOn("abc") + Server::GoOn("de") + ok, 0, "de", {"abc"}, 0},
        {"count 0 chunks are not passed", Server::GoOn("abc") + Server::GoOn("") + Server::GoOn("de") + Server::GoOn("") + ok,
         0, "", {"abc", "de"}, 0},
        {"missing digits count 0", Z("<GO ON>:\0", 9) + ok, 0, "", {}, 0},
        {"digits not a number count 0", Z("<GO ON>:x1\0", 11) + ok, 0, "", {}, 0},
        {"negative count counts 0", Z("<GO ON>:-2\0", 11) + Server::GoOn("z") + ok, 0, "z", {}, 0},
        {"stray NUL is skipped", Z("\0", 1) + Server::GoOn("v") + Z("\0", 1) + ok, 0, "v", {}, 0},
        {"terminal notice", Z("<TERMINAL>\0", 11) + Server::GoOn("t") + ok, 0, "t", {}, 1},
        {"split every 3 bytes", Server::GoOn("hello world") + Server::GoOn("again") + ok, 3, "again", {"hello world"}, 0},
        {"split every byte", Server::GoOn("xyz") + ok, 1, "xyz", {}, 0},
        {"payload with NUL and tags", Server::GoOn(Z("<OK>\0<GO ON>:1\0", 15)) + ok, 4, Z("<OK>\0<GO ON>:1\0", 15), {}, 0},
        {"largest chunk that fits", Server::GoOn(QByteArray(32768, 'L')) + ok, 0, QByteArray(32768, 'L'), {}, 0},
    };
    for (const ReplyCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        // The request is read only by its length, because this test checks only how the reply is
        // handled.
        server.send(Server::Greeting("1")).read(FakeServer::Request("r", "1").size());
        if (tc.splitSize > 0)
            server.sendSplit(tc.reply, tc.splitSize, 2);
        else
            server.send(tc.reply);
        server.start();

        TOskConnect c;
        QList<QByteArray> groupReads;
        int terminalCalls = 0;
        // The initial "unset" lets the check below prove that the handler ran and received empty
        // bytes, rather than never being called.
        QByteArray terminalText = "unset";
        // The handler checks that it is called with this session and that cont arrives set to
        // true.
        c.OnGroupRead = [&](TOskConnect &sender, const QByteArray &v, bool &cont) {
            EXPECT_EQ(&sender, &c);
            EXPECT_TRUE(cont);
            groupReads.append(v);
        };
        c.OnTerminalOutput = [&](TOskConnect &, const QByteArray &v) {
            ++terminalCalls;
            terminalText = v;
        };
        Connect(c, server);
        ASSERT_TRUE(c.Active());
        EXPECT_EQ(c.Evaluate("1"), tc.result);
        EXPECT_EQ(groupReads, tc.groupReads);
        EXPECT_EQ(terminalCalls, tc.terminalCalls);
        // A "<TERMINAL>" notice calls OnTerminalOutput once with empty bytes and does not end the
        // reply: the chunk after it is still the result.
        if (tc.terminalCalls) {
            EXPECT_EQ(terminalText, "");
        }
        EXPECT_TRUE(c.Active());
        ExpectScriptPlayed(server);
    }
}

// Unlike Evaluate, Execute also hands the final chunk to OnGroupRead: "de" is both passed on and
// returned.
TEST(TOskConnect, ExecutePassesTheResultChunkAfterTheRequest)
{
    Server server;
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("x", "W 1").size())
        .send(Server::GoOn("abc") + Server::GoOn("de") + Server::Ok())
        .read(FakeServer::Request("x", "W 2").size())
        .send(Server::GoOn("") + Server::Ok());
    server.start();
    TOskConnect c;
    QList<QByteArray> groupReads;
    c.OnGroupRead = [&](TOskConnect &, const QByteArray &v, bool &) { groupReads.append(v); };
    Connect(c, server);
    EXPECT_EQ(c.Execute("W 1"), "de");
    EXPECT_EQ(groupReads, (QList<QByteArray>{"abc", "de"}));
    groupReads.clear();
    // An empty result is not passed.
    EXPECT_EQ(c.Execute("W 2"), "");
    EXPECT_EQ(groupReads, QList<QByteArray>());
    ExpectScriptPlayed(server);
}

TEST(TOskConnect, GroupReadStopDropsTheRestOfTheReply)
{
    // The handler stops at the first chunk: the chunk received with that call
    // is the result, the rest of the reply is read up to "<OK>" and dropped,
    // and the next request gets its own reply.
    Server server;
    // After the stop, the rest of the reply still holds a callback, and the script expects it to
    // be answered with "A". The callback is answered while the reply is being dropped.
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("x", "big").size())
        .send(Server::GoOn("a") + Server::GoOn("b") + Server::GoOn("c") + Server::Callback("q"))
        .expect(Z("c\0" "1\0" "A", 5))
        .send(Server::GoOn("d") + Server::Ok())
        .read(FakeServer::Request("r", "next").size())
        .send(Server::GoOn("fresh") + Server::Ok());
    server.start();
    TOskConnect c;
    QList<QByteArray> groupReads;
    c.OnGroupRead = [&](TOskConnect &, const QByteArray &v, bool &cont) {
        groupReads.append(v);
        cont = false;
    };
    c.OnCallback = [](TOskConnect &, const QByteArray &, QByteArray &answer) { answer = "A"; };
    Connect(c, server);
    // The result is "b", and the handler saw only "a". Chunk "c", the callback and chunk "d" are
    // consumed without further handler calls.
    EXPECT_EQ(c.Execute("big"), "b");
    EXPECT_EQ(groupReads, QList<QByteArray>{"a"}); // no call after the stop
    EXPECT_EQ(c.Evaluate("next"), "fresh");
    ExpectScriptPlayed(server);
}

// The first Evaluate runs with no OnCallback set. The second callback arrives in 5-byte pieces,
// and its command and answer both hold a NUL. Both are carried whole, and the answer goes out with
// length 6.
TEST(TOskConnect, CallbacksAreAnswered)
{
    Server server;
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("r", "cb").size())
        .send(Server::Callback("ping"))
        .expect(Z("\x63\x00\x30\x00", 4)) // no handler: empty answer
        .send(Server::GoOn("after") + Server::Ok())
        .read(FakeServer::Request("r", "cb").size())
        .sendSplit(Server::Callback(Z("ask\0me", 6)), 5, 5)
        .expect(Z("c\0" "6\0" "pong\0!", 10))
        .send(Server::Ok());
    server.start();

    TOskConnect c;
    Connect(c, server);
    EXPECT_EQ(c.Evaluate("cb"), "after");

    QByteArray command;
    c.OnCallback = [&](TOskConnect &, const QByteArray &cmd, QByteArray &answer) {
        // The answer buffer starts out empty for each callback, so a handler that sets nothing
        // sends an empty answer.
        EXPECT_EQ(answer, "");
        command = cmd;
        answer = Z("pong\0!", 6);
    };
    EXPECT_EQ(c.Evaluate("cb"), "");
    EXPECT_EQ(command, Z("ask\0me", 6));
    ExpectScriptPlayed(server);
}

// An "<ERROR>" header raises EMConnectError with code 0. The text quotes the header and the last
// packet in M form, with $C(0) in place of each NUL. The session stays active, and the next
// request gets its own reply.
TEST(TOskConnect, UnknownTagIsAnInternalServerError)
{
    Server server;
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("x", "D INT^%T").size())
        .send(Z("<ERROR>:UNDEF\0", 14))
        .read(FakeServer::Request("r", "1").size())
        .send(Server::GoOn("1") + Server::Ok());
    server.start();
    TOskConnect c;
    Connect(c, server);
    try {
        c.Execute("D INT^%T");
        FAIL() << "no error raised";
    } catch (const EMConnectError &e) {
        // x_$C(0)_8_$C(0)_D INT^%T is the Execute packet: type x, NUL, length 8, NUL, command.
        EXPECT_STREQ(e.what(), "Internal server error: '<ERROR>:UNDEF' while executing "
                               "Last Executed Command: x_$C(0)_8_$C(0)_D INT^%T");
        EXPECT_EQ(int(e.ErrorCode), 0);
    }
    EXPECT_TRUE(c.Active());
    EXPECT_EQ(c.Evaluate("1"), "1");
    ExpectScriptPlayed(server);
}

// After a callback, the packet named in the error is the 4-byte empty answer that read(4)
// consumed, c NUL 0 NUL, and not the original "r" request.
TEST(TOskConnect, InternalErrorAfterACallbackShowsTheAnswerPacket)
{
    Server server;
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("r", "x").size())
        .send(Server::Callback("q"))
        .read(4)
        .send(Z("nonsense\0", 9));
    server.start();
    TOskConnect c;
    Connect(c, server);
    try {
        c.Evaluate("x");
        FAIL() << "no error raised";
    } catch (const EMConnectError &e) {
        EXPECT_STREQ(e.what(), "Internal server error: 'nonsense' while executing "
                               "Last Executed Command: c_$C(0)_0_$C(0)_");
    }
    ExpectScriptPlayed(server);
}

// ---------------------------------------------------------------------------
// Terminal output

TEST(TOskConnect, ExecuteTerminalStreamsOutputInBlocks)
{
    // Output reaches OnTerminalOutput in blocks of at most 2048 bytes, so 5000 bytes give 2048,
    // 2048 and 904. Splitting the sends does not change the block sizes, and empty output produces
    // no call at all.
    struct Case {
        const char *name;
        int outputSize;
        int splitSize;
        QList<int> blocks;
    } cases[] = {
        {"short", 5, 0, {5}},
        {"nothing", 0, 0, {}},
        {"exactly one block", 2048, 0, {2048}},
        {"exactly one block, slowly", 2048, 700, {2048}},
        {"several blocks", 5000, 0, {2048, 2048, 904}},
        {"several blocks, split", 5000, 999, {2048, 2048, 904}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        QByteArray output;
        // The cycling letters let the joined check catch bytes that were reordered, not just
        // missing.
        for (int i = 0; i < tc.outputSize; ++i)
            output += char('a' + i % 26);
        // The final message arrives in the same send as the output's NUL.
        const QByteArray stream = output + Z("\0", 1) + Z("<OK>\0", 5);
        Server server;
        server.send(Server::Greeting("1")).expect(FakeServer::Request("t", "zsystem \"cat f\""));
        if (tc.splitSize)
            server.sendSplit(stream, tc.splitSize, 5);
        else
            server.send(stream);
        server.read(FakeServer::Request("r", "1").size()).send(Server::GoOn("1") + Server::Ok());
        server.start();

        TOskConnect c;
        QList<QByteArray> chunks;
        c.OnTerminalOutput = [&](TOskConnect &, const QByteArray &v) { chunks.append(v); };
        Connect(c, server);
        // ExecuteTerminal returns the final message's header together with its NUL.
        EXPECT_EQ(c.ExecuteTerminal("zsystem \"cat f\""), Z("<OK>\0", 5));
        QList<int> sizes;
        QByteArray joined;
        for (const QByteArray &chunk : chunks) {
            sizes.append(int(chunk.size()));
            joined += chunk;
        }
        EXPECT_EQ(sizes, tc.blocks);
        EXPECT_EQ(joined, output);
        // Nothing past the terminal NUL was lost: the next request works.
        EXPECT_EQ(c.Evaluate("1"), "1");
        ExpectScriptPlayed(server);
    }
}

// One full 2048-byte block arrives, and the NUL follows 600 ms later. The handler timestamps the
// block, and a gap of at least 300 ms before the request ends shows the block was passed during
// the pause.
TEST(TOskConnect, FullTerminalBlockIsPassedBeforeTheNulArrives)
{
    Server server;
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("t", "w").size())
        .send(QByteArray(2048, 'x'))
        .pause(600)
        .send(Z("\0<OK>\0", 6));
    server.start();
    TOskConnect c;
    std::chrono::steady_clock::time_point firstBlock;
    c.OnTerminalOutput = [&](TOskConnect &, const QByteArray &) { firstBlock = std::chrono::steady_clock::now(); };
    Connect(c, server);
    c.ExecuteTerminal("w");
    const auto end = std::chrono::steady_clock::now();
    // The block came while the server was still holding back the NUL.
    EXPECT_GE(end - firstBlock, std::chrono::milliseconds(300));
    ExpectScriptPlayed(server);
}

// After the NUL that ends the output, only a final message is accepted: "<OK>", an "<ERROR>"
// header or "<INVALID TYPE>". Anything else, including text, a "<GO ON>" chunk, a "<TERMINAL>"
// notice, an empty message or a lower-case tag, closes the session with ceBadFormat. The output
// before the NUL is still delivered.
TEST(TOskConnect, TerminalOutputMustEndWithAFinalMessage)
{
    const std::string outOfStep = "the server's reply was out of step; the connection was closed";
    struct Case {
        const char *name;
        QByteArray afterOutput; // what follows the NUL that ends the output
        bool final;
    } cases[] = {
        {"ok", Server::Ok(), true},
        {"server error", Z("<ERROR>:%GTM-E-UNDEF\0", 21), true},
        {"invalid type", Z("<INVALID TYPE>\0", 15), true},
        // A routine holding a NUL byte: the rest of its text comes where the
        // final message belongs, and the real "<OK>" after it.
        {"routine text after a NUL of its own", Z(" q\n\0<OK>\0", 9), false},
        {"text with a comparison", Z("i x<5 w \">\"\0<OK>\0", 17), false},
        {"value chunk", Server::GoOn("x") + Server::Ok(), false},
        {"terminal notice", Z("<TERMINAL>\0<OK>\0", 16), false},
        {"empty message", Z("\0<OK>\0", 6), false},
        {"lower-case tag", Z("<ok>\0", 5), false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        server.send(Server::Greeting("1"))
            .read(FakeServer::Request("t", "w").size())
            .send(Z("out\0", 4) + tc.afterOutput);
        // Only the accepted rows script a follow-up request; after a rejection the session is
        // closed and sends nothing more.
        if (tc.final)
            server.read(FakeServer::Request("r", "1").size()).send(Server::GoOn("1") + Server::Ok());
        server.start();
        TOskConnect c;
        QByteArray output;
        c.OnTerminalOutput = [&](TOskConnect &, const QByteArray &v) { output += v; };
        Connect(c, server);
        if (tc.final) {
            // The expected return value is the header up to its NUL plus that NUL, for example
            // "<ERROR>:%GTM-E-UNDEF" followed by NUL.
            const QByteArray header = tc.afterOutput.left(tc.afterOutput.indexOf('\0'));
            EXPECT_EQ(c.ExecuteTerminal("w"), header + '\0');
            EXPECT_TRUE(c.Active());
            EXPECT_EQ(c.Evaluate("1"), "1"); // the next reply is its own
        } else {
            try {
                c.ExecuteTerminal("w");
                FAIL() << "no error raised";
            } catch (const EMConnectError &e) {
                EXPECT_EQ(e.ErrorCode, ceBadFormat);
                EXPECT_EQ(e.what(), outOfStep);
            }
            EXPECT_FALSE(c.Active());
            // Once the session has closed itself, any further request raises instead of sending.
            EXPECT_THROW(c.Evaluate("1"), EMConnectError);
        }
        EXPECT_EQ(output, "out");
        ExpectScriptPlayed(server);
    }
}

// Each NUL ends one output segment, and each segment is its own OnTerminalOutput call. The first
// callback gets the answer "here!". The second, whose command holds a NUL, gets an empty answer
// because the handler sets one only for "where". The output then goes on until "<OK>".
TEST(TOskConnect, CallbackInsideTerminalOutputIsAnsweredAndTheOutputGoesOn)
{
    Server server;
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("t", "d ^DBG").size())
        .send(Z("first\0", 6) + Server::Callback("where"))
        .expect(Z("c\0" "5\0" "here!", 9))
        .sendSplit(Z("second\0", 7) + Server::Callback(Z("a\0b", 3)), 4, 5)
        .expect(Z("c\0" "0\0", 4))
        .send(Z("third\0<OK>\0", 11))
        .read(FakeServer::Request("r", "1").size())
        .send(Server::GoOn("1") + Server::Ok());
    server.start();
    TOskConnect c;
    QList<QByteArray> chunks;
    QList<QByteArray> commands;
    c.OnTerminalOutput = [&](TOskConnect &, const QByteArray &v) { chunks.append(v); };
    c.OnCallback = [&](TOskConnect &, const QByteArray &command, QByteArray &answer) {
        commands.append(command);
        if (command == "where")
            answer = "here!";
    };
    Connect(c, server);
    EXPECT_EQ(c.ExecuteTerminal("d ^DBG"), Z("<OK>\0", 5));
    EXPECT_EQ(chunks, (QList<QByteArray>{"first", "second", "third"}));
    EXPECT_EQ(commands, (QList<QByteArray>{"where", Z("a\0b", 3)}));
    EXPECT_EQ(c.Evaluate("1"), "1");
    ExpectScriptPlayed(server);
}

TEST(TOskConnect, TerminalInputGoesOutAsTheProgramAsksAndAfterACallbacksAnswer)
{
    // With output passed on pause, a prompt arrives before its NUL, and the
    // input typed for it goes out at once; input given while a callback is
    // answered goes out right behind the answer; none outside a run.
    Server server;
    // The script expects "abc\n" straight after the prompt, before any NUL arrives. After the
    // "stop" callback, answer and input go out in one piece, c NUL 2 NUL go followed by typed\n.
    // The next thing expected is the "r 1" request, so "early\n" and "late\n" never reach the
    // server.
    server.send(Server::Greeting("1"))
        .expect(FakeServer::Request("t", "d ^DBG"))
        .send("name? ")
        .expect("abc\n")
        .send("hello abc" + Z("\0", 1) + Server::Callback("stop"))
        .expect(Z("c\0" "2\0" "go" "typed\n", 12))
        .send(Z("\0<OK>\0", 6))
        .expect(FakeServer::Request("r", "1"))
        .send(Server::GoOn("1") + Server::Ok());
    server.start();
    TOskConnect c;
    // With this set, output is handed on when the stream pauses, so "name? " reaches the handler
    // without waiting for a NUL.
    c.SetTerminalPassOnPause(true);
    QList<QByteArray> chunks;
    c.OnTerminalOutput = [&](TOskConnect &s, const QByteArray &v) {
        chunks.append(v);
        if (v == "name? ")
            s.SendTerminalInput("abc\n");
    };
    c.OnCallback = [&](TOskConnect &s, const QByteArray &, QByteArray &answer) {
        s.SendTerminalInput("typed\n");
        answer = "go";
    };
    Connect(c, server);
    c.SendTerminalInput("early\n");
    EXPECT_EQ(c.ExecuteTerminal("d ^DBG"), Z("<OK>\0", 5));
    EXPECT_EQ(chunks, (QList<QByteArray>{"name? ", "hello abc"}));
    c.SendTerminalInput("late\n");
    EXPECT_EQ(c.Evaluate("1"), "1");
    ExpectScriptPlayed(server);
}

// ---------------------------------------------------------------------------
// Opening: greetings and login

TEST(TOskConnect, Greetings)
{
    // "<OK>:" plus one field opens the session and takes that field as the id, which may be empty;
    // bytes before the tag are skipped. "<OK>" with no field or with two fields fails, as do the
    // other tags. "<CONNECT>" alone fails too, while "<CONNECT>:7:x" starts a login in the next
    // test.
    struct Case {
        const char *name;
        QByteArray greeting;
        bool active;
        QByteArray sessionId;
    } cases[] = {
        {"ok with id", Z("\x3C\x4F\x4B\x3E\x3A\x31\x37\x00", 8), true, "17"},
        {"line feed before the tag", Z("\n<OK>:17\0", 9), true, "17"},
        {"stray bytes before the tag", Z("junk<OK>:9\0", 11), true, "9"},
        {"ok with an empty id", Z("<OK>:\0", 6), true, ""},
        {"invalid type", Z("<INVALID TYPE>\0", 15), false, ""},
        {"no job", Z("<NO JOB>\0", 9), false, ""},
        {"no license", Z("<NO LICENSE>\0", 13), false, ""},
        {"no session", Z("<NO SESSION>\0", 13), false, ""},
        {"connect alone", Z("<CONNECT>\0", 10), false, ""},
        {"ok without id", Z("<OK>\0", 5), false, ""},
        {"ok with two fields", Z("<OK>:a:b\0", 9), false, ""},
        {"not a greeting", Z("hello\0", 6), false, ""},
        {"empty greeting", Z("\0", 1), false, ""},
        {"greeting in pieces", Z("<OK>:4242\0", 10), true, "4242"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        // Only this row sends its greeting in 2-byte pieces.
        if (QByteArray(tc.name) == "greeting in pieces")
            server.sendSplit(tc.greeting, 2, 5);
        else
            server.send(tc.greeting);
        server.start();
        TOskConnect c;
        Connect(c, server);
        EXPECT_EQ(c.Active(), tc.active);
        EXPECT_EQ(c.SessionId(), tc.sessionId);
        EXPECT_TRUE(server.waitDone());
        c.SetActive(false);
        // The greeting is answered by nothing: the server speaks first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Opening and closing the session sent no bytes at all.
        EXPECT_EQ(server.received(), "");
    }
}

// The "<CONNECT>" greeting is answered with "lg:" and NUL, the session id here being empty. "<OK>"
// opens the session; other answers leave it inactive.
TEST(TOskConnect, LoginAfterConnectGreeting)
{
    struct Case {
        const char *name;
        QByteArray answer;
        bool active;
    } cases[] = {
        {"accepted", Z("<OK>\0", 5), true},
        {"invalid type", Z("<INVALID TYPE>\0", 15), false},
        {"no license", Z("<NO LICENSE>\0", 13), false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        server.send(Z("<CONNECT>:7:x\0", 14)).expect(Z("lg:\0", 4)).send(tc.answer);
        if (tc.active)
            server.read(FakeServer::Request("r", "1").size()).send(Server::GoOn("1") + Server::Ok());
        server.start();
        TOskConnect c;
        Connect(c, server);
        EXPECT_EQ(c.Active(), tc.active);
        if (tc.active) {
            EXPECT_EQ(c.Evaluate("1"), "1");
        }
        ExpectScriptPlayed(server);
        // The login went out on the connection that delivered the greeting.
        EXPECT_EQ(server.connectionCount(), 1);
    }
}

// The id "17" from the first greeting outlives SetActive(false). The second connection, taken by
// accept(), greets with "<CONNECT>", and the login carries "lg:17".
TEST(TOskConnect, SessionIdSurvivesClosingAndIsSentByTheNextLogin)
{
    Server server;
    server.send(Server::Greeting("17"))
        .accept()
        .send(Z("<CONNECT>:1:2\0", 14))
        .expect(Z("lg:17\0", 6))
        .send(Server::Ok());
    server.start();
    TOskConnect c;
    Connect(c, server);
    ASSERT_TRUE(c.Active());
    c.SetActive(false);
    EXPECT_FALSE(c.Active());
    c.SetActive(true);
    EXPECT_TRUE(c.Active());
    ExpectScriptPlayed(server);
    EXPECT_EQ(server.connectionCount(), 2);
}

// The first reply ends at its "<OK>", so Evaluate returns "" and the stale chunk and second "<OK>"
// stay unread. Reconnecting discards them: the new greeting gives id "2" and the next reply is
// "fresh".
TEST(TOskConnect, BytesLeftFromAnEarlierConnectionAreDropped)
{
    Server server;
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("r", "1").size())
        // A reply with trailing bytes that belong to no request.
        .send(Server::Ok() + Server::GoOn("stale") + Server::Ok())
        .accept()
        .send(Server::Greeting("2"))
        .read(FakeServer::Request("r", "1").size())
        .send(Server::GoOn("fresh") + Server::Ok());
    server.start();
    TOskConnect c;
    Connect(c, server);
    EXPECT_EQ(c.Evaluate("1"), "");
    c.SetActive(false);
    c.SetActive(true);
    ASSERT_TRUE(c.Active());
    EXPECT_EQ(c.SessionId(), "2");
    EXPECT_EQ(c.Evaluate("1"), "fresh");
    ExpectScriptPlayed(server);
}

TEST(TOskConnect, FailedConnectsLeaveTheSessionInactive)
{
    // With no address set and port 1, opening fails quietly: Active() stays false and nothing is
    // thrown.
    TOskConnect empty;
    empty.SetServerPort(1);
    empty.SetActive(true);
    EXPECT_FALSE(empty.Active());

    // A port nobody listens on: take a free one and close it again.
    int freePort;
    {
        Server probe;
        freePort = probe.port();
    }
    TOskConnect refused;
    refused.SetServerAddress("127.0.0.1");
    refused.SetServerPort(freePort);
    refused.SetActive(true);
    EXPECT_FALSE(refused.Active());
    // A request on the session that never opened raises EMConnectError.
    EXPECT_THROW(refused.Evaluate("1"), EMConnectError);

    // The server hangs up instead of greeting.
    Server server;
    // close() before start() makes the server hang up instead of greeting, so opening fails.
    server.close();
    server.start();
    TOskConnect c;
    Connect(c, server);
    EXPECT_FALSE(c.Active());
}

// ---------------------------------------------------------------------------
// Settings and inactive sessions

TEST(TOskConnect, SettingsAndDefaults)
{
    // Defaults of a new session: namespace "%SYS", TimeOut 200, port 0, empty address, inactive,
    // no id.
    TOskConnect c;
    EXPECT_EQ(c.NameSpace(), "%SYS");
    EXPECT_EQ(c.TimeOut(), 200);
    EXPECT_EQ(c.ServerPort(), 0);
    EXPECT_EQ(c.ServerAddress(), "");
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(c.SessionId(), "");

    Server server;
    server.send(Server::Greeting("1"));
    server.start();
    Connect(c, server);
    ASSERT_TRUE(c.Active());
    const int port = server.port();
    // Port and address cannot change while the session is active: ceCannotChangeProperty is raised
    // and the old value stays. The namespace can change while active, and the port is accepted
    // again after SetActive(false).
    try {
        c.SetServerPort(port + 1);
        FAIL() << "port changed while active";
    } catch (const EMConnectError &e) {
        EXPECT_EQ(e.ErrorCode, ceCannotChangeProperty);
        EXPECT_STREQ(e.what(), "Can't change property.");
    }
    EXPECT_EQ(c.ServerPort(), port);
    EXPECT_THROW(c.SetServerAddress("example.org"), EMConnectError);
    EXPECT_EQ(c.ServerAddress(), "127.0.0.1");
    c.SetNameSpace("USER");
    EXPECT_EQ(c.NameSpace(), "USER");
    c.SetActive(false);
    c.SetServerPort(port + 1);
    EXPECT_EQ(c.ServerPort(), port + 1);
}

TEST(TOskConnect, RequestsOnAnInactiveSessionSendNothing)
{
    Server server;
    server.send(Server::Greeting("1"));
    server.start();
    TOskConnect c;
    Connect(c, server);
    ASSERT_TRUE(c.Active());
    c.SetActive(false);
    // One call of each request kind, each of which must fail with ceNotConnected before anything
    // is sent.
    const std::function<void()> requests[] = {
        [&] { c.Evaluate("1"); },
        [&] { c.Execute("w 1"); },
        [&] { c.SetVariable("a", "b"); },
        [&] { c.KillVariable("a"); },
        [&] { c.ExecuteTerminal("w 1"); },
    };
    for (const auto &request : requests) {
        try {
            request();
            FAIL() << "request ran on an inactive session";
        } catch (const EMConnectError &e) {
            EXPECT_EQ(e.ErrorCode, ceNotConnected);
            EXPECT_STREQ(e.what(), "Connect does not exist.");
        }
    }
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(server.received(), "");
}

// Each code has fixed text, and RaiseConnectError throws an EMConnectError carrying the same code
// and text.
TEST(TOskConnect, ConnectErrorMessages)
{
    const std::pair<TConnectError, const char *> table[] = {
        {ceNoJob, "Can't create new job."},
        {ceBadFormat, "Not compatible server data format."},
        {ceNotConnected, "Connect does not exist."},
        {ceCannotChangeProperty, "Can't change property."},
        {ceInvalidType, "Invalid command type."},
        {ceNoServerLicense, "No server license."},
        {ceNoSession, "Can't create session."},
        {ceSocketNotConnected, "Socket is not connected."},
        {ceDataNotSended, "Socket data not sent."},
        {ceUnknown, "Unknown error."},
    };
    for (const auto &[code, text] : table) {
        EXPECT_EQ(ConnectErrorMessage(code), text);
        try {
            RaiseConnectError(code);
        } catch (const EMConnectError &e) {
            EXPECT_EQ(e.ErrorCode, code);
            EXPECT_STREQ(e.what(), text);
        }
    }
}

// ---------------------------------------------------------------------------
// Failing servers

void ExpectSocketError(const std::function<void()> &call, int code)
{
    // Passes only if an ESocketError with the given code and the table text for that code is
    // thrown. Any other std::exception, or none, fails with a message.
    try {
        call();
        ADD_FAILURE() << "no socket error raised";
    } catch (const ESocketError &e) {
        EXPECT_EQ(e.Code, code);
        EXPECT_EQ(e.what(), SocketErrorMessage(code));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "other error: " << e.what();
    }
}

// However the server drops the line during a request, the call ends in 10054, "Connection reset by
// peer" in the message table. The session is then inactive, ReplyText is empty and later requests
// raise.
TEST(TOskConnect, ServerGoingAwayDuringARequest)
{
    struct Case {
        const char *name;
        std::function<void(FakeServer &)> script; // after reading the request
        bool terminal;
        int code;
    } cases[] = {
        {"closes before replying", [](FakeServer &s) { s.close(); }, false, 10054},
        {"closes inside a header", [](FakeServer &s) { s.send("<GO O").pause(30).close(); }, false, 10054},
        {"closes inside a payload", [](FakeServer &s) { s.send(Z("<GO ON>:10\0abc", 14)).pause(30).close(); }, false, 10054},
        {"stalls, then closes", [](FakeServer &s) { s.send(Server::GoOn("a")).pause(400).close(); }, false, 10054},
        {"resets", [](FakeServer &s) { s.reset(); }, false, 10054},
        {"closes during terminal output", [](FakeServer &s) { s.send("some output").pause(30).close(); }, true, 10054},
        {"stalls during terminal output, then closes", [](FakeServer &s) { s.pause(400).close(); }, true, 10054},
        {"closes after terminal output", [](FakeServer &s) { s.send(Z("out\0<O", 6)).pause(30).close(); }, true, 10054},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        server.send(Server::Greeting("1")).read(FakeServer::Request(tc.terminal ? "t" : "r", "1").size());
        tc.script(server);
        server.start();
        TOskConnect c;
        // Even with TimeOut at 50, the 400 ms stall rows still end in 10054 from the close, not in
        // a timeout.
        c.SetTimeOut(50);
        Connect(c, server);
        ASSERT_TRUE(c.Active());
        ExpectSocketError([&] {
            if (tc.terminal)
                c.ExecuteTerminal("1");
            else
                c.Evaluate("1");
        }, tc.code);
        EXPECT_FALSE(c.Active());
        EXPECT_EQ(c.ReplyText(), "");
        EXPECT_THROW(c.Evaluate("1"), EMConnectError);
        ExpectScriptPlayed(server);
    }
}

// The server resets the connection 20 ms after greeting, and the test waits until that reset has
// arrived. The failure then shows on the send as ceDataNotSended, an EMConnectError rather than an
// ESocketError, and the session closes.
TEST(TOskConnect, ResetConnectionMakesTheSendFail)
{
    Server server;
    server.send(Server::Greeting("1")).pause(20).reset();
    server.start();
    TOskConnect c;
    Connect(c, server);
    ASSERT_TRUE(c.Active());
    ASSERT_TRUE(server.waitDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    try {
        c.Evaluate("1");
        FAIL() << "no error raised";
    } catch (const EMConnectError &e) {
        EXPECT_EQ(e.ErrorCode, ceDataNotSended);
        EXPECT_STREQ(e.what(), "Socket data not sent.");
    }
    EXPECT_FALSE(c.Active());
}

// Each reply exceeds the 32768-byte buffer: a 40000-byte header without NUL, a payload count of
// 32769, one more than the largest chunk that fits, and a callback count of 50000. All raise
// ceBadFormat with the buffer message and close the session.
TEST(TOskConnect, MessagesThatCannotFitTheBufferCloseTheSession)
{
    struct Case {
        const char *name;
        QByteArray reply;
    } cases[] = {
        {"header without NUL", QByteArray(40000, 'h')},
        {"payload larger than the buffer", Z("<GO ON>:32769\0", 14) + QByteArray(100, 'p')},
        {"callback larger than the buffer", Z("<CALLBACK>:50000\0", 17)},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        server.send(Server::Greeting("1")).read(FakeServer::Request("r", "1").size()).send(tc.reply);
        server.start();
        TOskConnect c;
        Connect(c, server);
        try {
            c.Evaluate("1");
            FAIL() << "no error raised";
        } catch (const EMConnectError &e) {
            EXPECT_EQ(e.ErrorCode, ceBadFormat);
            EXPECT_STREQ(e.what(), "Server message does not fit into the receive buffer of 32768 bytes.");
        }
        EXPECT_FALSE(c.Active());
        ExpectScriptPlayed(server);
    }
}

// ---------------------------------------------------------------------------
// Socket layer

TEST(SocketErrors, MessagesOfTheTable)
{
    // Unlisted codes, 0 among them, get "Unknown error code.". The 10061 text holds a carriage
    // return between its two sentences.
    EXPECT_EQ(SocketErrorMessage(10054), "Windows socket error. Code 10054: Connection reset by peer.");
    EXPECT_EQ(SocketErrorMessage(10061),
              "Windows socket error. Code 10061: Connection refused. Can't establish connection with database.\r"
              "Check server is running.");
    EXPECT_EQ(SocketErrorMessage(11001), "Windows socket error. Code 11001: Host not found.");
    EXPECT_EQ(SocketErrorMessage(10092), "Windows socket error. Code 10092: WINSOCK.DLL version out of range.");
    EXPECT_EQ(SocketErrorMessage(10059), "Windows socket error. Code 10059: Unknown error code.");
    EXPECT_EQ(SocketErrorMessage(0), "Windows socket error. Code 0: Unknown error code.");
}

TEST(SocketErrors, QtErrorsMapOntoTheTable)
{
    // Qt socket errors are turned into the numeric codes of the message table; UnknownSocketError
    // becomes 0.
    const std::pair<QAbstractSocket::SocketError, int> table[] = {
        {QAbstractSocket::ConnectionRefusedError, 10061}, {QAbstractSocket::RemoteHostClosedError, 10054},
        {QAbstractSocket::HostNotFoundError, 11001},      {QAbstractSocket::SocketTimeoutError, 10060},
        {QAbstractSocket::NetworkError, 10051},           {QAbstractSocket::SocketAccessError, 10013},
        {QAbstractSocket::AddressInUseError, 10048},      {QAbstractSocket::UnknownSocketError, 0},
    };
    for (const auto &[error, code] : table)
        EXPECT_EQ(SocketCodeFromQt(error), code) << error;
}

} // namespace

// ---------------------------------------------------------------------------
// Silence, Cancel, limits

namespace {

using Clock = std::chrono::steady_clock;

qint64 MsSince(Clock::time_point start)
{
    // Milliseconds elapsed since start on the steady clock, which does not jump when the wall
    // clock is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A wait handler that gives up once a request has run `cancelAfterMs`, and
// records how it was called.
class GiveUpAfter : public TServerWaitHandler {
public:
    // Installs itself through the static SetWaitHandler, and the destructor clears it again, so
    // the handler is in force only while the object lives.
    explicit GiveUpAfter(qint64 cancelAfterMs) : m_cancelAfterMs(cancelAfterMs)
    {
        TOskConnect::SetWaitHandler(this);
    }
    ~GiveUpAfter() override { TOskConnect::SetWaitHandler(nullptr); }
    // Called again and again while a request waits, with the time spent so far. Returning false
    // gives up the wait. The optional during hook runs inside the wait, so tests can act from
    // there.
    bool Waiting(TOskConnect &session, qint64 elapsedMs) override
    {
        EXPECT_TRUE(session.Busy());
        ++calls;
        if (during)
            during(session);
        return elapsedMs < m_cancelAfterMs;
    }
    // Counts how often a wait ended; the tests expect exactly one end per request that gave up.
    void WaitEnded(TOskConnect &) override { ++ended; }
    int calls = 0;
    int ended = 0;
    std::function<void(TOskConnect &)> during;

private:
    qint64 m_cancelAfterMs;
};

// The server stalls for 3000 ms. A 400 ms reply timeout ends the wait with 10060, the timeout code
// in the Qt mapping table, while a handler giving up after 400 ms ends it with 10053. Either way
// the call returns in 350 to 1400 ms, long before the stall would end, and output that arrived
// before it is kept.
TEST(TOskConnect, StallsEndOnTheDeadlineOrOnCancel)
{
    struct Case {
        const char *name;
        std::function<void(FakeServer &)> afterRequest;
        bool terminal;
        bool cancel; // end by the wait handler instead of the silence limit
        int code;
        QByteArray outputBeforeTheError;
    } cases[] = {
        {"mid-reply, deadline", [](FakeServer &s) { s.send(Z("<GO ON>:5\0ab", 12)).pause(3000); }, false, false, 10060, ""},
        {"mid-reply, cancel", [](FakeServer &s) { s.send(Z("<GO ON>:5\0ab", 12)).pause(3000); }, false, true, 10053, ""},
        {"before any reply, deadline", [](FakeServer &s) { s.pause(3000); }, false, false, 10060, ""},
        {"terminal output, deadline", [](FakeServer &s) { s.send("partial output").pause(3000); }, true, false, 10060,
         "partial output"},
        {"terminal output, cancel", [](FakeServer &s) { s.send("partial output").pause(3000); }, true, true, 10053,
         "partial output"},
        {"terminal final message, deadline", [](FakeServer &s) { s.send(Z("done\0<O", 7)).pause(3000); }, true, false,
         10060, "done"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        server.send(Server::Greeting("1")).read(FakeServer::Request(tc.terminal ? "t" : "r", "1").size());
        tc.afterRequest(server);
        server.start();
        TOskConnect c;
        QByteArray output;
        c.OnTerminalOutput = [&](TOskConnect &, const QByteArray &v) { output += v; };
        Connect(c, server);
        ASSERT_TRUE(c.Active());
        std::unique_ptr<GiveUpAfter> handler;
        // A handler that gives up after 400 ms, or else a 400 ms reply timeout: one of the two
        // ends the stall.
        if (tc.cancel)
            handler = std::make_unique<GiveUpAfter>(400);
        else
            c.SetReplyTimeout(400);
        const auto start = Clock::now();
        ExpectSocketError([&] {
            if (tc.terminal)
                c.ExecuteTerminal("1");
            else
                c.Evaluate("1");
        }, tc.code);
        const qint64 took = MsSince(start);
        EXPECT_GE(took, 350);
        EXPECT_LT(took, 1400);
        EXPECT_FALSE(c.Active());
        EXPECT_FALSE(c.Busy());
        EXPECT_EQ(output, tc.outputBeforeTheError);
        if (handler) {
            EXPECT_GT(handler->calls, 5); // called all along the wait, not once
            EXPECT_EQ(handler->ended, 1);
        }
    }
}

// Eight 10-byte chunks, then "<OK>", go out in 12-byte pieces spaced 150 ms apart by the script,
// so the reply takes over 800 ms although no single gap reaches the 400 ms limit. The result is
// the last chunk, the letter 'a' + 7, 'h', ten times.
TEST(TOskConnect, SilenceCountsNotTheTotalTime)
{
    // A reply that keeps coming for well over the limit, a piece at a time.
    QByteArray reply;
    for (int i = 0; i < 8; ++i)
        reply += Server::GoOn(QByteArray(10, char('a' + i)));
    reply += Server::Ok();
    Server server;
    server.send(Server::Greeting("1")).read(FakeServer::Request("r", "1").size()).sendSplit(reply, 12, 150);
    server.start();
    TOskConnect c;
    c.SetReplyTimeout(400);
    Connect(c, server);
    const auto start = Clock::now();
    EXPECT_EQ(c.Evaluate("1"), QByteArray(10, 'h'));
    EXPECT_GT(MsSince(start), 800);
    EXPECT_TRUE(c.Active());
    ExpectScriptPlayed(server);
}

TEST(TOskConnect, OpeningHasADeadline)
{
    // A server that takes the connection and never greets.
    {
        Server server;
        server.accept().pause(3000);
        server.start();
        TOskConnect c;
        // The timeout shows in the message in seconds: 500 gives "0.5 seconds", and 600 below
        // gives "0.6".
        c.SetConnectTimeout(500);
        const auto start = Clock::now();
        Connect(c, server);
        const qint64 took = MsSince(start);
        EXPECT_FALSE(c.Active());
        EXPECT_FALSE(c.Busy());
        EXPECT_GE(took, 450);
        EXPECT_LT(took, 1500);
        EXPECT_EQ(c.OpenError(), QStringLiteral("The server at 127.0.0.1 port %1 did not answer within 0.5 seconds.")
                                     .arg(server.port()));
    }
    // A listener whose queue is full: it never accepts, the connect itself
    // gets no answer.
    {
        // A listener that never accepts, so the connect itself gets no answer and only the connect
        // timeout ends it.
        FullListener listener;
        ASSERT_NE(listener.port(), 0);
        TOskConnect c;
        c.SetServerAddress("127.0.0.1");
        c.SetServerPort(listener.port());
        c.SetConnectTimeout(600);
        const auto start = Clock::now();
        c.SetActive(true);
        const qint64 took = MsSince(start);
        EXPECT_FALSE(c.Active()) << c.OpenError().toStdString();
        EXPECT_GE(took, 550) << c.OpenError().toStdString();
        EXPECT_LT(took, 1600);
        EXPECT_EQ(c.OpenError(),
                  QStringLiteral("The server at 127.0.0.1 port %1 did not answer within 0.6 seconds.").arg(listener.port()));
    }
    // A refused connect names server and port with the socket error.
    {
        int freePort;
        {
            Server probe;
            freePort = probe.port();
        }
        TOskConnect c;
        c.SetServerAddress("127.0.0.1");
        c.SetServerPort(freePort);
        c.SetActive(true);
        EXPECT_FALSE(c.Active());
        EXPECT_EQ(c.OpenError(), QStringLiteral("Cannot connect to the server at 127.0.0.1 port %1: "
                                                "Windows socket error. Code 10061: Connection refused. "
                                                "Can't establish connection with database.\rCheck server is running.")
                                     .arg(freePort));
    }
}

TEST(TOskConnect, HostNamesAndIpv6Loopback)
{
    struct Case {
        const char *address;
        bool ipv6;
    } cases[] = {{"localhost", false}, {"::1", true}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(std::string(tc.address) + (tc.ipv6 ? " on ::1" : " on 127.0.0.1"));
        Server server(tc.ipv6);
        // With no IPv6 loopback the test is skipped; "localhost" comes first, so it has already
        // run by then.
        if (!server.listening())
            GTEST_SKIP() << "no IPv6 loopback on this machine";
        server.send(Server::Greeting("6")).read(FakeServer::Request("r", "1").size()).send(Server::GoOn("1") + Server::Ok());
        server.start();
        TOskConnect c;
        c.SetServerAddress(tc.address);
        c.SetServerPort(server.port());
        c.SetActive(true);
        ASSERT_TRUE(c.Active()) << c.OpenError().toStdString();
        EXPECT_EQ(c.Evaluate("1"), "1");
        ExpectScriptPlayed(server);
    }
}

// The default limit is 1024 * 1024 + 64 * 1024 = 1114112 bytes, and 400 chunks of 32000 go far
// past it. Chunks handed to OnGroupRead count toward the limit as well. A reply of exactly 4 *
// 32000 = 128000 bytes against a limit of 128000 passes, so a reply may reach the limit.
TEST(TOskConnect, RepliesPastTheLimitCloseTheSession)
{
    struct Case {
        const char *name;
        qsizetype limit; // 0: the default
        int chunks;
        bool withGroupRead;
        bool fails;
    } cases[] = {
        {"endless chunks against the default limit", 0, 400, false, true},
        {"chunks passed to OnGroupRead count too", 100000, 40, true, true},
        {"a reply at the limit", 4 * 32000, 4, true, false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        server.send(Server::Greeting("1")).read(FakeServer::Request("x", "1").size());
        for (int i = 0; i < tc.chunks; ++i)
            server.send(Server::GoOn(QByteArray(32000, 'v')));
        // Failing rows send no "<OK>": the session closes before a final message would matter.
        if (!tc.fails)
            server.send(Server::Ok());
        server.start();
        TOskConnect c;
        EXPECT_EQ(c.ReplyLimit(), 1024 * 1024 + 64 * 1024);
        if (tc.limit)
            c.SetReplyLimit(tc.limit);
        qsizetype passed = 0;
        if (tc.withGroupRead)
            c.OnGroupRead = [&](TOskConnect &, const QByteArray &v, bool &) { passed += v.size(); };
        Connect(c, server);
        if (tc.fails) {
            try {
                c.Execute("1");
                FAIL() << "no error raised";
            } catch (const EMConnectError &e) {
                EXPECT_EQ(e.ErrorCode, ceBadFormat);
                EXPECT_EQ(e.what(), "The server's reply is larger than " + std::to_string(c.ReplyLimit())
                                        + " bytes; the connection was closed.");
            }
            EXPECT_FALSE(c.Active());
            // Even on failure, no more than the limit was handed to OnGroupRead before the session
            // closed.
            EXPECT_LE(passed, c.ReplyLimit());
        } else {
            EXPECT_EQ(c.Execute("1").size(), 32000);
            // All four chunks went to the handler, the last one included, as Execute passes its
            // final chunk too.
            EXPECT_EQ(passed, 4 * 32000);
            EXPECT_TRUE(c.Active());
        }
        EXPECT_TRUE(server.waitDone(20000));
    }
}

// A request started while another waits is refused with ceUnknown and this text. Nothing goes out,
// and the outer request finishes normally.
TEST(TOskConnect, ARequestInsideAnotherIsRefusedAndSendsNothing)
{
    const std::string refused = "A request was started while another one was waiting for the server; it was not sent.";
    Server server;
    server.send(Server::Greeting("1"))
        .expect(FakeServer::Request("x", "W 1"))
        .send(Server::GoOn("a") + Server::GoOn("b") + Server::Ok())
        .expect(FakeServer::Request("r", "slow"))
        .pause(300)
        .send(Server::GoOn("late") + Server::Ok())
        .expect(FakeServer::Request("r", "1"))
        .send(Server::GoOn("1") + Server::Ok());
    server.start();
    TOskConnect c;
    Connect(c, server);

    // From an event handler of the request.
    QStringList errors;
    c.OnGroupRead = [&](TOskConnect &s, const QByteArray &, bool &) {
        try {
            s.Evaluate("inner");
        } catch (const EMConnectError &e) {
            EXPECT_EQ(e.ErrorCode, ceUnknown);
            errors << QString::fromStdString(e.what());
        }
    };
    EXPECT_EQ(c.Execute("W 1"), "b");
    c.OnGroupRead = nullptr;
    // Execute hands both chunks, "a" and "b", to OnGroupRead, so the nested Evaluate is refused
    // twice.
    EXPECT_EQ(errors.size(), 2);

    // From what runs during the wait (a timer in a nested event loop).
    GiveUpAfter handler(60000);
    int refusedRequests = 0;
    handler.during = [&](TOskConnect &s) {
        try {
            s.Evaluate("tick");
        } catch (const EMConnectError &e) {
            EXPECT_EQ(e.what(), refused);
            ++refusedRequests;
        }
    };
    EXPECT_EQ(c.Evaluate("slow"), "late");
    EXPECT_GT(refusedRequests, 0);
    EXPECT_TRUE(c.Active());
    handler.during = nullptr;
    EXPECT_EQ(c.Evaluate("1"), "1");
    ExpectScriptPlayed(server);
    // Nothing of the refused requests reached the wire.
    EXPECT_EQ(server.received(), FakeServer::Request("x", "W 1") + FakeServer::Request("r", "slow")
                                     + FakeServer::Request("r", "1"));
}

// CutQuotedText keeps up to 300 bytes and cuts longer text to 300 plus "...". In the packet text,
// "x_$C(0)_2000000_$C(0)_" is 22 characters, so 300 - 22 = 278 'c's fill the cut, keeping the
// message under 1000 characters.
TEST(TOskConnect, QuotedTextsInErrorsAreCut)
{
    const QByteArray command(2000000, 'c');
    const QByteArray serverMessage = "<ERROR>:" + QByteArray(30000, 'e');
    Server server;
    server.send(Server::Greeting("1"))
        .read(FakeServer::Request("x", command).size())
        .send(serverMessage + '\0');
    server.start();
    TOskConnect c;
    Connect(c, server);
    try {
        c.Execute(command);
        FAIL() << "no error raised";
    } catch (const EMConnectError &e) {
        const std::string text = e.what();
        EXPECT_LT(text.size(), 1000u);
        EXPECT_EQ(text, "Internal server error: '" + serverMessage.left(300).toStdString()
                            + "...' while executing Last Executed Command: x_$C(0)_2000000_$C(0)_"
                            + std::string(300 - 22, 'c') + "...");
    }
    EXPECT_EQ(CutQuotedText("short"), "short");
    EXPECT_EQ(CutQuotedText(QByteArray(301, 'x')), QByteArray(300, 'x') + "...");
    EXPECT_EQ(CutQuotedText(QByteArray(300, 'x')), QByteArray(300, 'x'));
    ExpectScriptPlayed(server);
}

} // namespace

// ---------------------------------------------------------------------------
// Replies taken later (SendExecute / TakeReply)

TEST(TOskConnect, AReplyTakenLaterStaysApartFromTheRequestsMadeMeanwhile)
{
    // A request made while a reply is outstanding goes out only once that
    // reply is read off the connection: each request gets its own reply.
    Server server;
    // The "r 1+1" request is expected only after the whole reply to "walk" has gone out. The
    // client reads that reply off and holds it before sending Evaluate's packet.
    server.send(Server::Greeting("1"))
        .expect(FakeServer::Request("x", "walk"))
        .pause(50)
        .send(Server::GoOn("ab") + Server::GoOn("cd") + Server::Ok())
        .expect(FakeServer::Request("r", "1+1"))
        .send(Server::GoOn("2") + Server::Ok())
        .expect(FakeServer::Request("x", "walk on"))
        .send(Server::GoOn("ef") + Server::Ok());
    server.start();
    TOskConnect c;
    int groupReads = 0;
    c.OnGroupRead = [&](TOskConnect &, const QByteArray &, bool &) { ++groupReads; };
    Connect(c, server);
    c.SendExecute("walk");
    // A reply is outstanding, yet the session is not Busy: it is not inside a wait and takes other
    // requests.
    EXPECT_TRUE(c.ReplyOutstanding());
    EXPECT_FALSE(c.Busy());
    EXPECT_EQ(c.Evaluate("1+1"), "2");
    EXPECT_EQ(groupReads, 0);  // the held reply's chunks went to no handler
    EXPECT_TRUE(c.ReplyOutstanding());
    // The held chunks are joined, "ab" and "cd" giving "abcd", and none of them reached
    // OnGroupRead.
    EXPECT_EQ(c.TakeReply(), "abcd");
    EXPECT_FALSE(c.ReplyOutstanding());
    // Taken straight from the wire when nothing came in between.
    c.SendExecute("walk on");
    EXPECT_EQ(c.TakeReply(), "ef");
    EXPECT_EQ(groupReads, 0);
    // Once its reply is taken, a further TakeReply raises ceUnknown.
    try {
        c.TakeReply();
        ADD_FAILURE() << "a second TakeReply returned";
    } catch (const EMConnectError &e) {
        EXPECT_EQ(e.ErrorCode, ceUnknown);
    }
    ExpectScriptPlayed(server);
}

TEST(TOskConnect, ErrorsOfAReplyTakenLater)
{
    // The "<UNDEF>" header after chunk "a" is a server error. Held, it is raised later by
    // TakeReply, naming the packet of "first". Dropped, it disappears with the reply. A connection
    // lost mid-reply makes the next Evaluate fail with 10054 and clears the outstanding reply.
    struct Case {
        const char *name;
        QByteArray reply;        // the server's answer to the request sent first
        bool dropFirst;          // DropReply before the request made meanwhile
        bool sessionSurvives;
    } cases[] = {
        {"server error, held for TakeReply", Z("<GO ON>:1\0a<UNDEF>\0", 19), false, true},
        {"server error, dropped with the reply", Z("<GO ON>:1\0a<UNDEF>\0", 19), true, true},
        {"plain reply, dropped", Server::GoOn("rows") + Server::Ok(), true, true},
        {"connection lost inside the reply", Z("<GO ON>:9\0abc", 13), false, false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Server server;
        server.send(Server::Greeting("1"))
            .expect(FakeServer::Request("x", "first"))
            .send(tc.reply);
        if (tc.sessionSurvives)
            server.expect(FakeServer::Request("r", "next")).send(Server::GoOn("own") + Server::Ok());
        else
            server.pause(30).close();
        server.start();
        TOskConnect c;
        c.SetTimeOut(50);
        Connect(c, server);
        c.SendExecute("first");
        if (tc.dropFirst) {
            c.DropReply();
            EXPECT_FALSE(c.ReplyOutstanding());
        }
        if (tc.sessionSurvives) {
            // The request made meanwhile is not touched by the other reply.
            EXPECT_EQ(c.Evaluate("next"), "own");
            EXPECT_TRUE(c.Active());
        } else {
            ExpectSocketError([&] { c.Evaluate("next"); }, 10054);
            EXPECT_FALSE(c.Active());
        }
        // A reply the connection took with it is outstanding no more.
        EXPECT_EQ(c.ReplyOutstanding(), !tc.dropFirst && tc.sessionSurvives);
        if (c.ReplyOutstanding()) {
            try {
                c.TakeReply();
                ADD_FAILURE() << "the server's error was not raised";
            } catch (const EMConnectError &e) {
                EXPECT_NE(std::string(e.what()).find("'<UNDEF>' while executing Last Executed Command: x_$C(0)_5_$C(0)_first"),
                          std::string::npos) << e.what();
            }
            EXPECT_FALSE(c.ReplyOutstanding());
        }
        ExpectScriptPlayed(server);
    }
}

// A reply is checked against the limit set when its request was sent. "two" was sent under limit 5
// and its 4 bytes, "67" plus "89", fit. "three" was also sent under limit 5, so its 8-byte "too
// long" fails even though the limit is 100 when it is taken. The failure closes the session.
TEST(TOskConnect, AReplyTakenLaterKeepsTheLimitItWasSentWithAndSecondSendsDropTheFirst)
{
    Server server;
    server.send(Server::Greeting("1"))
        .expect(FakeServer::Request("x", "one"))
        .send(Server::GoOn("12345") + Server::Ok())
        .expect(FakeServer::Request("x", "two"))
        .send(Server::GoOn("67") + Server::GoOn("89") + Server::Ok())
        .expect(FakeServer::Request("x", "three"))
        .send(Server::GoOn("too long") + Server::Ok());
    server.start();
    TOskConnect c;
    Connect(c, server);
    c.SetReplyLimit(5);
    c.SendExecute("one");
    // Sending again while a reply is outstanding reads that reply off and drops it before the new
    // packet goes out.
    c.SendExecute("two");  // the reply of "one" is read off and dropped
    c.SetReplyLimit(100);
    EXPECT_EQ(c.TakeReply(), "6789");
    c.SetReplyLimit(5);
    c.SendExecute("three");
    c.SetReplyLimit(100);
    try {
        c.TakeReply();
        ADD_FAILURE() << "a reply past its limit was taken";
    } catch (const EMConnectError &e) {
        EXPECT_EQ(e.ErrorCode, ceBadFormat);
    }
    EXPECT_FALSE(c.Active());
    EXPECT_FALSE(c.ReplyOutstanding());
    ExpectScriptPlayed(server);
}

// Closing while a reply is on its way discards it. The new connection is not read for the old
// reply, and TakeReply afterwards raises.
TEST(TOskConnect, AReplyOnItsWayGoesWithTheConnection)
{
    Server server;
    server.send(Server::Greeting("1"))
        .expect(FakeServer::Request("x", "walk"))
        .pause(200)
        .accept()
        .send(Server::Greeting("2"))
        .expect(FakeServer::Request("r", "1"))
        .send(Server::GoOn("fresh") + Server::Ok());
    server.start();
    TOskConnect c;
    Connect(c, server);
    c.SendExecute("walk");
    c.SetActive(false);
    EXPECT_FALSE(c.ReplyOutstanding());
    c.SetActive(true);
    ASSERT_TRUE(c.Active());
    EXPECT_FALSE(c.ReplyOutstanding());
    EXPECT_EQ(c.Evaluate("1"), "fresh");  // nothing read off the new connection first
    EXPECT_THROW(c.TakeReply(), EMConnectError);
    ExpectScriptPlayed(server);
}

// Taking a reply later waits under the same rules as a request: a 400 ms reply timeout ends it
// with 10060, and a handler giving up ends it with 10053. Both close the session and clear the
// outstanding reply.
TEST(TOskConnect, WaitingForAReplyTakenLaterIsBoundedAndCancellable)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "deadline");
        Server server;
        server.send(Server::Greeting("1")).expect(FakeServer::Request("x", "slow")).pause(3000);
        server.start();
        TOskConnect c;
        Connect(c, server);
        std::unique_ptr<GiveUpAfter> handler;
        if (cancel)
            handler = std::make_unique<GiveUpAfter>(400);
        else
            c.SetReplyTimeout(400);
        c.SendExecute("slow");
        const auto start = Clock::now();
        ExpectSocketError([&] { c.TakeReply(); }, cancel ? 10053 : 10060);
        const qint64 took = MsSince(start);
        EXPECT_GE(took, 350);
        EXPECT_LT(took, 1400);
        EXPECT_FALSE(c.Active());
        EXPECT_FALSE(c.Busy());
        EXPECT_FALSE(c.ReplyOutstanding());
        if (handler) {
            EXPECT_EQ(handler->ended, 1);
        }
    }
}
