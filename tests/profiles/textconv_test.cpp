#include "session/textconv.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

namespace {

// Restores the program-wide conversion state after each test.
class TextConvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_encoding = ConnectionEncoding();
        m_passThrough = PassThroughText();
    }
    void TearDown() override
    {
        SetConnectionEncoding(m_encoding);
        SetPassThroughText(m_passThrough);
    }
    QString m_encoding;
    bool m_passThrough = false;
};

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

const QByteArray kPrivet = QByteArray("Привет");  // UTF-8 source text

struct Case {
    const char *encoding;
    QByteArray local;   // UTF-8
    QByteArray server;  // in the encoding
};

}  // namespace

TEST_F(TextConvTest, StartsAsAnsiWithoutPassThrough)
{
    // Every test puts the state back, so this is the state before any opening.
    EXPECT_EQ(m_encoding, "Ansi");
    EXPECT_FALSE(m_passThrough);
}

TEST_F(TextConvTest, ConvertsBothWaysForEachServerEncoding)
{
    const Case cases[] = {
        {"CP1251", kPrivet, Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2})},
        {"CP866", kPrivet, Bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2})},
        {"KOI-8", kPrivet, Bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4})},
        {"CP437", QByteArray("é░ß"), Bytes({0x82, 0xB0, 0xE1})},
        {"CP1252", QByteArray("€é"), Bytes({0x80, 0xE9})},
        {"ISO-8859-2", QByteArray("Łódź"), Bytes({0xA3, 0xF3, 0x64, 0xBC})},
        {"CP932", QByteArray("日本"), Bytes({0x93, 0xFA, 0x96, 0x7B})},
        {"CP936", QByteArray("中文"), Bytes({0xD6, 0xD0, 0xCE, 0xC4})},
        {"UTF-8", kPrivet, kPrivet},
        {"", kPrivet, kPrivet},
        // Names compare without regard to case and "-".
        {"cp-1251", kPrivet, Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2})},
        {"koi8", kPrivet, Bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4})},
        {"utf8", kPrivet, kPrivet},
    };
    SetPassThroughText(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        SetConnectionEncoding(c.encoding);
        EXPECT_EQ(LocalToServer(c.local).toHex(' '), c.server.toHex(' '));
        EXPECT_EQ(ServerToLocal(c.server), c.local);
        // ASCII around the characters stays as it is.
        EXPECT_EQ(LocalToServer(" w \"" + c.local + "\",!"), " w \"" + c.server + "\",!");
        EXPECT_EQ(ServerToLocal(" w \"" + c.server + "\",!"), " w \"" + c.local + "\",!");
    }
}

TEST_F(TextConvTest, PassThroughAndUnknownOrEmptyNamesLeaveTheTextAlone)
{
    const QByteArray cp1251 = Bytes({0xCF, 0xF0});
    SetConnectionEncoding("CP1251");
    SetPassThroughText(true);
    EXPECT_EQ(ServerToLocal(cp1251), cp1251);
    EXPECT_EQ(LocalToServer(kPrivet), kPrivet);

    SetPassThroughText(false);
    for (const char *name : {"", "no-such-encoding", "CP99999"}) {
        SCOPED_TRACE(name);
        SetConnectionEncoding(name);
        EXPECT_EQ(ServerToLocal(cp1251), cp1251);
        EXPECT_EQ(LocalToServer(kPrivet), kPrivet);
    }
}

TEST_F(TextConvTest, CharactersMissingFromTheTargetBecomeSubstitutes)
{
    // To the server: a character the encoding lacks becomes "?", one per
    // character, so the line keeps its length in characters.
    EXPECT_EQ(Utf8ToEncoding("a日本b", "CP1251"), "a??b");
    EXPECT_EQ(Utf8ToEncoding("x€y", "CP866"), "x?y");
    // Broken UTF-8 on the local side is not dropped either.
    EXPECT_EQ(Utf8ToEncoding(QByteArray("a\xFF" "b"), "KOI-8"), "a?b");
    // From the server: a byte with no character in the encoding (0xFF in
    // Greek CP1253) becomes U+FFFD.
    EXPECT_EQ(EncodingToUtf8(Bytes({'a', 0xFF, 'b'}), "CP1253"), QByteArray("a\xEF\xBF\xBD" "b"));
    // A lone lead byte at the end of a double-byte text, likewise.
    EXPECT_EQ(EncodingToUtf8(Bytes({'a', 0x93}), "CP932"), QByteArray("a\xEF\xBF\xBD"));
}

