/*
 * Renders M source as ANSI-escaped text for a terminal, and lists its tokens. Each line is handed
 * to the tokenizer with SetLine and walked with GetToken, GetTokenKind and Next until GetEol, and
 * each token's kind is looked up in a colour scheme to find its look. AnsiColourText cuts a text
 * at LF and passes each line to AnsiColourLine with one tokenizer, and AnsiColourLine calls
 * ResetRange before every line. TokenListing walks lines the same way but never calls ResetRange.
 */
#include "highlighter/terminalcolours.h"

#include <cstdio>

namespace {

// Builds one SGR sequence. Each style code and 24-bit colour is collected with a leading ";", and
// that first ";" is dropped when the sequence is written. Bold with foreground 255,0,0 collects
// ";1;38;2;255;0;0" and appends "\x1b[1;38;2;255;0;0m".
void AppendAnsiStart(std::string &out, const TSynHighlighterAttributes &a)
{
    std::string codes;
    if (a.Bold())
        codes += ";1";
    if (a.Italic())
        codes += ";3";
    if (a.Underline())
        codes += ";4";
    char buf[40];
    if (a.Foreground() != kSynColorNone) {
        std::snprintf(buf, sizeof buf, ";38;2;%d;%d;%d", SynRed(a.Foreground()), SynGreen(a.Foreground()),
                      SynBlue(a.Foreground()));
        codes += buf;
    }
    if (a.Background() != kSynColorNone) {
        std::snprintf(buf, sizeof buf, ";48;2;%d;%d;%d", SynRed(a.Background()), SynGreen(a.Background()),
                      SynBlue(a.Background()));
        codes += buf;
    }
    // When no code was collected, nothing is written rather than an empty "\x1b[m", which a
    // terminal reads as a reset.
    if (!codes.empty()) {
        out += "\x1b[";
        out.append(codes, 1, std::string::npos);
        out += 'm';
    }
}

// True when the attribute changes anything at all; tokens with a plain attribute are copied
// without escape sequences.
bool HasLook(const TSynHighlighterAttributes &a)
{
    return a.Style() != 0 || a.Foreground() != kSynColorNone || a.Background() != kSynColorNone;
}

}  // namespace

// Each styled token is wrapped in its start sequence and "\x1b[0m", so no look runs on into the
// next token; the reserve of twice the line's size is only a first guess.
std::string AnsiColourLine(TGTMTokenizer &tokenizer, const TColourScheme &scheme, std::string_view line)
{
    std::string out;
    out.reserve(line.size() * 2);
    tokenizer.ResetRange();
    tokenizer.SetLine(line, 0);
    while (!tokenizer.GetEol()) {
        const std::string_view token = tokenizer.GetToken();
        const TSynHighlighterAttributes *a = scheme.AttributeOfKind(tokenizer.GetTokenKind());
        // Line breaks and unstyled tokens go out as they are.
        if (a && HasLook(*a) && token.find_first_of("\r\n") == std::string_view::npos) {
            AppendAnsiStart(out, *a);
            out += token;
            out += "\x1b[0m";
        } else {
            out += token;
        }
        tokenizer.Next();
    }
    return out;
}

// The LF is written back between lines. A text ending in LF stops once the rest is empty, so "a\n"
// gives the coloured "a" and one "\n", with no extra empty line; an empty text gives an empty
// result.
std::string AnsiColourText(std::string_view text, const TColourScheme &scheme)
{
    TGTMTokenizer tokenizer;
    std::string out;
    out.reserve(text.size() * 2);
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        out += AnsiColourLine(tokenizer, scheme, line);
        if (lf == std::string_view::npos)
            break;
        out += '\n';
        text.remove_prefix(lf + 1);
    }
    return out;
}

// A fresh scheme with ApplyTerminalColours' looks is built on every call.
std::string AnsiColourText(std::string_view text)
{
    TColourScheme scheme;
    ApplyTerminalColours(scheme);
    return AnsiColourText(text, scheme);
}

// ResetRange is not called here between lines; each SetLine gets the line's zero-based number.
std::string TokenListing(std::string_view text, const TColourScheme &scheme)
{
    TGTMTokenizer tokenizer;
    std::string out;
    out.reserve(text.size() * 4);
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        tokenizer.SetLine(text.substr(0, lf), lineNumber++);
        while (!tokenizer.GetEol()) {
            out += TokenKindName(tokenizer.GetTokenKind());
            out += '\t';
            out += scheme.AttributeOfKind(tokenizer.GetTokenKind())->Name();
            out += '\t';
            out += tokenizer.GetToken();
            out += '\n';
            tokenizer.Next();
        }
        // The empty output line that closes each source line's tokens; "x\n" gives one block,
        // because the loop ends once the rest is empty.
        out += '\n';
        if (lf == std::string_view::npos)
            break;
        text.remove_prefix(lf + 1);
    }
    return out;
}
