#pragma once
// The names older code still uses, from when the tokenizer and its colours
// were one class: TSynGTM is both a colour scheme and a tokenizer, and the
// TSynCustomHighlighter that functions take for a scheme is a TColourScheme.
// New code names TColourScheme (colourscheme.h) and TGTMTokenizer
// (gtmtokenizer.h); these two go once the routine editor and the navigation
// code do too.

#include "highlighter/colourscheme.h"
#include "highlighter/gtmtokenizer.h"
#include "highlighter/terminalcolours.h"

class TSynCustomHighlighter : public TColourScheme {};
class TSynGTM final : public TSynCustomHighlighter, public TGTMTokenizer {};
