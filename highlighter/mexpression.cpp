/*
 * Checks whether a text is one well-formed M expression and, if it is not, reports the first fault
 * and the byte offset where it was found. CheckMExpression runs a fresh TExpressionReader, a
 * recursive descent in which each method reads one part of the grammar at the cursor m_at and
 * returns false on failure. Failures go through Fail, which records only the first fault in
 * m_result, so faults met while unwinding do not overwrite it. m_open counts unclosed parentheses
 * to tell a missing ')' from other syntax faults, and m_depth bounds the recursion.
 */
#include "highlighter/mexpression.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }

// A recursive descent over the expression grammar; the first fault stops it.
class TExpressionReader {
public:
    explicit TExpressionReader(std::string_view text) : m_text(text) {}

    TMExpressionCheck Read()
    {
        if (m_text.empty())
            return {TMExpressionFault::Empty, 0};
        // Expression stops at the first byte it cannot use as an operator, and anything left over
        // is a fault. Spaces are not skipped: 1) gives UnbalancedParens at 1, and 1 +2 gives
        // TrailingText at 1.
        if (Expression() && m_at < m_text.size())
            Fail(m_text[m_at] == ')' ? TMExpressionFault::UnbalancedParens : TMExpressionFault::TrailingText);
        return m_result;
    }

private:
    char Ch(std::size_t offset = 0) const
    {
        return m_at + offset < m_text.size() ? m_text[m_at + offset] : '\0';
    }
    bool AtEnd() const { return m_at >= m_text.size(); }
    bool Take(char c)
    {
        if (AtEnd() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }
    bool Fail(TMExpressionFault fault) { return Fail(fault, m_at); }
    // Keeps only the first fault and always returns false, so callers can return its result
    // directly and every caller up the chain unwinds.
    bool Fail(TMExpressionFault fault, std::size_t at)
    {
        if (m_result.Ok())
            m_result = {fault, at};
        return false;
    }
    // A missing piece: at the end of the text an unclosed parenthesis is the
    // likelier fault.
    bool Missing() { return Fail(AtEnd() && m_open > 0 ? TMExpressionFault::UnbalancedParens : TMExpressionFault::Syntax); }
    // Example: in (1+2, Close finds the end with m_open at 1 and reports UnbalancedParens at 4; in
    // (1,2) it finds ',' and reports Syntax at 2.
    bool Close()
    {
        if (Take(')')) {
            --m_open;
            return true;
        }
        return Missing();
    }
    bool Open()
    {
        if (!Take('('))
            return false;
        ++m_open;
        return true;
    }

    // expression: atom (binary-operator atom)*
    bool Expression()
    {
        if (!Atom())
            return false;
        for (;;) {
            // An apostrophe before a relational or pattern operator negates it, as in 1'=2 or
            // 1'?1N. The operator's length is read past the apostrophe, and the apostrophe is
            // added back to the advance.
            const bool negated = Ch() == '\'' && (Ch(1) == '?' || IsRelation(Ch(1)));
            const std::size_t length = BinaryOperator(negated ? 1 : 0);
            if (length == 0)
                return true;
            // After '?' comes a pattern rather than an atom: in 1'?1N the cursor moves past the
            // two bytes '? and Pattern reads 1N.
            const bool pattern = Ch(negated ? 1 : 0) == '?';
            m_at += length + (negated ? 1 : 0);
            if (pattern ? !Pattern() : !Atom())
                return false;
        }
    }

    static bool IsRelation(char c)
    {
        return c == '=' || c == '<' || c == '>' || c == '[' || c == ']' || c == '&' || c == '!';
    }

    // The length of the binary operator `offset` bytes ahead, 0 for none.
    std::size_t BinaryOperator(std::size_t offset) const
    {
        const char c = Ch(offset);
        const char next = Ch(offset + 1);
        // '**' and ']]' are checked first so that each is read as one operator rather than two.
        if ((c == '*' && next == '*') || (c == ']' && next == ']'))
            return 2;
        switch (c) {
        case '+': case '-': case '*': case '/': case '\\': case '#': case '_':
        case '=': case '<': case '>': case '[': case ']': case '&': case '!': case '?':
            return 1;
        default:
            return 0;
        }
    }

    // A unary operator reads Atom again on what follows. Names of local variables are refused;
    // literals, parenthesised expressions, globals, $ forms and indirection are accepted.
    bool Atom()
    {
        // Nesting (parentheses, unary operators, arguments) is bounded so
        // that no text can exhaust the stack; GT.M's own limit is lower.
        struct TDepth {
            int &depth;
            // The depth goes up on entry and back down in the destructor, so it falls on every
            // return path, including the recursive ones.
            explicit TDepth(int &d) : depth(++d) {}
            ~TDepth() { --depth; }
        } depth(m_depth);
        // The 1001st nested atom fails with a Syntax fault at the cursor.
        if (m_depth > kMaxDepth)
            return Fail(TMExpressionFault::Syntax);
        const char c = Ch();
        if (c == '\'' || c == '+' || c == '-') {
            ++m_at;
            return Atom();
        }
        // A leading '.' counts only before a digit, so .5 is a number and a lone '.' falls through
        // to Missing.
        if (IsDigit(c) || (c == '.' && IsDigit(Ch(1))))
            return Number();
        if (c == '"')
            return String();
        if (c == '(') {
            // Open cannot fail here because the byte is '('; it only counts the parenthesis for
            // Close.
            Open();
            return Expression() && Close();
        }
        if (c == '^')
            return Global();
        if (c == '$')
            return Dollar();
        if (c == '@') {
            ++m_at;
            if (!Atom())
                return false;
            // Subscript indirection: @X@(subscripts).
            if (Ch() == '@' && Ch(1) == '(') {
                // Skips only the second '@'; Subscripts then takes the '('.
                ++m_at;
                return Subscripts();
            }
            return true;
        }
        // Example: X+1 fails with BareWord at 0.
        if (IsAlpha(c) || c == '%')
            return Fail(TMExpressionFault::BareWord);
        return Missing();
    }

    bool Number()
    {
        while (IsDigit(Ch()))
            ++m_at;
        if (Take('.'))
            while (IsDigit(Ch()))
                ++m_at;
        // The exponent takes only an upper-case E with a digit or a signed digit after it. In 1E
        // the number stops before the E, and Read then reports TrailingText at 1.
        if (Ch() == 'E' && (IsDigit(Ch(1)) || ((Ch(1) == '+' || Ch(1) == '-') && IsDigit(Ch(2))))) {
            // Skips the E and the sign or first digit; the loop takes the rest.
            m_at += 2;
            while (IsDigit(Ch()))
                ++m_at;
        }
        return true;
    }

    bool String()
    {
        const std::size_t start = m_at++;
        for (;;) {
            // An unterminated string is reported at its opening quote, not at the end of the text.
            if (AtEnd())
                return Fail(TMExpressionFault::UnterminatedString, start);
            if (m_text[m_at++] == '"') {
                if (Ch() != '"')
                    return true;
                // Example: "a""b" is one string of six bytes.
                ++m_at;  // a doubled quote inside
            }
        }
    }

    // A name: "%" or a letter, then letters and digits.
    bool Name()
    {
        if (!(IsAlpha(Ch()) || Ch() == '%'))
            return false;
        ++m_at;
        while (IsAlnum(Ch()))
            ++m_at;
        return true;
    }

    // "(" expression ("," expression)* ")"
    bool Subscripts()
    {
        // Without a '(' this is a Syntax fault at the cursor, or UnbalancedParens when the text
        // has ended with a parenthesis still open.
        if (!Open())
            return Missing();
        do {
            if (!Expression())
                return false;
        } while (Take(','));
        return Close();
    }

    bool Global()
    {
        ++m_at;
        if (!Name())
            return Missing();
        // The name after '^' is required but subscripts are optional, so ^X and ^X(1,2) both pass.
        return Ch() == '(' ? Subscripts() : true;
    }

    bool Dollar()
    {
        ++m_at;
        if (Take('$'))
            return Extrinsic();
        const std::size_t start = m_at;
        if (!IsAlpha(Ch()))
            return Missing();
        while (IsAlpha(Ch()))
            ++m_at;
        if (Ch() != '(')
            return true;  // a special variable
        const std::string_view name = m_text.substr(start, m_at - start);
        Open();
        // Only $T( and $TEXT( take an entry reference instead of expressions. The name was read as
        // letters only, so EqualsNoCase sees nothing but letters here.
        if ((name.size() == 1 && (name[0] == 'T' || name[0] == 't')) || EqualsNoCase(name, "TEXT"))
            return EntryReference() && Close();
        // Arguments, each an expression with an optional ":" expression
        // ($SELECT's pairs, the forms of $ORDER and $ZDATE alike).
        do {
            if (!Expression())
                return false;
            if (Take(':') && !Expression())
                return false;
        } while (Take(','));
        return Close();
    }

    static bool EqualsNoCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if ((a[i] | 0x20) != (b[i] | 0x20))
                return false;
        return true;
    }

