#pragma once
// TSynGTM: the M syntax highlighter of the routine editor.
//
// A pure tokenizer for GT.M routine lines. The editor (or any other caller)
// hands it one line at a time with SetLine, then pulls tokens with Next until
// GetEol is true; every token has a kind and one of eleven named display
// attributes. Nothing here knows about widgets: the QScintilla adapter in
// gtmlexer.h turns the tokens into editor styles, `osk tokens` prints them.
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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A colour as 0xRRGGBB, or kSynColorNone for "use the editor's own colour".
using TSynColor = std::int32_t;
inline constexpr TSynColor kSynColorNone = -1;
constexpr TSynColor SynRGB(int r, int g, int b)
{
    return TSynColor(((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF));
}
constexpr int SynRed(TSynColor c) { return (c >> 16) & 0xFF; }
constexpr int SynGreen(TSynColor c) { return (c >> 8) & 0xFF; }
constexpr int SynBlue(TSynColor c) { return c & 0xFF; }

// Font style bits of an attribute (stored as one integer).
enum TSynFontStyle : int {
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
};

class TSynCustomHighlighter;

// One display attribute: a stable name (also the key prefix of its stored
// colours), foreground, background and font style. Any change notifies the
// owning highlighter, which tells its listeners (the editor adapter).
class TSynHighlighterAttributes {
public:
    TSynHighlighterAttributes(TSynCustomHighlighter *owner, std::string name);
    TSynHighlighterAttributes(const TSynHighlighterAttributes &) = delete;
    TSynHighlighterAttributes &operator=(const TSynHighlighterAttributes &) = delete;

    const std::string &Name() const { return fName; }
    TSynColor Foreground() const { return fForeground; }
    TSynColor Background() const { return fBackground; }
    int Style() const { return fStyle; }
    bool Bold() const { return fStyle & fsBold; }
    bool Italic() const { return fStyle & fsItalic; }
    bool Underline() const { return fStyle & fsUnderline; }

    // A value outside 0x000000-0xFFFFFF is taken as kSynColorNone; style bits
    // other than bold, italic and underline are dropped.
    void SetForeground(TSynColor colour);
    void SetBackground(TSynColor colour);
    void SetStyle(int style);
    // Copies foreground, background and style (not the name), one notification.
    void Assign(const TSynHighlighterAttributes &source);

private:
    void Changed();

    TSynCustomHighlighter *fOwner;
    std::string fName;
    TSynColor fForeground = kSynColorNone;
    TSynColor fBackground = kSynColorNone;
    int fStyle = 0;
};

// Categories the editor asks a default attribute for.
enum TSynAttributeCategory {
    SYN_ATTR_COMMENT,
    SYN_ATTR_IDENTIFIER,
    SYN_ATTR_KEYWORD,
    SYN_ATTR_STRING,
    SYN_ATTR_WHITESPACE,
    SYN_ATTR_SYMBOL,
    SYN_ATTR_NUMBER,
};

// What a tokenizing highlighter offers an editor. Attribute handling (the named
// list, change listeners, batching) lives here; scanning is the subclass's.
class TSynCustomHighlighter {
public:
    TSynCustomHighlighter() = default;
    TSynCustomHighlighter(const TSynCustomHighlighter &) = delete;
    TSynCustomHighlighter &operator=(const TSynCustomHighlighter &) = delete;
    virtual ~TSynCustomHighlighter();

    virtual TSynHighlighterAttributes *GetDefaultAttribute(TSynAttributeCategory category) const = 0;
    virtual bool IsIdentChar(unsigned char c) const = 0;  // word characters for the editor
    virtual bool IsFilterStored() const = 0;
    virtual std::string_view GetLanguageName() const = 0;
    virtual bool GetEol() const = 0;
    virtual int GetRange() const = 0;
    virtual std::string_view GetToken() const = 0;
    virtual void GetTokenEx(const char *&tokenStart, int &tokenLength) const = 0;
    virtual TSynHighlighterAttributes *GetTokenAttribute() const = 0;
    virtual int GetTokenKind() const = 0;
    virtual int GetTokenPos() const = 0;
    virtual void Next() = 0;
    virtual void SetRange(int value) = 0;
    virtual void ResetRange() = 0;
    virtual void SetLine(std::string_view newValue, int lineNumber) = 0;

    int AttrCount() const { return int(fAttributes.size()); }
    TSynHighlighterAttributes *Attribute(int index) const { return fAttributes[std::size_t(index)]; }
    // First attribute with this name, or nullptr.
    TSynHighlighterAttributes *AttributeByName(std::string_view name) const;

    const std::string &DefaultFilter() const { return fDefaultFilter; }
    void SetDefaultFilter(std::string filter) { fDefaultFilter = std::move(filter); }

    // Change notification: handlers run after every attribute change, or once
    // at the outermost EndUpdate when changes happened inside an update.
    int AddChangeHandler(std::function<void()> handler);
    void RemoveChangeHandler(int id);
    void BeginUpdate() { ++fUpdateCount; }
    void EndUpdate();

protected:
    void AddAttribute(TSynHighlighterAttributes *attribute) { fAttributes.push_back(attribute); }

private:
    friend class TSynHighlighterAttributes;
    void AttributeChanged();

    std::vector<TSynHighlighterAttributes *> fAttributes;
    std::vector<std::pair<int, std::function<void()>>> fHandlers;
    int fNextHandlerId = 1;
    int fUpdateCount = 0;
    bool fChangedInUpdate = false;
    std::string fDefaultFilter;
};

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

// Attribute indexes, in creation order (also the editor style numbers).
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

class TSynGTM final : public TSynCustomHighlighter {
public:
    static constexpr int kKeywordSlots = 191;
    static constexpr int kKeywordCount = 278;

    TSynGTM();
    ~TSynGTM() override;

    TSynHighlighterAttributes *GetDefaultAttribute(TSynAttributeCategory category) const override;
    bool IsIdentChar(unsigned char c) const override;
    bool IsFilterStored() const override;
    std::string_view GetLanguageName() const override { return LanguageName(); }
    bool GetEol() const override { return fTokenID == tkNull; }
    int GetRange() const override { return fRange; }
    std::string_view GetToken() const override { return {fLine + fTokenPos, std::size_t(fRun - fTokenPos)}; }
    void GetTokenEx(const char *&tokenStart, int &tokenLength) const override
    {
        tokenStart = fLine + fTokenPos;
        tokenLength = fRun - fTokenPos;
    }
    TSynHighlighterAttributes *GetTokenAttribute() const override;
    int GetTokenKind() const override { return fTokenID; }
    int GetTokenPos() const override { return fTokenPos; }
    void Next() override;
    void SetRange(int value) override { fRange = value; }
    void ResetRange() override { fRange = rsLineStart; }
    // The text is only viewed, not copied: it must stay alive and unchanged
    // while its tokens are read. Its end is the end of the line; a NUL byte
    // inside it is an ordinary (unknown) character.
    void SetLine(std::string_view newValue, int lineNumber) override;

    // Scans a whole line from `state` and writes styleOfKind[kind] for every
    // byte of every token to styles[0 .. line.size()). The buffer must have
    // room for line.size() + 8 bytes (short tokens are written 8 bytes at a
    // time). Returns the state at the end of the line.
    int StyleLine(std::string_view line, int lineNumber, int state,
                  const std::array<char, kTokenKindCount> &styleOfKind, char *styles);
    static constexpr std::size_t kStyleSlack = 8;

    // Faster forms for the editor adapter (no virtual call).
    TtkTokenKind TokenKind() const { return fTokenID; }
    int TokenPos() const { return fTokenPos; }
    int RunPos() const { return fRun; }
    int LineNumber() const { return fLineNumber; }

    static std::string_view LanguageName() { return "Cache Object script"; }
    static std::string_view StandardFilter() { return "Cache Files (*.mac,*.inc,*.int)|*.mac;*.inc;*.int"; }
    // Attribute index shown for a token kind, or -1 for the end of line.
    static int AttributeIndexOfKind(int kind);
    // The 278 keywords in their listed order, lower case.
    static const std::array<std::string_view, kKeywordCount> &Keywords();
    // Sum of the letter weights of a text (A/a = 1 ... Z/z = 26, others 0).
    static int KeywordHash(std::string_view text);
    // The keywords of one slot of this instance's table.
    std::vector<std::string_view> KeywordsInSlot(int slot) const;

    TSynHighlighterAttributes CommentAttri{this, "Comment"};
    TSynHighlighterAttributes FunctionAttri{this, "Function"};
    TSynHighlighterAttributes IdentifierAttri{this, "Identifier"};
    TSynHighlighterAttributes KeyAttri{this, "Reserved word"};
    TSynHighlighterAttributes NumberAttri{this, "Number"};
    TSynHighlighterAttributes SpaceAttri{this, "Space"};
    TSynHighlighterAttributes StringAttri{this, "String"};
    TSynHighlighterAttributes SymbolAttri{this, "Symbol"};
    TSynHighlighterAttributes IndirectAttri{this, "Indirect"};
    TSynHighlighterAttributes LabelAttri{this, "Label"};
    TSynHighlighterAttributes UserFunctionAttri{this, "User functions"};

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

// Copies foreground, background and style into every attribute of the
// destination from the first attribute of the source with the same name.
void CopyHighlighterColours(TSynCustomHighlighter &destination, const TSynCustomHighlighter &source);

// The colours the main window gives its highlighter before loading the
// user's scheme: grey comments, blue numbers and strings, purple labels,
// bold functions, black for the rest; the space attribute is left alone.
void ApplyDefaultColours(TSynCustomHighlighter &highlighter);

// The same scheme for a terminal: black becomes the terminal's own colour.
void ApplyTerminalColours(TSynCustomHighlighter &highlighter);

// One line rendered with ANSI escape sequences (24-bit colours, bold, italic,
// underline) from the highlighter's attributes. The line is scanned from the
// line-start state; the highlighter's state afterwards is the line's end state.
std::string AnsiColourLine(TSynGTM &highlighter, std::string_view line);

// A whole text (lines separated by LF, which are kept) rendered the same way
// with the terminal scheme.
std::string AnsiColourText(std::string_view text);

// The tokens of every line of a text, one output line per token
// "KIND<TAB>TEXT" (TEXT the token's bytes as they stand, the end of line not
// listed) and an empty output line after each source line. Source lines end
// at LF; the LF itself is not part of a line, and a final LF ends the last line.
std::string TokenListing(std::string_view text);

// Short lower-case name of a token kind for listings: "comment", "function",
// "identifier", "reserved", "eol", "number", "space", "string", "symbol",
// "indirect", "label", "userfunction", "unknown".
std::string_view TokenKindName(int kind);
