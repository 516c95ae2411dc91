#pragma once
// TColourScheme: how the M tokenizer's eleven display attributes look —
// foreground, background and font style of each, under its stable name.
//
// The scheme is apart from the grammar (gtmtokenizer.h): the tokenizer says
// which attribute a token shows with, the scheme what that attribute looks
// like. One scheme type serves every reader: the QScintilla adapter
// (gtmlexer.h), the routine editor's options dialog, and the terminal
// rendering of `osk cat` and `osk tokens` (terminalcolours.h).

#include "highlighter/gtmtokenizer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

class TColourScheme;

// One display attribute: a stable name (also the key prefix of its stored
// colours), foreground, background and font style. Any change notifies the
// scheme, which tells its listeners (the editor adapter).
class TSynHighlighterAttributes {
public:
    TSynHighlighterAttributes(TColourScheme *owner, std::string name);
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

    TColourScheme *fOwner;
    std::string fName;
    TSynColor fForeground = kSynColorNone;
    TSynColor fBackground = kSynColorNone;
    int fStyle = 0;
};

// The eleven attributes in TGTMAttribute order. A fresh scheme has no colours
// and only "Reserved word" bold.
class TColourScheme {
public:
    TColourScheme();
    TColourScheme(const TColourScheme &) = delete;
    TColourScheme &operator=(const TColourScheme &) = delete;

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

    static constexpr int AttrCount() { return kGTMAttributeCount; }
    TSynHighlighterAttributes *Attribute(int index) const { return fAttributes[std::size_t(index)]; }
    // The attribute with this name, or nullptr.
    TSynHighlighterAttributes *AttributeByName(std::string_view name) const;
    // The attribute a token kind shows with, or nullptr for the end of line.
    TSynHighlighterAttributes *AttributeOfKind(int tokenKind) const;

    // Change notification: handlers run after every attribute change, or once
    // at the outermost EndUpdate when changes happened inside an update.
    int AddChangeHandler(std::function<void()> handler);
    void RemoveChangeHandler(int id);
    void BeginUpdate() { ++fUpdateCount; }
    void EndUpdate();

private:
    friend class TSynHighlighterAttributes;
    void AttributeChanged();

    TSynHighlighterAttributes *fAttributes[kGTMAttributeCount];
    std::vector<std::pair<int, std::function<void()>>> fHandlers;
    int fNextHandlerId = 1;
    int fUpdateCount = 0;
    bool fChangedInUpdate = false;
};

// Copies foreground, background and style into every attribute of the
// destination from the source's attribute of the same name.
void CopyHighlighterColours(TColourScheme &destination, const TColourScheme &source);

// The colours the main window gives its scheme before loading the user's:
// grey comments, blue numbers and strings, purple labels, bold functions,
// black for the rest; the space attribute is left alone.
void ApplyDefaultColours(TColourScheme &scheme);

// The same for a terminal: black becomes the terminal's own colour.
void ApplyTerminalColours(TColourScheme &scheme);

// Whether every attribute looks as ApplyDefaultColours leaves a fresh scheme
// (the user kept or restored the default colours).
bool HasDefaultColours(const TColourScheme &scheme);

// The contrast of two colours as the usual readability rule measures it:
// (L1 + 0.05) / (L2 + 0.05) of their relative luminances, from 1 (the same)
// to 21 (black on white). Text wants at least kReadableContrast.
constexpr double kReadableContrast = 4.5;
double ContrastRatio(TSynColor a, TSynColor b);

// The colour as it must be shown on the paper to be read: unchanged when
// it has the contrast already, else mixed towards white (on dark paper) or
// black (on light paper) just far enough. kSynColorNone stays as it is.
TSynColor ReadableOn(TSynColor colour, TSynColor paper, double minimum = kReadableContrast);
