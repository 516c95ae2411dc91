#pragma once
// TGTMTokenizer: the grammar of GT.M routine lines, as a tokenizer.
//
// A caller hands it one line at a time with SetLine, then pulls tokens with
// Next until GetEol is true; every token has a kind, and every kind shows
// with one of eleven named display attributes (TGTMAttribute). What those
// attributes look like is the colour scheme's business (colourscheme.h): the
// tokenizer knows nothing of colours, widgets or terminals.
//
// The grammar is the line structure of GT.M routines: an optional label in the
// first column, the line-start whitespace, optional dot levels, then commands
// (each command word followed by one space and its arguments, commands
// separated by spaces) and a ';' comment to the end of the line. A small
// scanner state (TRangeState) tracks where on the line we are so that a
// command word is shown as a reserved word only in command position.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Token kinds, in this order.
enum TtkTokenKind {
    tkComment,
    tkFunction,
    tkIdentifier,
    tkKey,
    tkNull,
    tkNumber,
    tkSpace,
    tkString,
    tkSymbol,
    tkIndirect,
    tkLabel,
    tkUserFunction,
    tkUnknown,
};
inline constexpr int kTokenKindCount = 13;

// Scanner state stored per line by the editor.
enum TRangeState {
    rsLineStart = 0,        // first column, label field, or after the label
    rsDotLevels = 1,        // line-start whitespace followed by '.'
    rsCommandExpected = 2,  // the next name is a command word
    rsCommandWord = 3,      // a command word (and maybe its ':') was read
    rsArguments = 4,        // inside the command's argument list
};

// The display attributes a token shows with, in their fixed order (also the
// editor's style numbers and the colour scheme's entries).
enum TGTMAttribute {
    gaComment,
    gaFunction,
    gaIdentifier,
    gaReservedWord,
    gaNumber,
    gaSpace,
    gaString,
    gaSymbol,
    gaIndirect,
    gaLabel,
    gaUserFunction,
};
inline constexpr int kGTMAttributeCount = 11;

class TGTMTokenizer {
public:
    static constexpr int kKeywordSlots = 191;
    static constexpr int kKeywordCount = 278;

    TGTMTokenizer();

    // The text is only viewed, not copied: it must stay alive and unchanged
    // while its tokens are read. Its end is the end of the line; a NUL byte
    // inside it is an ordinary (unknown) character.
    void SetLine(std::string_view line, int lineNumber);
    void Next();
    bool GetEol() const { return fTokenID == tkNull; }
    std::string_view GetToken() const { return {fLine + fTokenPos, std::size_t(fRun - fTokenPos)}; }
    TtkTokenKind GetTokenKind() const { return fTokenID; }
    int GetTokenPos() const { return fTokenPos; }
    int GetRange() const { return fRange; }
    void SetRange(int value) { fRange = value; }
    void ResetRange() { fRange = rsLineStart; }

    // Scans a whole line from `state` and writes styleOfKind[kind] for every
    // byte of every token to styles[0 .. line.size()). The buffer must have
    // room for line.size() + kStyleSlack bytes (short tokens are written 8
    // bytes at a time). Returns the state at the end of the line.
    int StyleLine(std::string_view line, int lineNumber, int state,
                  const std::array<char, kTokenKindCount> &styleOfKind, char *styles);
    static constexpr std::size_t kStyleSlack = 8;

    // Word characters for an editor's word selection: identifier characters
    // and every byte from 128 up.
    static bool IsIdentChar(unsigned char c);
    static std::string_view LanguageName() { return "Cache Object script"; }
    // The attribute a token kind shows with, or -1 for the end of line.
    static int AttributeIndexOfKind(int kind);
    // The 278 keywords in their listed order, lower case.
    static const std::array<std::string_view, kKeywordCount> &Keywords();
    // Sum of the letter weights of a text (A/a = 1 ... Z/z = 26, others 0).
    static int KeywordHash(std::string_view text);

private:
    // Scanning procedures, chosen by the character at the token start.
    enum TProc : std::uint8_t {
        prNull, prCR, prLF, prSpace, prString, prDollar, prIdent,
        prNumber, prColon, prComment, prIndirect, prSymbol, prUnknown,
    };

    unsigned char Ch(int pos) const { return pos < fLineLen ? static_cast<unsigned char>(fLine[pos]) : 0; }
    bool AtEnd(int pos) const { return pos >= fLineLen; }
    TtkTokenKind KeyLookup(int pos);

    void NullProc();
    void CRProc();
    void LFProc();
    void SpaceProc();
    void StringProc();
    void DollarProc();
    void IdentProc();
    void NumberProc();
    void ColonProc();
    void CommentProc();
    void IndirectProc();
    void SymbolProc();
    void UnknownProc();

    // Per-instance tables: the dispatch table and the keyword table (slot h
    // holds the keywords fKeyWords[fSlotStart[h] .. fSlotStart[h + 1]) ).
    std::array<TProc, 256> fProcTable{};
    std::array<std::uint16_t, kKeywordSlots + 1> fSlotStart{};
    std::array<std::uint16_t, kKeywordCount> fKeyWords{};

    const char *fLine = "";
    int fLineLen = 0;
    int fLineNumber = 0;
    int fRun = 0;
    int fTokenPos = 0;
    TtkTokenKind fTokenID = tkNull;
    int fRange = rsLineStart;
    int fStringLen = 0;  // length of the text last hashed
    int fToIdent = 0;    // start of the text last hashed
};

// Short lower-case name of a token kind for listings: "comment", "function",
// "identifier", "reserved", "eol", "number", "space", "string", "symbol",
// "indirect", "label", "userfunction", "unknown".
std::string_view TokenKindName(int kind);
