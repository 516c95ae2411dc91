#pragma once
// CheckMExpression: whether a text is exactly one M expression, checked on
// the client before the text is put into an M command (the global editor's
// value box is sent as "s @getmp=" + the text).
//
//   const TMExpressionCheck c = CheckMExpression(text);
//   if (!c.Ok()) refuse, naming c.Fault at byte c.Position
//
// Accepted: numbers, string literals (quotes doubled inside), global
// references with subscripts, intrinsic special variables ($H), intrinsic
// functions ($C(65), $P(x,y,1), $S(a:b,1:c), $T(LABEL+1^ROU)), extrinsic
// functions of a routine ($$LABEL^ROU(...)), parentheses, unary and binary
// operators, pattern matches and indirection, in any combination. The text
// ends with the expression: a space, a comma or anything else after it is
// refused, so no command can follow. Local variables are refused as bare
// words: the value box's job has no locals of the user's, and a word
// without quotes is nearly always text meant as a string.
//
// Plain C++ without Qt, beside the tokenizer: both read M text.

#include <cstddef>
#include <string_view>

enum class TMExpressionFault {
    None,
    Empty,               // nothing at all
    BareWord,            // a name without quotes (a local variable)
    UnterminatedString,  // a string literal without its closing quote
    UnbalancedParens,    // a "(" not closed, or a ")" without its "("
    TrailingText,        // text after the one expression
    Syntax,              // anything else that is no expression
};

struct TMExpressionCheck {
    TMExpressionFault Fault = TMExpressionFault::None;
    std::size_t Position = 0;  // the byte where the fault is
    bool Ok() const { return Fault == TMExpressionFault::None; }
};

TMExpressionCheck CheckMExpression(std::string_view text);
