#pragma once
// The names the routine editor still uses for the M colour scheme, from when
// the tokenizer and its colours were one class: TSynGTM is a TColourScheme,
// and so is the TSynCustomHighlighter its functions take. Code outside the
// routine editor names TColourScheme (colourscheme.h) and TGTMTokenizer
// (gtmtokenizer.h); these two go once the routine editor does too.

#include "highlighter/colourscheme.h"
#include "highlighter/gtmtokenizer.h"
#include "highlighter/terminalcolours.h"

class TSynCustomHighlighter : public TColourScheme {};
class TSynGTM final : public TSynCustomHighlighter {};