    // A label: a name or digits.
    bool Label()
    {
        if (Name())
            return true;
        if (!IsDigit(Ch()))
            return false;
        while (IsDigit(Ch()))
            ++m_at;
        return true;
    }

    // $TEXT's argument: [label][+offset][^routine], or an indirection.
    bool EntryReference()
    {
        // An '@' makes the whole reference indirect, and it is read as an atom. Otherwise at least
        // one of label, +offset and ^routine must be present: $T(+1), $T(A^R) and $T(^R) pass, and
        // $T() is a Syntax fault at the ')'.
        if (Ch() == '@')
            return Atom();
        bool any = Label();
        if (Take('+')) {
            any = true;
            if (!Expression())
                return false;
        }
        if (Take('^')) {
            any = true;
            if (!Name())
                return Missing();
        }
        return any || Missing();
    }

    // $$LABEL^ROUTINE(arguments) or $$^ROUTINE(...): a function of a
    // routine; a label alone would name one of the session server's own.
    bool Extrinsic()
    {
        // The label is optional, but '^' and a routine name are required, so $$^R and $$L^R pass
        // and $$L is a fault. A call with no parentheses, or with empty ones, ends at once; for
        // empty ones Take consumed the ')' itself, so m_open is lowered by hand.
        Label();
        if (!Take('^') || !Name())
            return Missing();
        if (!Open())
            return true;
        if (Take(')')) {
            --m_open;
            return true;
        }
        do {
            // The fault is placed one byte past the dot, where the variable name starts.
            if (Ch() == '.')  // passed by reference: a local variable
                return Fail(TMExpressionFault::BareWord, m_at + 1);
            if (!Expression())
                return false;
        } while (Take(','));
        return Close();
    }

