/*
 * Implements the display attributes and the scheme that owns them. Each setter normalizes its
 * value and notifies only on a real change. The notice goes through the owner's AttributeChanged,
 * which either runs the handlers or defers them until the outermost EndUpdate, so bulk changes
 * made between BeginUpdate and EndUpdate produce one run. The default tables are applied inside
 * such an update. The contrast helpers use sRGB relative luminance, and ReadableOn finds the least
 * mix towards white or black that reaches a ratio.
 */
#include "highlighter/colourscheme.h"

#include <algorithm>
#include <cmath>

TSynHighlighterAttributes::TSynHighlighterAttributes(TColourScheme *owner, std::string name)
    : fOwner(owner), fName(std::move(name))
{
}

namespace {

// Anything that is not 0xRRGGBB (a stored value from elsewhere) means "none".
TSynColor ValidColour(TSynColor colour)
{
    // For example, 0x1000000 or -5 becomes kSynColorNone, and -1 maps to itself.
    return colour >= 0 && colour <= 0xFFFFFF ? colour : kSynColorNone;
}

}  // namespace

void TSynHighlighterAttributes::SetForeground(TSynColor colour)
{
    colour = ValidColour(colour);
    // An unchanged value sends no notification, so repeated settings run no handlers.
    if (fForeground != colour) {
        fForeground = colour;
        Changed();
    }
}

void TSynHighlighterAttributes::SetBackground(TSynColor colour)
{
    colour = ValidColour(colour);
    if (fBackground != colour) {
        fBackground = colour;
        Changed();
    }
}

void TSynHighlighterAttributes::SetStyle(int style)
{
    // For example, style 9 (bold plus an unknown bit) is stored as 1.
    style &= fsBold | fsItalic | fsUnderline;
    if (fStyle != style) {
        fStyle = style;
        Changed();
    }
}

void TSynHighlighterAttributes::Assign(const TSynHighlighterAttributes &source)
{
    // An identical copy notifies nobody; otherwise all three fields change under a single
    // notification.
    if (fForeground == source.fForeground && fBackground == source.fBackground && fStyle == source.fStyle)
        return;
    fForeground = source.fForeground;
    fBackground = source.fBackground;
    fStyle = source.fStyle;
    Changed();
}

void TSynHighlighterAttributes::Changed()
{
    if (fOwner)
        fOwner->AttributeChanged();
}

// Attribute(i) indexes this array, so its order is the tokenizer's attribute order. It points at
// the scheme's own members, which is why copying is deleted.
TColourScheme::TColourScheme()
    : fAttributes{&CommentAttri, &FunctionAttri, &IdentifierAttri, &KeyAttri,      &NumberAttri,      &SpaceAttri,
                  &StringAttri,  &SymbolAttri,   &IndirectAttri,   &LabelAttri,    &UserFunctionAttri}
{
    KeyAttri.SetStyle(fsBold);
}

TSynHighlighterAttributes *TColourScheme::AttributeByName(std::string_view name) const
{
    for (TSynHighlighterAttributes *a : fAttributes)
        if (a->Name() == name)
            return a;
    return nullptr;
}

TSynHighlighterAttributes *TColourScheme::AttributeOfKind(int tokenKind) const
{
    const int index = TGTMTokenizer::AttributeIndexOfKind(tokenKind);
    return index < 0 ? nullptr : Attribute(index);
}

int TColourScheme::AddChangeHandler(std::function<void()> handler)
{
    // Ids start at 1 and only grow, so a removed id is never reused; removing an unknown id does
    // nothing.
    const int id = fNextHandlerId++;
    fHandlers.emplace_back(id, std::move(handler));
    return id;
}

void TColourScheme::RemoveChangeHandler(int id)
{
    std::erase_if(fHandlers, [id](const auto &h) { return h.first == id; });
}

void TColourScheme::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored. For Begin, Begin, change, End, End,
    // the handlers run once, at the second End.
    if (fUpdateCount > 0 && --fUpdateCount == 0 && fChangedInUpdate) {
        fChangedInUpdate = false;
        AttributeChanged();
    }
}

void TColourScheme::AttributeChanged()
{
    if (fUpdateCount > 0) {
        fChangedInUpdate = true;
        return;
    }
    // A handler may add or remove handlers; run over a copy.
    const auto handlers = fHandlers;
    // Because the loop runs over a copy, a handler removed by an earlier one still runs in this
    // pass.
    for (const auto &h : handlers)
        h.second();
}

