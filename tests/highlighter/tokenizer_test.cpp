// The M tokenizer: token kinds and extents line by line, keywords, and a run
// over every routine of the GT.M distribution; the colour scheme the tokens
// show with, and the terminal rendering and token listing that read it.

#include "highlighter/colourscheme.h"
#include "highlighter/gtmtokenizer.h"
#include "highlighter/terminalcolours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A token as the tests compare it: its kind and a copy of its text. Equality needs both, so a
// vector mismatch points at the first token that differs.
struct Tok {
    int kind;
    std::string text;
    bool operator==(const Tok &o) const { return kind == o.kind && text == o.text; }
};

// Lets gtest print a Tok in failure messages as the kind's name followed by the quoted text.
std::ostream &operator<<(std::ostream &os, const Tok &t)
{
    return os << TokenKindName(t.kind) << " \"" << t.text << "\"";
}

// Short names for the expectation table.
constexpr int COM = tkComment, FUN = tkFunction, IDN = tkIdentifier, KEY = tkKey, NUM = tkNumber,
              SPC = tkSpace, STR = tkString, SYM = tkSymbol, IND = tkIndirect, LBL = tkLabel,
              USR = tkUserFunction, UNK = tkUnknown;

// All tokens of one line scanned from the line-start state (end of line left out).
std::vector<Tok> Tokens(TGTMTokenizer &h, std::string_view line)
{
    // Tokens come from the caller's tokenizer, so the same instance can be reused across lines the
    // way an editor reuses it.
    std::vector<Tok> out;
    // Without the reset, the state left by the previous line would decide how this line's first
    // token is read.
    h.ResetRange();
    h.SetLine(line, 0);
    // The guard allows at most one token per byte plus one, so a tokenizer that never reaches end
    // of line ends the loop instead of hanging.
    for (int guard = 0; !h.GetEol() && guard <= int(line.size()); ++guard) {
        // GetToken returns a view into the line, so the text is copied before the line goes away.
        out.push_back({h.GetTokenKind(), std::string(h.GetToken())});
        h.Next();
    }
    return out;
}

std::vector<Tok> Tokens(std::string_view line)
{
    // Gives each call a fresh tokenizer, for checks of a single line that share no state.
    TGTMTokenizer h;
    return Tokens(h, line);
}

// One table row: a source line and the complete token list expected for it.
struct LineCase {
    std::string line;
    std::vector<Tok> tokens;
};