TEST_F(TextConvTest, CheckedConversionsRefuseWhatTheyCannotConvertNamingTheLine)
{
    SetPassThroughText(false);
    struct Case {
        const char *encoding;
        bool toServer;
        QByteArray text;
        int line;
        std::string reason;
    } cases[] = {
        {"CP1251", true, "ok\nПривет 日本\n", 2, "the character \"日\" (U+65E5) has no form in CP1251"},
        {"ISO-8859-1", true, "a\nb\nc 😀", 3, "the character \"😀\" (U+1F600) has no form in ISO-8859-1"},
        {"KOI-8", true, QByteArray("caf\xE9\n"), 1, "the bytes E9 are no character of UTF-8"},
        {"CP1253", false, Bytes({'x', '\n', 'a', 0xFF, 'b'}), 2, "the bytes FF are no character of CP1253"},
        {"CP932", false, Bytes({'a', 0x93}), 1, "the bytes 93 are no character of CP932"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        SetConnectionEncoding(c.encoding);
        try {
            c.toServer ? LocalToServerChecked(c.text) : ServerToLocalChecked(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ETextConversion &e) {
            EXPECT_EQ(e.Line, c.line);
            EXPECT_EQ(e.Reason, c.reason);
            EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) + ": " + c.reason);
        }
        // Asked for, the substitute instead, as the unchecked conversions give.
        EXPECT_EQ(c.toServer ? LocalToServerChecked(c.text, TUnconvertible::Replace)
                             : ServerToLocalChecked(c.text, TUnconvertible::Replace),
                  c.toServer ? LocalToServer(c.text) : ServerToLocal(c.text));
    }

    // What converts, converts as the unchecked ones do, line ends and all.
    SetConnectionEncoding("CP1251");
    const QByteArray local = "Привет\n\n w \"Привет\"\n";
    EXPECT_EQ(LocalToServerChecked(local), LocalToServer(local));
    EXPECT_EQ(ServerToLocalChecked(LocalToServer(local)), local);
    SetConnectionEncoding("CP932");
    EXPECT_EQ(LocalToServerChecked("日本\n日"), Bytes({0x93, 0xFA, 0x96, 0x7B, '\n', 0x93, 0xFA}));

    // Passed through, or no conversion at all: the bytes as they are.
    SetPassThroughText(true);
    EXPECT_EQ(LocalToServerChecked(QByteArray("caf\xE9 日")), QByteArray("caf\xE9 日"));
    EXPECT_EQ(ServerToLocalChecked(QByteArray("\xFF")), QByteArray("\xFF"));
    SetPassThroughText(false);
    SetConnectionEncoding("UTF-8");
    EXPECT_EQ(LocalToServerChecked(QByteArray("caf\xE9")), QByteArray("caf\xE9"));
}

TEST_F(TextConvTest, SingleByteEncodingsRoundTripEveryByte)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Encodings that give every byte a character.
    for (const char *name : {"KOI-8", "CP866", "CP437", "CP850", "CP1251", "ISO-8859-1", "ISO-8859-2"}) {
        SCOPED_TRACE(name);
        const QByteArray local = EncodingToUtf8(all, name);
        EXPECT_FALSE(local.contains("\xEF\xBF\xBD"));
        EXPECT_EQ(Utf8ToEncoding(local, name), all);
    }
}

TEST_F(TextConvTest, LongTextsConvertWhole)
{
    // Longer than any internal buffer, mixing ASCII and converted text.
    QByteArray local, server;
    for (int i = 0; i < 20000; ++i) {
        local += "Привет ";
        server += Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, ' '});
    }
    EXPECT_EQ(Utf8ToEncoding(local, "CP1251"), server);
    EXPECT_EQ(EncodingToUtf8(server, "CP1251"), local);
}

TEST_F(TextConvTest, EveryListedEncodingIsKnownToTheConverter)
{
    const QStringList expected = {"UTF-8",  "Ansi",   "CP1250",     "CP1251",     "CP1252", "CP1253",
                                  "CP1254", "CP1255", "CP1256",     "CP1257",     "CP1258", "CP437",
                                  "CP850",  "CP852",  "CP866",      "CP874",      "CP932",  "CP936",
                                  "CP949",  "CP950",  "ISO-8859-1", "ISO-8859-2", "KOI-8"};
    EXPECT_EQ(EncodingList(), expected);
    for (const QString &name : EncodingList()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(IsKnownEncoding(name));
        if (name != "UTF-8") {
            EXPECT_FALSE(ConverterName(name).isEmpty());
        }
    }
    EXPECT_TRUE(ConverterName("UTF-8").isEmpty());
    EXPECT_TRUE(SameEncodingName("koi-8", "KOI8"));
    EXPECT_FALSE(SameEncodingName("CP1251", "CP1252"));
}

TEST_F(TextConvTest, AnsiIsCp1252WhereTheLocaleIsUtf8OrPlainAscii)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *def = ucnv_open(nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::string locale = ucnv_getName(def, &status);
    ucnv_close(def);
    if (ucnv_compareNames(locale.c_str(), "UTF-8") != 0 && ucnv_compareNames(locale.c_str(), "US-ASCII") != 0)
        GTEST_SKIP() << "locale character set is " << locale;
    EXPECT_EQ(Utf8ToEncoding("é€", "Ansi"), Bytes({0xE9, 0x80}));
    EXPECT_EQ(Utf8ToEncoding("é€", "ANSI"), Bytes({0xE9, 0x80}));
}