void CopyHighlighterColours(TColourScheme &destination, const TColourScheme &source)
{
    if (&destination == &source)
        return;
    // All the Assign calls together cause at most one handler run; attributes whose name is
    // missing from the source keep their look.
    destination.BeginUpdate();
    for (int i = 0; i < destination.AttrCount(); ++i) {
        TSynHighlighterAttributes *d = destination.Attribute(i);
        if (const TSynHighlighterAttributes *s = source.AttributeByName(d->Name()))
            d->Assign(*s);
    }
    destination.EndUpdate();
}

namespace {

struct DefaultColour {
    TSynHighlighterAttributes TColourScheme::*attribute;
    TSynColor foreground;
    int style;  // added to the attribute's own style
};

constexpr TSynColor kBlack = SynRGB(0, 0, 0);

// SpaceAttri has no entry, and no background is ever set here.
constexpr DefaultColour kDefaultColours[] = {
    {&TColourScheme::CommentAttri, SynRGB(128, 128, 128), 0},
    {&TColourScheme::FunctionAttri, kBlack, fsBold},
    {&TColourScheme::IdentifierAttri, kBlack, 0},
    {&TColourScheme::KeyAttri, kBlack, 0},
    {&TColourScheme::NumberAttri, SynRGB(0, 0, 255), 0},
    {&TColourScheme::StringAttri, SynRGB(0, 0, 255), 0},
    {&TColourScheme::SymbolAttri, kBlack, 0},
    {&TColourScheme::IndirectAttri, kBlack, 0},
    {&TColourScheme::LabelAttri, SynRGB(128, 0, 128), 0},
    {&TColourScheme::UserFunctionAttri, kBlack, 0},
};

void ApplyScheme(TColourScheme &scheme, bool terminal)
{
    scheme.BeginUpdate();
    for (const DefaultColour &d : kDefaultColours) {
        TSynHighlighterAttributes &a = scheme.*d.attribute;
        // On a terminal, black becomes kSynColorNone, so the terminal's own text colour shows.
        a.SetForeground(terminal && d.foreground == kBlack ? kSynColorNone : d.foreground);
        // Style bits are only added, never cleared: KeyAttri keeps its constructor bold.
        a.SetStyle(a.Style() | d.style);
    }
    scheme.EndUpdate();
}

}  // namespace

void ApplyDefaultColours(TColourScheme &scheme) { ApplyScheme(scheme, false); }

void ApplyTerminalColours(TColourScheme &scheme) { ApplyScheme(scheme, true); }

bool HasDefaultColours(const TColourScheme &scheme)
{
    // Attributes are compared by index against a freshly built default scheme, backgrounds
    // included.
    TColourScheme defaults;
    ApplyDefaultColours(defaults);
    for (int i = 0; i < scheme.AttrCount(); ++i) {
        const TSynHighlighterAttributes &a = *scheme.Attribute(i);
        const TSynHighlighterAttributes &d = *defaults.Attribute(i);
        if (a.Foreground() != d.Foreground() || a.Background() != d.Background() || a.Style() != d.Style())
            return false;
    }
    return true;
}

namespace {

double Linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(TSynColor c)
{
    return 0.2126 * Linear(SynRed(c)) + 0.7152 * Linear(SynGreen(c)) + 0.0722 * Linear(SynBlue(c));
}

TSynColor Mix(TSynColor colour, int towards, double t)
{
    // t = 0 keeps the colour and t = 1 gives the end. For channel 100 towards 255 at t = 0.5:
    // 177.5, rounded to 178.
    const auto mix = [&](int channel) { return int(std::lround(channel + (towards - channel) * t)); };
    return SynRGB(mix(SynRed(colour)), mix(SynGreen(colour)), mix(SynBlue(colour)));
}

}  // namespace

double ContrastRatio(TSynColor a, TSynColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // White on black gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TSynColor ReadableOn(TSynColor colour, TSynColor paper, double minimum)
{
    if (colour == kSynColorNone || paper == kSynColorNone || ContrastRatio(colour, paper) >= minimum)
        return colour;
    // Towards the end of the scale the paper is far from; the contrast grows
    // with the share mixed in, so the least share that reads is found by
    // halving. Where even the end does not reach it, the end is the best.
    const int towards = Luminance(paper) < 0.18 ? 255 : 0;
    const TSynColor end = SynRGB(towards, towards, towards);
    if (ContrastRatio(end, paper) < minimum)
        return end;
    // Throughout the search, high reads and low does not; 20 halvings narrow the gap to 2^-20.
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2;
        (ContrastRatio(Mix(colour, towards, mid), paper) >= minimum ? high : low) = mid;
    }
    TSynColor readable = Mix(colour, towards, high);
    // Rounding to whole channels may land just short: one more step.
    for (double t = high; ContrastRatio(readable, paper) < minimum && t < 1.0;)
        readable = Mix(colour, towards, t = std::min(1.0, t + 1.0 / 255));
    return readable;
}