const std::vector<LineCase> &LineCases()
{
    // Built once, on first use. Rows that are not obvious: "1E-5" gives number "1E", symbol "-",
    // number "5", so the exponent sign is not part of the number. A doubled quote closes one
    // string token and opens another, so "a""b" becomes two string tokens. A string with no
    // closing quote runs to the end of the line and swallows any ';'.
    static const std::vector<LineCase> cases = {
        {"", {}},
        {"LABEL S X=1", {{LBL, "LABEL"}, {SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}, {SYM, "="}, {NUM, "1"}}},
        {"1 ;comment", {{LBL, "1"}, {SPC, " "}, {COM, ";comment"}}},
        {"10 Q", {{LBL, "10"}, {SPC, " "}, {KEY, "Q"}}},
        {" S X=1  W X",
         {{SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}, {SYM, "="}, {NUM, "1"}, {SPC, "  "}, {KEY, "W"},
          {SPC, " "}, {IDN, "X"}}},
        // After an argumentless command the first space ends the command, the
        // second one returns to command position.
        {" Q  W X", {{SPC, " "}, {KEY, "Q"}, {SPC, " "}, {SPC, " "}, {KEY, "W"}, {SPC, " "}, {IDN, "X"}}},
        {" Q:X>1  W X",
         {{SPC, " "}, {KEY, "Q"}, {SYM, ":"}, {IDN, "X"}, {SYM, ">"}, {NUM, "1"}, {SPC, " "}, {SPC, " "},
          {KEY, "W"}, {SPC, " "}, {IDN, "X"}}},
        {" . . S X=1",
         {{SPC, " "}, {SYM, "."}, {SPC, " "}, {SYM, "."}, {SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"},
          {SYM, "="}, {NUM, "1"}}},
        // Formal parameters stay identifiers even when they are command words.
        {"LABEL(S,D) ; c",
         {{LBL, "LABEL"}, {SYM, "("}, {IDN, "S"}, {SYM, ","}, {IDN, "D"}, {SYM, ")"}, {SPC, " "}, {COM, "; c"}}},
        {" W $P(X,U,2),$$EN^ROU(1),@NAME,^GLO(1)",
         {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {FUN, "$P"}, {SYM, "("}, {IDN, "X"}, {SYM, ","}, {IDN, "U"},
          {SYM, ","}, {NUM, "2"}, {SYM, ")"}, {SYM, ","}, {USR, "$$EN^ROU"}, {SYM, "("}, {NUM, "1"}, {SYM, ")"},
          {SYM, ","}, {IND, "@NAME"}, {SYM, ","}, {IDN, "^GLO"}, {SYM, "("}, {NUM, "1"}, {SYM, ")"}}},
        {" W $zdate,$ZDATE,$ZdAtE,$ZDATE1,$FOO",
         {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {FUN, "$zdate"}, {SYM, ","}, {FUN, "$ZDATE"}, {SYM, ","},
          {FUN, "$ZdAtE"}, {SYM, ","}, {IDN, "$ZDATE1"}, {SYM, ","}, {IDN, "$FOO"}}},
        // A name stops at '$': X$Y is the name X, then the function $Y.
        {" S X$Y=1", {{SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}, {FUN, "$Y"}, {SYM, "="}, {NUM, "1"}}},
        // '%' names are never keywords, not even in command position.
        {" %S X", {{SPC, " "}, {IDN, "%S"}, {SPC, " "}, {IDN, "X"}}},
        {" D ^%RSEL,%X", {{SPC, " "}, {KEY, "D"}, {SPC, " "}, {IDN, "^%RSEL"}, {SYM, ","}, {IDN, "%X"}}},
        {" W $%ZH", {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {IDN, "$%ZH"}}},
        // '^' weighs like '$': in command position ^D matches the keyword $d.
        {" ^D", {{SPC, " "}, {KEY, "^D"}}},
        {" W $(1)", {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {IDN, "$"}, {SYM, "("}, {NUM, "1"}, {SYM, ")"}}},
        {" S X=1E-5", {{SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}, {SYM, "="}, {NUM, "1E"}, {SYM, "-"}, {NUM, "5"}}},
        {" S X=1..2",
         {{SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}, {SYM, "="}, {NUM, "1"}, {SYM, "."}, {SYM, "."}, {NUM, "2"}}},
        {" S X=3.14e2", {{SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}, {SYM, "="}, {NUM, "3.14e2"}}},
        {" W \"a\"\"b\"", {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {STR, "\"a\""}, {STR, "\"b\""}}},
        {" W \"\"\"\"", {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {STR, "\"\"\"\""}}},
        {" W \"\"\"abc\"\"\"", {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {STR, "\"\"\"abc\""}, {STR, "\"\""}}},
        {" W \"abc ;no comment", {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {STR, "\"abc ;no comment"}}},
        {" W \"", {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {STR, "\""}}},
        // From the first column a dot does not start dot levels.
        {".S X", {{SYM, "."}, {IDN, "S"}, {SPC, " "}, {KEY, "X"}}},
        {". S X", {{SYM, "."}, {SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}}},
        {"\tS X", {{SPC, "\t"}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}}},
        {" S:X=1 Y=2",
         {{SPC, " "}, {KEY, "S"}, {SYM, ":"}, {IDN, "X"}, {SYM, "="}, {NUM, "1"}, {SPC, " "}, {IDN, "Y"},
          {SYM, "="}, {NUM, "2"}}},
        {" X @X", {{SPC, " "}, {KEY, "X"}, {SPC, " "}, {IND, "@X"}}},
        {" K @^G(1)", {{SPC, " "}, {KEY, "K"}, {SPC, " "}, {IND, "@^G"}, {SYM, "("}, {NUM, "1"}, {SYM, ")"}}},
        {" D EN^ROU", {{SPC, " "}, {KEY, "D"}, {SPC, " "}, {IDN, "EN^ROU"}}},
        // Bytes 128-255 and the characters outside every class: one unknown token each.
        {" S X=\"\xC3\xA9\" W \xC3\xA9`",
         {{SPC, " "}, {KEY, "S"}, {SPC, " "}, {IDN, "X"}, {SYM, "="}, {STR, "\"\xC3\xA9\""}, {SPC, " "}, {KEY, "W"},
          {SPC, " "}, {UNK, "\xC3"}, {UNK, "\xA9"}, {UNK, "`"}}},
        {" W {|}~", {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {UNK, "{"}, {UNK, "|"}, {UNK, "}"}, {UNK, "~"}}},
        // Line breaks inside the text are space tokens and reset to line start.
        {" Q ;c\r\n S", {{SPC, " "}, {KEY, "Q"}, {SPC, " "}, {COM, ";c"}, {SPC, "\r\n"}, {SPC, " "}, {KEY, "S"}}},
        {" Q\n S", {{SPC, " "}, {KEY, "Q"}, {SPC, "\n"}, {SPC, " "}, {KEY, "S"}}},
        // A NUL byte inside the text is one unknown character, not the end of the line.
        {std::string(" W A\0B ;c\0d", 11),
         {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {IDN, "A"}, {UNK, std::string(1, '\0')}, {IDN, "B"}, {SPC, " "},
          {COM, std::string(";c\0d", 4)}}},
        {std::string(" W \"a\0b\" Q", 10),
         {{SPC, " "}, {KEY, "W"}, {SPC, " "}, {STR, std::string("\"a\0b\"", 5)}, {SPC, " "}, {KEY, "Q"}}},
    };
    return cases;
}

