// libFuzzer target for the M tokenizer: the input is split at LF into lines,
// each line is scanned with the state the previous one ended in, and then once
// more from every other scanner state. Any token that does not continue where
// the last one ended, an empty token before the end of the line, a line that is
// not covered exactly, or a state outside 0-4 aborts.

#include "highlighter/colourscheme.h"
#include "highlighter/gtmtokenizer.h"
#include "highlighter/terminalcolours.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const TColourScheme &Scheme()
{
    static const TColourScheme scheme;
    return scheme;
}

void Fail(const char *what, std::string_view line)
{
    std::fprintf(stderr, "tokenizer fault: %s in a line of %zu bytes\n", what, line.size());
    std::abort();
}

// Scans one line from `state`; returns the state at its end.
int ScanLine(TGTMTokenizer &h, std::string_view line, int state, int lineNumber)
{
    h.SetRange(state);
    h.SetLine(line, lineNumber);
    std::size_t covered = 0;
    std::size_t tokens = 0;
    while (!h.GetEol()) {
        const std::string_view token = h.GetToken();
        if (std::size_t(h.GetTokenPos()) != covered)
            Fail("token does not start where the last one ended", line);
        if (token.empty())
            Fail("empty token before the end of the line", line);
        if (token.data() != line.data() + covered)
            Fail("token text is not a view of the line", line);
        if (++tokens > line.size())
            Fail("more tokens than bytes", line);
        const int kind = h.GetTokenKind();
        if (kind < 0 || kind >= kTokenKindCount || kind == tkNull || Scheme().AttributeOfKind(kind) == nullptr)
            Fail("bad token kind", line);
        if (h.GetRange() < rsLineStart || h.GetRange() > rsArguments)
            Fail("state out of range", line);
        covered += token.size();
        h.Next();
    }
    if (covered != line.size() || std::size_t(h.GetTokenPos()) != line.size())
        Fail("tokens do not cover the line", line);
    if (h.GetRange() != rsLineStart)
        Fail("line does not end in the line-start state", line);
    return h.GetRange();
}

// The whole-line styling used by the editor adapter must write exactly the
// styles of the tokens, and nothing beyond its slack.
void CheckStyleLine(TGTMTokenizer &h, std::string_view line)
{
    std::array<char, kTokenKindCount> styleOfKind{};
    for (int k = 0; k < kTokenKindCount; ++k)
        styleOfKind[std::size_t(k)] = char('a' + k);
    std::vector<char> styles(line.size() + TGTMTokenizer::kStyleSlack, '?');
    if (h.StyleLine(line, 0, rsLineStart, styleOfKind, styles.data()) != rsLineStart)
        Fail("styled line does not end in the line-start state", line);
    h.ResetRange();
    h.SetLine(line, 0);
    while (!h.GetEol()) {
        for (int p = h.GetTokenPos(); p < h.GetTokenPos() + int(h.GetToken().size()); ++p)
            if (styles[std::size_t(p)] != styleOfKind[std::size_t(h.GetTokenKind())])
                Fail("styled byte differs from its token", line);
        h.Next();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static TGTMTokenizer h;  // one instance for every input, as in an editor window
    std::string_view text(reinterpret_cast<const char *>(data), size);
    int state = rsLineStart;
    int lineNumber = 0;
    for (;;) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        state = ScanLine(h, line, state, lineNumber);
        for (int other = rsDotLevels; other <= rsArguments; ++other)
            ScanLine(h, line, other, lineNumber);
        CheckStyleLine(h, line);
        ++lineNumber;
        if (lf == std::string_view::npos)
            break;
        text.remove_prefix(lf + 1);
    }
    // The renderings built on the scanner must not fault either.
    const std::string whole(reinterpret_cast<const char *>(data), size);
    if (TokenListing(whole, Scheme()).size() < size - std::size_t(std::count(whole.begin(), whole.end(), '\n')))
        Fail("listing shorter than its text", whole);
    (void)AnsiColourText(whole);
    return 0;
}