    // A pattern after "?": "@" atom, or pattern atoms, each a repeat count
    // (n, n.m, .m, n., .) followed by codes, a string or an alternation.
    bool Pattern()
    {
        if (Take('@'))
            return Atom();
        bool any = false;
        while (PatternAtom())
            any = true;
        // PatternAtom returns false both when no atom starts here and when one failed, and
        // m_result tells the two cases apart. With no atom at all, as in 1?N, the fault is Syntax
        // at the N.
        return m_result.Ok() && (any || Missing());
    }

    bool PatternAtom()
    {
        // Each atom needs a repeat count first; without one the cursor is put back so that the
        // caller sees no atom. Examples: 3N is count 3 with code N, 1.3A is count 1.3 with code A,
        // and 1(1N,1"-") is an alternation of comma-separated atom lists.
        const std::size_t start = m_at;
        bool count = false;
        while (IsDigit(Ch())) {
            ++m_at;
            count = true;
        }
        if (Take('.')) {
            count = true;
            while (IsDigit(Ch()))
                ++m_at;
        }
        if (!count) {
            m_at = start;
            return false;
        }
        if (IsAlpha(Ch())) {
            while (IsAlpha(Ch()))
                ++m_at;
            return true;
        }
        if (Ch() == '"')
            return String();
        if (Open()) {
            do {
                bool any = false;
                while (PatternAtom())
                    any = true;
                // An empty alternative, as in 1(1N,), is a Syntax fault at the ')'.
                if (!any)
                    return Missing();
            } while (Take(','));
            return Close();
        }
        return Missing();
    }

    static constexpr int kMaxDepth = 1000;

    std::string_view m_text;
    std::size_t m_at = 0;
    // Parentheses opened and not yet closed; Missing reads this to report an unclosed one at the
    // end of the text.
    int m_open = 0;
    int m_depth = 0;
    // Starts in its default state and is set only once, by the first Fail.
    TMExpressionCheck m_result;
};

}  // namespace

// Each call uses a fresh reader, so no state carries over from one text to the next.
TMExpressionCheck CheckMExpression(std::string_view text)
{
    return TExpressionReader(text).Read();
}