TEST(TGTMTokenizerTokens, LinesSplitIntoTheExpectedTokens)
{
    // Reusing one tokenizer also checks that nothing from one row leaks into the next.
    TGTMTokenizer h;  // one instance for all lines, as in an editor
    for (const LineCase &c : LineCases()) {
        SCOPED_TRACE("line: \"" + c.line + "\"");
        EXPECT_EQ(Tokens(h, c.line), c.tokens);
        EXPECT_TRUE(h.GetEol());
        // Because every line ends in the line-start state, an editor can restyle from any line
        // without first scanning the lines above it.
        EXPECT_EQ(h.GetRange(), rsLineStart) << "a line always ends in the line-start state";
    }
}

TEST(TGTMTokenizerTokens, EmptyLineYieldsOneEndOfLineToken)
{
    TGTMTokenizer h;
    // Starts from a state other than line start, to show that an empty line still resets it.
    h.SetRange(rsArguments);
    h.SetLine("", 7);
    EXPECT_TRUE(h.GetEol());
    // An empty line has no real token, only the end-of-line token with kind tkNull.
    EXPECT_EQ(h.GetTokenKind(), tkNull);
    EXPECT_EQ(h.GetTokenPos(), 0);
    EXPECT_EQ(h.GetToken(), "");
    // tkNull has no attribute, so AttributeOfKind gives nullptr for it.
    EXPECT_EQ(TColourScheme().AttributeOfKind(h.GetTokenKind()), nullptr);
    EXPECT_EQ(h.GetRange(), rsLineStart);
    // Calling Next at the end of the line keeps the tokenizer there at position 0 rather than
    // moving past it.
    h.Next();  // stays at the end
    EXPECT_TRUE(h.GetEol());
    EXPECT_EQ(h.GetTokenPos(), 0);
}

TEST(TGTMTokenizerTokens, StateAfterEachTokenFollowsTheLineStructure)
{
    // (line, state after each token)
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"L S X", {0, 2, 3, 4, 4}},
        {" . S X", {1, 1, 1, 3, 4, 4}},
        {" Q:X  W", {2, 3, 3, 3, 4, 2, 3}},
        {" :X", {2, 3, 3}},
        {"L ;c", {0, 2, 2}},
        {" ;c\n", {2, 0, 0}},
    };
    TGTMTokenizer h;
    for (const auto &[line, states] : cases) {
        SCOPED_TRACE(line);
        h.ResetRange();
        h.SetLine(line, 0);
        std::vector<int> seen;
        while (!h.GetEol()) {
            seen.push_back(h.GetRange());
            h.Next();
        }
        EXPECT_EQ(seen, states);
    }
}

TEST(TGTMTokenizerTokens, TokenTextStartAndPositionAgree)
{
    TGTMTokenizer h;
    const std::string line = "EN S X=$P(Y,\"^\",2) ;done";
    // The line number passed to SetLine is not zero, to show that token positions count from the
    // start of the line and not from that number.
    h.SetLine(line, 3);
    int expectedPos = 0;
    while (!h.GetEol()) {
        const std::string_view token = h.GetToken();
        EXPECT_EQ(h.GetTokenPos(), expectedPos);
        // The view points into the caller's string, so that string must outlive the scan.
        EXPECT_EQ(token.data(), line.data() + expectedPos) << "a view into the line, not a copy";
        expectedPos += int(token.size());
        h.Next();
    }
    // Taken together, the token lengths must cover the whole line with no gap and no overlap.
    EXPECT_EQ(expectedPos, int(line.size()));
}

// ---------------------------------------------------------------------------
// Keywords

