#pragma once
// M source on a terminal: the tokenizer's tokens shown in a colour scheme's
// looks with ANSI escape sequences (24-bit colours, bold, italic, underline).

#include "highlighter/colourscheme.h"
#include "highlighter/gtmtokenizer.h"

#include <string>
#include <string_view>

// One line rendered in `scheme`'s looks. The line is scanned from the
// line-start state; the tokenizer's state afterwards is the line's end state.
std::string AnsiColourLine(TGTMTokenizer &tokenizer, const TColourScheme &scheme, std::string_view line);

// A whole text (lines separated by LF, which are kept) rendered the same way.
std::string AnsiColourText(std::string_view text, const TColourScheme &scheme);
// The same with the terminal scheme (ApplyTerminalColours).
std::string AnsiColourText(std::string_view text);

// The tokens of every line of a text, one output line per token
// "KIND<TAB>ATTRIBUTE<TAB>TEXT" (KIND as TokenKindName gives it, ATTRIBUTE the
// name of the scheme attribute the token shows with, TEXT the token's bytes
// as they stand; the end of line not listed) and an empty output line after
// each source line. Source lines end at LF; the LF itself is not part of a
// line, and a final LF ends the last line.
std::string TokenListing(std::string_view text, const TColourScheme &scheme);