std::string Upper(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Mixed(std::string s)
{
    // Flips the case of letters only, starting with upper case, so "$zdate" becomes "$ZdAtE";
    // other characters pass through and do not advance the alternation.
    bool up = true;
    for (char &c : s)
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = char(up ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
            up = !up;
        }
    return s;
}

// The kind the word gets where it stands: command position for command
// words, an argument for '$' names.
int KindInContext(TGTMTokenizer &h, const std::string &word)
{
    // A '$' word is placed as the argument of W with "(1)" after it, which puts it at token index
    // 3 after space, W and space.
    if (word[0] == '$') {
        const auto t = Tokens(h, " W " + word + "(1)");
        // Gives -1 when the word did not come out as a single token, so a split word never matches
        // the kind the caller expects.
        return t.size() > 3 && t[3].text == word ? t[3].kind : -1;
    }
    // Any other word is placed in command position, which is token index 1 after the leading
    // space.
    const auto t = Tokens(h, " " + word + " X");
    return t.size() > 1 && t[1].text == word ? t[1].kind : -1;
}

TEST(TGTMTokenizerKeywords, TableHoldsTheListedKeywords)
{
    const auto &k = TGTMTokenizer::Keywords();
    // The table holds 278 entries, 185 of them starting with '$', so the other 93 are command
    // words.
    EXPECT_EQ(k.size(), 278u);
    EXPECT_EQ(std::count_if(k.begin(), k.end(), [](std::string_view w) { return w[0] == '$'; }), 185);
    // A set of the same entries has the same size only if no word appears twice.
    EXPECT_EQ(std::set<std::string_view>(k.begin(), k.end()).size(), 278u) << "no keyword listed twice";

    // Counts how many keywords share each hash value, which is the number of words checked in a
    // single lookup.
    std::map<int, int> perSlot;
    for (std::string_view w : k)
        ++perSlot[TGTMTokenizer::KeywordHash(w)];
    EXPECT_EQ(perSlot.rbegin()->first, 167) << "the largest hash";
    for (const auto &[hash, count] : perSlot)
        EXPECT_LE(count, 7) << "keywords of hash " << hash;
    // These two spellings differ in case and in the leading '$' yet get the same hash, 167, which
    // is also the largest in the table.
    EXPECT_EQ(TGTMTokenizer::KeywordHash("$zinterrupt"), 167);
    EXPECT_EQ(TGTMTokenizer::KeywordHash("ZInterrupt"), 167);
}

TEST(TGTMTokenizerKeywords, EveryKeywordIsRecognisedInAnyCase)
{
    TGTMTokenizer h;
    for (std::string_view kw : TGTMTokenizer::Keywords()) {
        // A '$' keyword must come out as a function and any other keyword as a reserved word.
        const int expected = kw[0] == '$' ? tkFunction : tkKey;
        // Each keyword is tried as listed, in upper case and in mixed case, so lookup must ignore
        // case.
        for (const std::string &w : {std::string(kw), Upper(std::string(kw)), Mixed(std::string(kw))})
            EXPECT_EQ(KindInContext(h, w), expected) << w;
    }
}

TEST(TGTMTokenizerKeywords, HandPickedWordsAndNonWords)
{
    // Shortened forms count only when they are listed: "zcom" and "ZSY" are reserved, while "zco",
    // "ZTS" and "trest" are not. Extra characters such as "WRITEX", "S1" or "$zdate1" always make
    // an identifier.
    const std::vector<std::pair<std::string, int>> cases = {
        {"ZWITHDRAW", tkKey},   {"trollback", tkKey},      {"TRestart", tkKey},   {"zcom", tkKey},
        {"ZTS", tkIdentifier},  {"zco", tkIdentifier},     {"sets", tkIdentifier}, {"trest", tkIdentifier},
        {"zz", tkIdentifier},   {"WRITEX", tkIdentifier},  {"S1", tkIdentifier},   {"ZSY", tkKey},
        {"$ZINTERRUPT", tkFunction}, {"$zco", tkFunction}, {"$ZTWormHole", tkFunction}, {"$Y", tkFunction},
        {"$zdate1", tkIdentifier},   {"$foo", tkIdentifier}, {"$zdat", tkIdentifier}, {"$zinterrupts", tkIdentifier},
        {"$b", tkIdentifier},        {"$zz", tkIdentifier},
    };
    TGTMTokenizer h;
    for (const auto &[word, kind] : cases)
        EXPECT_EQ(KindInContext(h, word), kind) << word;
}

TEST(TGTMTokenizerKeywords, CommandWordsAreReservedOnlyInCommandPosition)
{
    // The same word S: command, variable, parameter, label, postcondition argument.
    EXPECT_EQ(Tokens(" S S=1")[3], (Tok{IDN, "S"}));
    // Tokens: space, S, colon, then the postcondition S at index 3, which is read as an
    // identifier.
    EXPECT_EQ(Tokens(" S:S S")[3], (Tok{IDN, "S"}));
    // In "S S S" the first S is in the first column and becomes a label, the second is a command
    // and the third is its argument.
    EXPECT_EQ(Tokens("S S S")[0], (Tok{LBL, "S"}));
    EXPECT_EQ(Tokens("S S S")[2], (Tok{KEY, "S"}));
    EXPECT_EQ(Tokens("S S S")[4], (Tok{IDN, "S"}));
    // '$' names are functions wherever they stand, even as a label's neighbour.
    EXPECT_EQ(Tokens("L(X)$H")[4], (Tok{FUN, "$H"}));
}

// ---------------------------------------------------------------------------
// The colour scheme, word characters and the tokenizer's fixed answers

TEST(TColourScheme, ElevenNamedAttributesWithOnlyReservedWordsBold)
{
    TColourScheme h;
    // The attributes listed in index order; the same order is used when attributes are looked up
    // by number.
    const std::vector<std::string> names = {"Comment", "Function", "Identifier", "Reserved word", "Number", "Space",
                                            "String", "Symbol", "Indirect", "Label", "User functions"};
    ASSERT_EQ(h.AttrCount(), int(names.size()));
    for (int i = 0; i < h.AttrCount(); ++i) {
        const TSynHighlighterAttributes &a = *h.Attribute(i);
        EXPECT_EQ(a.Name(), names[std::size_t(i)]);
        EXPECT_EQ(a.Foreground(), kSynColorNone) << a.Name();
        EXPECT_EQ(a.Background(), kSynColorNone) << a.Name();
        // In a fresh scheme no attribute has a colour, and only the reserved-word attribute is
        // bold.
        EXPECT_EQ(a.Style(), a.Name() == "Reserved word" ? int(fsBold) : 0) << a.Name();
    }
    EXPECT_EQ(&h.KeyAttri, h.AttributeByName("Reserved word"));
    // A lookup by a name that no attribute has gives nullptr.
    EXPECT_EQ(h.AttributeByName("Keyword"), nullptr);
}

TEST(TColourScheme, TokenKindsShowTheirAttribute)
{
    TGTMTokenizer h;
    TColourScheme scheme;
    const std::vector<std::pair<std::string, TSynHighlighterAttributes *>> cases = {
        {";x", &scheme.CommentAttri},  {"$H", &scheme.FunctionAttri},   {"Y", &scheme.IdentifierAttri},
        {"S", &scheme.KeyAttri},       {"1", &scheme.NumberAttri},      {"\n", &scheme.SpaceAttri},
        {"\"a\"", &scheme.StringAttri}, {"+", &scheme.SymbolAttri},     {"@X", &scheme.IndirectAttri},
        {"$$F", &scheme.UserFunctionAttri}, {"\xFF", &scheme.IdentifierAttri},
    };
    for (const auto &[text, attr] : cases) {
        h.ResetRange();
        h.SetLine(" " + text, 0);
        // After the leading space the tokenizer is in command position, which is where "S" becomes
        // a reserved word.
        h.Next();  // past the leading space; the token is scanned in command position
        EXPECT_EQ(scheme.AttributeOfKind(h.GetTokenKind()), attr) << text;
    }
    // A name in the first column is scanned as a label.
    h.SetLine("LBL", 0);
    EXPECT_EQ(scheme.AttributeOfKind(h.GetTokenKind()), &scheme.LabelAttri);
}

TEST(TGTMTokenizer, WordCharactersAndLanguage)
{
    std::string word;
    // Collects the word characters among ASCII: '%', the digits, both letter cases and '^'.
    for (int c = 0; c < 128; ++c)
        if (TGTMTokenizer::IsIdentChar(static_cast<unsigned char>(c)))
            word += char(c);
    EXPECT_EQ(word, "%0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ^abcdefghijklmnopqrstuvwxyz");
    // Every byte from 128 to 255 counts as a word character, so a UTF-8 sequence stays inside a
    // word.
    for (int c = 128; c < 256; ++c)
        EXPECT_TRUE(TGTMTokenizer::IsIdentChar(static_cast<unsigned char>(c))) << c;
    EXPECT_EQ(TGTMTokenizer::LanguageName(), "Cache Object script");
}

TEST(TColourScheme, DefaultSchemeAndCopyByName)
{
    TColourScheme master;
    // The default colours are filled in on a blank scheme; the checks that follow pin their
    // values.
    ApplyDefaultColours(master);
    EXPECT_EQ(master.CommentAttri.Foreground(), SynRGB(128, 128, 128));
    EXPECT_EQ(master.NumberAttri.Foreground(), SynRGB(0, 0, 255));
    EXPECT_EQ(master.StringAttri.Foreground(), SynRGB(0, 0, 255));
    EXPECT_EQ(master.LabelAttri.Foreground(), SynRGB(128, 0, 128));
    EXPECT_EQ(master.FunctionAttri.Foreground(), SynRGB(0, 0, 0));
    EXPECT_EQ(master.FunctionAttri.Style(), int(fsBold));
    EXPECT_EQ(master.KeyAttri.Style(), int(fsBold));
    EXPECT_EQ(master.SpaceAttri.Foreground(), kSynColorNone);
    for (int i = 0; i < master.AttrCount(); ++i)
        EXPECT_EQ(master.Attribute(i)->Background(), kSynColorNone);

    // Master is changed before the copy, so the copy must carry a background and a combined style
    // as well as foregrounds.
    master.CommentAttri.SetBackground(SynRGB(1, 2, 3));
    master.IndirectAttri.SetStyle(fsItalic | fsUnderline);

    TColourScheme window;
    int notified = 0;
    // The returned id is what RemoveChangeHandler needs later.
    const int id = window.AddChangeHandler([&] { ++notified; });
    CopyHighlighterColours(window, master);
    // Copying all the attributes raises a single notification, not one per attribute.
    EXPECT_EQ(notified, 1) << "one notification for the whole copy";
    for (int i = 0; i < master.AttrCount(); ++i) {
        const auto &m = *master.Attribute(i), &w = *window.Attribute(i);
        EXPECT_EQ(w.Foreground(), m.Foreground()) << m.Name();
        EXPECT_EQ(w.Background(), m.Background()) << m.Name();
        EXPECT_EQ(w.Style(), m.Style()) << m.Name();
    }
    CopyHighlighterColours(window, master);
    // A copy that changes no value raises no notification at all.
    EXPECT_EQ(notified, 1) << "copying the same scheme again changes nothing";

    window.LabelAttri.SetForeground(SynRGB(9, 9, 9));
    EXPECT_EQ(notified, 2);
    // Window holds its own values, so changing it leaves master as it was.
    EXPECT_EQ(master.LabelAttri.Foreground(), SynRGB(128, 0, 128)) << "the copy is independent";
    window.RemoveChangeHandler(id);
    window.LabelAttri.SetForeground(SynRGB(8, 8, 8));
    // Once the handler is removed, later changes no longer call it.
    EXPECT_EQ(notified, 2);
}

TEST(TColourScheme, ValuesThatAreNoColourOrStyleAreCleanedUp)
{
    // As they may come back from a settings store.
    TColourScheme h;
    // A value outside the colour range is stored as no colour.
    h.NumberAttri.SetForeground(0x7FFFFFFF);
    h.NumberAttri.SetBackground(-5);
    // Bits other than bold, italic and underline are dropped from the style.
    h.NumberAttri.SetStyle(0xFF);
    EXPECT_EQ(h.NumberAttri.Foreground(), kSynColorNone);
    EXPECT_EQ(h.NumberAttri.Background(), kSynColorNone);
    EXPECT_EQ(h.NumberAttri.Style(), fsBold | fsItalic | fsUnderline);
    // 0xFFFFFF is inside the range and reads back as white.
    h.NumberAttri.SetForeground(0xFFFFFF);
    EXPECT_EQ(h.NumberAttri.Foreground(), SynRGB(255, 255, 255));
}

// ---------------------------------------------------------------------------
// Terminal rendering

std::string StripAnsi(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Removes each ESC '[' sequence up to and including its 'm'.
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            // The index is set to the 'm', and the loop's ++ then steps past it.
            i = s.find('m', i);
            // A sequence with no 'm' drops the rest of the string.
            if (i == std::string::npos)
                break;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The contrast of two colours: the known end points and a known pair, in
// either order.
TEST(TColourScheme, ContrastRatioOfKnownPairs)
{
    EXPECT_NEAR(ContrastRatio(SynRGB(0, 0, 0), SynRGB(255, 255, 255)), 21.0, 1e-9);
    // The ratio does not depend on argument order, and black against white gives the maximum of
    // 21.
    EXPECT_NEAR(ContrastRatio(SynRGB(255, 255, 255), SynRGB(0, 0, 0)), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(SynRGB(90, 90, 90), SynRGB(90, 90, 90)), 1.0, 1e-9);
    // Grey 128 on white gives about 3.95, which is below the 4.5 goal.
    EXPECT_NEAR(ContrastRatio(SynRGB(128, 128, 128), SynRGB(255, 255, 255)), 3.95, 0.01);
    EXPECT_NEAR(ContrastRatio(SynRGB(0, 0, 255), SynRGB(255, 255, 255)), 8.59, 0.01);
}

// Every default colour is shown readably on light and dark papers: at least
// 4.5:1, changed only where it lacked it, in the direction away from the
// paper, and "none" (the desktop's text) left alone.
TEST(TColourScheme, DefaultColoursAreReadableOnLightAndDarkPapers)
{
    TColourScheme scheme;
    ApplyDefaultColours(scheme);
    const TSynColor papers[] = {
        SynRGB(255, 255, 255), SynRGB(0xfc, 0xfc, 0xfc), SynRGB(0xef, 0xf0, 0xf1), SynRGB(0xd4, 0xd0, 0xc8),
        SynRGB(0, 0, 0),       SynRGB(0x1e, 0x1e, 0x1e), SynRGB(0x20, 0x22, 0x24), SynRGB(0x23, 0x26, 0x29),
        SynRGB(0x31, 0x36, 0x3b), SynRGB(0x45, 0x45, 0x45),
    };
    // Every attribute of the default scheme is checked against every paper, light and dark.
    for (const TSynColor paper : papers) {
        for (int i = 0; i < scheme.AttrCount(); ++i) {
            const TSynHighlighterAttributes &a = *scheme.Attribute(i);
            const TSynColor shown = ReadableOn(a.Foreground(), paper);
            // An attribute with no colour keeps no colour, so the terminal's or desktop's own text
            // colour is used.
            if (a.Foreground() == kSynColorNone) {
                EXPECT_EQ(shown, kSynColorNone) << a.Name();
                continue;
            }
            const double before = ContrastRatio(a.Foreground(), paper);
            const double after = ContrastRatio(shown, paper);
            // Whatever ReadableOn returns must reach kReadableContrast on that paper.
            EXPECT_GE(after, kReadableContrast) << a.Name() << " on " << std::hex << paper;
            if (before >= kReadableContrast) {
                // A colour that already reaches the goal is returned unchanged.
                EXPECT_EQ(shown, a.Foreground()) << a.Name() << " needed no change on " << std::hex << paper;
            }
        }
    }
    // The grey of comments on white paper (3.95:1) is darkened, blue on a
    // dark paper lightened; both keep their hue's character (grey stays grey).
    const TSynColor comment = ReadableOn(SynRGB(128, 128, 128), SynRGB(255, 255, 255));
    // Grey on white is darkened, and its three channels stay equal, so it is still a grey.
    EXPECT_LT(SynRed(comment), 128);
    EXPECT_EQ(SynRed(comment), SynGreen(comment));
    EXPECT_EQ(SynGreen(comment), SynBlue(comment));
    const TSynColor blue = ReadableOn(SynRGB(0, 0, 255), SynRGB(0x23, 0x26, 0x29));
    // Blue on a dark paper is lightened by raising red (and so not only blue), while blue stays at
    // 255 and red stays below it.
    EXPECT_GT(SynRed(blue), 0);
    EXPECT_EQ(SynBlue(blue), 255);
    EXPECT_LT(SynRed(blue), SynBlue(blue));
    // A paper of middle grey where no colour reaches the goal: the better end.
    const TSynColor mid = SynRGB(0x76, 0x76, 0x76);
    const TSynColor best = ReadableOn(SynRGB(0, 0, 255), mid);
    // On a middle grey no colour may reach the goal, so black, white or any colour that does reach
    // it is accepted.
    EXPECT_TRUE(best == SynRGB(0, 0, 0) || best == SynRGB(255, 255, 255) || ContrastRatio(best, mid) >= kReadableContrast);
}

TEST(AnsiColour, TokensAreWrappedInTheirAttributeLook)
{
    TGTMTokenizer h;
    TColourScheme scheme;
    ApplyTerminalColours(scheme);
    const std::string line = "EN S X=\"a\" ;c";
    // The output must read as the original line once the escape sequences are removed.
    const std::string out = AnsiColourLine(h, scheme, line);
    EXPECT_EQ(StripAnsi(out), line);
    // A label is coloured with a 24-bit foreground sequence (38;2;r;g;b) and closed with a reset.
    EXPECT_NE(out.find("\x1b[38;2;128;0;128mEN\x1b[0m"), std::string::npos) << out;
    // A reserved word gets only the bold code, with no colour, so the terminal's own colour shows.
    EXPECT_NE(out.find("\x1b[1mS\x1b[0m"), std::string::npos) << "bold, terminal's own colour: " << out;
    EXPECT_NE(out.find("\x1b[38;2;0;0;255m\"a\"\x1b[0m"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[38;2;128;128;128m;c\x1b[0m"), std::string::npos) << out;
    EXPECT_NE(out.find(" X="), std::string::npos) << "identifiers and symbols stay plain: " << out;

    const std::string text = " W 1\n\n ;x\r\n";
    // Text rendered without a scheme keeps every byte, empty lines and CR LF included.
    EXPECT_EQ(StripAnsi(AnsiColourText(text)), text);

    // Another scheme's looks: the rendering reads them, not fixed colours.
    scheme.LabelAttri.SetForeground(SynRGB(1, 2, 3));
    scheme.LabelAttri.SetBackground(SynRGB(4, 5, 6));
    scheme.LabelAttri.SetStyle(fsItalic | fsUnderline);
    // All codes go into one sequence: style codes first (3 italic, 4 underline), then the 38;2
    // foreground, then the 48;2 background.
    EXPECT_EQ(AnsiColourText("EN", scheme), "\x1b[3;4;38;2;1;2;3;48;2;4;5;6mEN\x1b[0m");
}

// ---------------------------------------------------------------------------
// Every routine of the GT.M distribution

std::vector<std::filesystem::path> DistributionRoutines()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overload does not throw, so a missing directory just gives no routines. Only
    // .m files one directory level down are collected.
    for (const auto &dir : fs::directory_iterator(OSK_GTM_DIST_DIR, ec)) {
        if (!dir.is_directory())
            continue;
        for (const auto &f : fs::directory_iterator(dir.path(), ec))
            if (f.is_regular_file() && f.path().extension() == ".m")
                files.push_back(f.path());
    }
    // Sorting gives a fixed order, so failures are reported in the same order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(TGTMTokenizerCorpus, TokensCoverEveryLineOfTheDistributionRoutines)
{
    const auto files = DistributionRoutines();
    // Without a distribution on disk the test is skipped instead of failing.
    if (files.empty())
        GTEST_SKIP() << "no GT.M routines under " << OSK_GTM_DIST_DIR;

    TGTMTokenizer h;
    long lines = 0, labels = 0, reserved = 0, comments = 0, functions = 0;
    for (const auto &file : files) {
        // Opened in binary mode so CR bytes reach the tokenizer as they are.
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        std::size_t at = 0;
        int lineNo = 0;
        int failures = 0;
        // Stops a file after five bad lines, so one broken case cannot flood the output.
        while (at < text.size() && failures < 5) {
            // A line runs up to its LF or to the end of the text, and any CR stays inside the
            // line.
            const std::size_t lf = std::min(text.find('\n', at), text.size());
            const std::string_view line(text.data() + at, lf - at);
            ++lines;
            // The range is not reset between lines, as in an editor; because each line must end at
            // line start, that matters only if a line fails.
            h.SetLine(line, lineNo);
            int expected = 0;
            int count = 0;
            bool ok = true;
            while (!h.GetEol()) {
                const int pos = h.GetTokenPos();
                const int len = int(h.GetToken().size());
                // Each token must begin where the previous one ended and must not be empty. The
                // count bound stops a tokenizer that never reaches the end.
                if (pos != expected || len <= 0 || ++count > int(line.size())) {
                    ok = false;
                    break;
                }
                expected += len;
                switch (h.GetTokenKind()) {
                case tkLabel: ++labels; break;
                case tkKey: ++reserved; break;
                case tkComment: ++comments; break;
                case tkFunction: ++functions; break;
                default: break;
                }
                h.Next();
            }
            // At the end, the tokens must cover the whole line, the end-of-line position must
            // equal the line length and the state must be back at line start.
            ok = ok && expected == int(line.size()) && h.GetTokenPos() == int(line.size()) &&
                 h.GetRange() == rsLineStart;
            if (!ok) {
                ++failures;
                ADD_FAILURE() << file.filename() << " line " << lineNo + 1 << ": tokens do not cover \"" << line
                              << "\" (covered " << expected << " of " << line.size() << ")";
            }
            // Steps past the LF; a text that ends in LF adds no extra empty line.
            at = lf + 1;
            ++lineNo;
        }
    }
    // The routines are ordinary M: the scan must have found its parts.
    EXPECT_GT(lines, 10000);
    EXPECT_GT(labels, 500);
    EXPECT_GT(reserved, 10000);
    EXPECT_GT(comments, 1000);
    EXPECT_GT(functions, 1000);
    std::cout << files.size() << " routines, " << lines << " lines\n";
}

}  // namespace

namespace {

TEST(TokenListing, OneLinePerTokenWithItsAttributeAndAnEmptyLineAfterEachSourceLine)
{
    const TColourScheme scheme;
    // A CR LF stays inside its space token, so that token's line ends in "\r\n" before its own LF.
    // An empty source line adds only the separating empty line.
    EXPECT_EQ(TokenListing("EN Q\r\n ;c\n\n W \"x", scheme),
              "label\tLabel\tEN\nspace\tSpace\t \nreserved\tReserved word\tQ\nspace\tSpace\t\r\n\n"
              "space\tSpace\t \ncomment\tComment\t;c\n\n"
              "\n"
              "space\tSpace\t \nreserved\tReserved word\tW\nspace\tSpace\t \nstring\tString\t\"x\n\n");
    // A final LF only ends the last line; it does not start an empty one.
    EXPECT_EQ(TokenListing("A\n", scheme), "label\tLabel\tA\n\n") << "a final LF ends the last line";
    EXPECT_EQ(TokenListing("", scheme), "");
    // The byte 0xFF is listed as kind unknown, with the Identifier attribute.
    EXPECT_EQ(TokenListing(" W $$F,@X,$H,1,\xFF,Y", scheme),
              "space\tSpace\t \nreserved\tReserved word\tW\nspace\tSpace\t \n"
              "userfunction\tUser functions\t$$F\nsymbol\tSymbol\t,\nindirect\tIndirect\t@X\n"
              "symbol\tSymbol\t,\nfunction\tFunction\t$H\nsymbol\tSymbol\t,\nnumber\tNumber\t1\n"
              "symbol\tSymbol\t,\nunknown\tIdentifier\t\xFF\nsymbol\tSymbol\t,\nidentifier\tIdentifier\tY\n\n");
}

}  // namespace
