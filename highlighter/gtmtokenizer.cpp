/*
 * Splits one line of GT.M routine text into tokens and writes one style byte per character. The
 * constructor builds two per-instance tables: a dispatch table that picks a scanning procedure by
 * a token's first byte, and a keyword table that buckets the keywords by the sum of their letter
 * weights. SetLine points at the line and reads the first token. Each Next records where the token
 * starts, runs one procedure that advances fRun and sets fTokenID, and may move the scanner state
 * fRange. StyleLine drives that loop over a whole line; the character tables are constants shared
 * by all instances.
 */
#include "highlighter/gtmtokenizer.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Character tables shared by every instance

namespace {

// All six tables are false at byte 0, which is also what Ch returns past the end of the line, so
// every scan loop stops at the end of the text without its own length check.
struct CharTables {
    std::array<bool, 256> identifier{};  // '%', digits, letters, '^'
    std::array<bool, 256> word{};        // identifier characters and 128-255
    // The letter weight is the same for both cases: 'A' and 'a' are 1, 'Z' and 'z' are 26, and
    // every other byte is 0. Keyword hashing and keyword matching both use it, which makes them
    // case-insensitive.
    std::array<std::uint8_t, 256> weight{};
    // Unlike the identifier table it takes '$' and not '%', so a keyword lookup that starts at '$'
    // runs over the whole function name.
    std::array<bool, 256> hashScan{};    // '$', '^', digits, letters
    std::array<bool, 256> numberBody{};  // digits, '.', 'E', 'e'
    std::array<bool, 256> whitespace{};  // 1-9, 11, 12, 14-32

    constexpr CharTables()
    {
        for (int c = 0; c < 256; ++c) {
            const bool digit = c >= '0' && c <= '9';
            const bool upper = c >= 'A' && c <= 'Z';
            const bool lower = c >= 'a' && c <= 'z';
            identifier[c] = c == '%' || c == '^' || digit || upper || lower;
            word[c] = identifier[c] || c >= 128;
            weight[c] = upper ? std::uint8_t(c - 'A' + 1) : lower ? std::uint8_t(c - 'a' + 1) : 0;
            hashScan[c] = c == '$' || c == '^' || digit || upper || lower;
            numberBody[c] = digit || c == '.' || c == 'E' || c == 'e';
            // LF and CR are left out because they get their own procedures, and NUL is left out so
            // that scans stop at the end of the text.
            whitespace[c] = (c >= 1 && c <= 32) && c != 10 && c != 13;
        }
    }
};

// Built at compile time: one copy shared by every instance, no start-up order.
constexpr CharTables gTables;

// The keywords are stored in lower case; lookups compare them by letter weight, so SET, Set and
// set all match set.
constexpr std::array<std::string_view, TGTMTokenizer::kKeywordCount> kKeywords = {
    "b", "break", "c", "close", "d", "do", "e", "else", "f", "for", "g", "goto", "h", "halt",
    "hang", "i", "if", "j", "job", "k", "kill", "l", "lock", "m", "merge", "n", "new", "o", "open",
    "p", "q", "quit", "r", "read", "s", "set", "tc", "tcommit", "tre", "trestart", "tro",
    "trollback", "ts", "tstart", "u", "use", "view", "w", "write", "x", "xecute", "za", "zallocate",
    "zb", "zbreak", "zc", "zcom", "zcompile", "zcontinue", "zd", "zdeallocate", "zed", "zedit",
    "zg", "zgoto", "zh", "zhalt", "zhelp", "zk", "zkill", "zl", "zlink", "zm", "zmessage", "zp",
    "zprint", "zrup", "zrupdate", "zsh", "zshow", "zst", "zstep", "zsy", "zsystem", "ztc",
    "ztcommit", "ztr", "ztrigger", "ztstart", "zwi", "zwithdraw", "zwr", "zwrite", "$a", "$ascii",
    "$c", "$char", "$d", "$data", "$device", "$e", "$ec", "$ecode", "$es", "$estack", "$et",
    "$etrap", "$extract", "$f", "$find", "$fn", "$fnumber", "$g", "$get", "$h", "$horolog", "$i",
    "$increment", "$io", "$j", "$job", "$justify", "$k", "$key", "$l", "$length", "$n", "$na",
    "$name", "$next", "$o", "$order", "$p", "$piece", "$principal", "$q", "$ql", "$qlength", "$qs",
    "$qsubscript", "$query", "$quit", "$r", "$random", "$re", "$reference", "$reverse", "$s",
    "$select", "$st", "$stack", "$storage", "$sy", "$system", "$t", "$test", "$text", "$tl",
    "$tlevel", "$tr", "$translate", "$trestart", "$v", "$view", "$x", "$y", "$za", "$zahandle",
    "$zallocstor", "$zascii", "$zb", "$zbitand", "$zbitcount", "$zbitfind", "$zbitget", "$zbitlen",
    "$zbitnot", "$zbitor", "$zbitset", "$zbitstr", "$zbitxor", "$zc", "$zch", "$zchar", "$zchset",
    "$zcl", "$zclose", "$zcm", "$zcmdline", "$zco", "$zcompile", "$zconvert", "$zcstatus", "$zd",
    "$zda", "$zdata", "$zdate", "$zdateform", "$zdirectory", "$ze", "$zed", "$zedit", "$zeof",
    "$zerror", "$zextract", "$zf", "$zfind", "$zgbldir", "$zgetjpi", "$zh", "$zhorolog", "$zint",
    "$zinterrupt", "$zio", "$zj", "$zjob", "$zjobexam", "$zjustify", "$zl", "$zlength", "$zlevel",
    "$zm", "$zmaxtptime", "$zmessage", "$zmo", "$zmode", "$zonlnrlbk", "$zp", "$zparse",
    "$zpatnumeric", "$zpeek", "$zpiece", "$zpin", "$zpos", "$zposition", "$zpout", "$zprevious",
    "$zprompt", "$zqgblmod", "$zrealstor", "$zro", "$zroutines", "$zs", "$zsearch", "$zsigproc",
    "$zsocket", "$zsource", "$zstatus", "$zstep", "$zsub", "$zsubstr", "$zsyslog", "$zsystem",
    "$ztdata", "$ztdelim", "$ztexit", "$ztimezone", "$ztlevel", "$ztoldval", "$ztr", "$ztranslate",
    "$ztrap", "$ztri", "$ztrigger", "$ztriggerop", "$ztrnlnm", "$ztslate", "$ztupdate", "$ztvalue",
    "$ztwormhole", "$zusedstor", "$zut", "$zv", "$zversion", "$zw", "$zwidth", "$zwrite",
    "$zyerror",
};

}  // namespace

// ---------------------------------------------------------------------------
// TGTMTokenizer

const std::array<std::string_view, TGTMTokenizer::kKeywordCount> &TGTMTokenizer::Keywords()
{
    return kKeywords;
}

// Example: set gives 19 + 5 + 20 = 44, the slot it is filed in; KeyLookup computes the same sum
// while it scans.
int TGTMTokenizer::KeywordHash(std::string_view text)
{
    int h = 0;
    for (unsigned char c : text)
        h += gTables.weight[c];
    return h;
}

// The keyword table is built in two passes. The first counts how many keywords fall in each hash
// slot, and the prefix sums of those counts become fSlotStart. The second writes each keyword's
// index into the next free place of its slot, so keywords that share a slot keep their listed
// order.
TGTMTokenizer::TGTMTokenizer()
{
    // Keyword table: counting sort of the keywords by hash into the slots.
    std::array<std::uint16_t, kKeywordSlots + 1> count{};
    for (std::string_view k : kKeywords)
        ++count[std::size_t(KeywordHash(k))];
    std::uint16_t at = 0;
    for (int h = 0; h < kKeywordSlots; ++h) {
        fSlotStart[std::size_t(h)] = at;
        at = std::uint16_t(at + count[std::size_t(h)]);
    }
    fSlotStart[kKeywordSlots] = at;
    // This working copy of the slot starts is advanced as each slot fills, so fSlotStart itself
    // keeps the slot boundaries.
    std::array<std::uint16_t, kKeywordSlots + 1> fill = fSlotStart;
    for (std::size_t i = 0; i < kKeywords.size(); ++i)
        fKeyWords[fill[std::size_t(KeywordHash(kKeywords[i]))]++] = std::uint16_t(i);

    // Dispatch table.
    for (int c = 0; c < 256; ++c) {
        TProc p = prUnknown;
        // NUL has its own entry, but Next reads it as an unknown character; only the end of the
        // text ends the line.
        if (c == 0)
            p = prNull;
        else if (c == 13)
            p = prCR;
        else if (c == 10)
            p = prLF;
        else if (c <= 32)
            p = prSpace;
        else if (c == '"')
            p = prString;
        else if (c == '$')
            p = prDollar;
        else if (c == '%' || c == '^' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            p = prIdent;
        else if (c >= '0' && c <= '9')
            p = prNumber;
        else if (c == ':')
            p = prColon;
        else if (c == ';')
            p = prComment;
        else if (c == '@')
            p = prIndirect;
        else if (std::string_view("!#&'()*+,-./<=>?[\\]_").find(char(c)) != std::string_view::npos)
            p = prSymbol;
        fProcTable[std::size_t(c)] = p;
    }
}

bool TGTMTokenizer::IsIdentChar(unsigned char c)
{
    return gTables.word[c];
}

// tkUnknown borrows the identifier attribute, and tkNull or any value outside the enum falls to
// -1.
int TGTMTokenizer::AttributeIndexOfKind(int kind)
{
    switch (kind) {
    case tkComment: return gaComment;
    case tkFunction: return gaFunction;
    case tkIdentifier: return gaIdentifier;
    case tkKey: return gaReservedWord;
    case tkNumber: return gaNumber;
    case tkSpace: return gaSpace;
    case tkString: return gaString;
    case tkSymbol: return gaSymbol;
    case tkIndirect: return gaIndirect;
    case tkLabel: return gaLabel;
    case tkUserFunction: return gaUserFunction;
    case tkUnknown: return gaIdentifier;
    default: return -1;
    }
}

void TGTMTokenizer::SetLine(std::string_view line, int lineNumber)
{
    // An empty view may carry a null data pointer, so an empty literal keeps fLine non-null,
    // matching its initial value.
    fLine = line.empty() ? "" : line.data();
    fLineLen = int(line.size());
    fLineNumber = lineNumber;
    fRun = 0;
    // Reads the first token, so the token accessors are valid right after SetLine.
    Next();
}

void TGTMTokenizer::Next()
{
    fTokenPos = fRun;
    // The end of the line text ends the line; a NUL byte inside the text is
    // just an unknown character, so the rest of the line is still scanned.
    if (AtEnd(fRun)) {
        NullProc();
        return;
    }
    switch (fProcTable[Ch(fRun)]) {
    case prNull: UnknownProc(); break;
    case prCR: CRProc(); break;
    case prLF: LFProc(); break;
    case prSpace: SpaceProc(); break;
    case prString: StringProc(); break;
    case prDollar: DollarProc(); break;
    case prIdent: IdentProc(); break;
    case prNumber: NumberProc(); break;
    case prColon: ColonProc(); break;
    case prComment: CommentProc(); break;
    case prIndirect: IndirectProc(); break;
    case prSymbol: SymbolProc(); break;
    case prUnknown: UnknownProc(); break;
    }
}

// fRange is set before SetLine because SetLine already scans the first token, and that token's
// procedure reads the state. The loop ends only at tkNull, which only NullProc sets, and NullProc
// leaves fRange at rsLineStart, so that is the value returned.
int TGTMTokenizer::StyleLine(std::string_view line, int lineNumber, int state,
                       const std::array<char, kTokenKindCount> &styleOfKind, char *styles)
{
    fRange = state;
    SetLine(line, lineNumber);
    while (fTokenID != tkNull) {
        // Multiplying the style byte by this constant repeats it in all eight bytes (style 3
        // becomes 0x0303030303030303), so each memcpy fills eight style bytes at once.
        const std::uint64_t pattern =
            std::uint64_t(static_cast<unsigned char>(styleOfKind[fTokenID])) * 0x0101010101010101ULL;
        char *p = styles + fTokenPos;
        char *const end = styles + fRun;
        // Up to 7 bytes past the token: the next token (or the slack) takes them.
        do {
            std::memcpy(p, &pattern, 8);
            p += 8;
        } while (p < end);
        Next();
    }
    return fRange;
}

// Sums the weights over the run of '$', '^', letters and digits at pos, and keeps the run's start
// and length in fToIdent and fStringLen for the caller. It then checks only the keywords filed
// under that sum that have that length, comparing byte by byte by weight. A sum of kKeywordSlots
// or more has no slot, so the run is an identifier at once.
TtkTokenKind TGTMTokenizer::KeyLookup(int pos)
{
    const CharTables &t = gTables;
    int h = 0;
    int run = pos;
    while (t.hashScan[Ch(run)]) {
        h += t.weight[Ch(run)];
        ++run;
    }
    fToIdent = pos;
    fStringLen = run - pos;
    if (h >= kKeywordSlots)
        return tkIdentifier;
    const char *text = fLine + pos;
    for (int i = fSlotStart[std::size_t(h)]; i < fSlotStart[std::size_t(h) + 1]; ++i) {
        const std::string_view k = kKeywords[fKeyWords[std::size_t(i)]];
        if (int(k.size()) != fStringLen)
            continue;
        std::size_t j = 0;
        while (j < k.size() && t.weight[static_cast<unsigned char>(k[j])] == t.weight[static_cast<unsigned char>(text[j])])
            ++j;
        if (j == k.size())
            return tkKey;
    }
    return tkIdentifier;
}

// Ends the line: tkNull stops the caller's loop, and the state goes back to rsLineStart.
void TGTMTokenizer::NullProc()
{
    fTokenID = tkNull;
    fRange = rsLineStart;
}

// A CR followed by an LF is one token, so both bytes get the space style.
void TGTMTokenizer::CRProc()
{
    fTokenID = tkSpace;
    ++fRun;
    if (!AtEnd(fRun) && Ch(fRun) == 10)
        ++fRun;
    fRange = rsLineStart;
}

void TGTMTokenizer::LFProc()
{
    fTokenID = tkSpace;
    ++fRun;
    fRange = rsLineStart;
}

// How much whitespace one token takes depends on the state. At line start the token runs over the
// whole indent, and the next byte decides what follows: a '.' begins dot levels, anything else is
// where a command is expected. Right after a command word only one space is taken, and the
// arguments begin. Inside the arguments, a run of whitespace ends them and a new command is
// expected. Example: in ' S X=1 W X', S is a reserved word, the single space opens X=1, and the
// space after 1 makes W a command again.
void TGTMTokenizer::SpaceProc()
{
    const auto &ws = gTables.whitespace;
    fTokenID = tkSpace;
    switch (fRange) {
    case rsLineStart:
        while (ws[Ch(fRun)])
            ++fRun;
        fRange = Ch(fRun) == '.' ? rsDotLevels : rsCommandExpected;
        break;
    case rsDotLevels:
        while (ws[Ch(fRun)])
            ++fRun;
        break;
    case rsCommandExpected:
    case rsCommandWord:
        ++fRun;
        fRange = rsArguments;
        break;
    default:  // rsArguments
        while (ws[Ch(fRun)])
            ++fRun;
        fRange = rsCommandExpected;
        break;
    }
}

// Scans to the next quote, a CR or LF, or the end of the text, whichever comes first; unless the
// text ended, the final step takes the byte it stopped on into the token. When the opening quote
// is followed by two more quotes, fRun first jumps to the third. Example: "ab" is four bytes.
void TGTMTokenizer::StringProc()
{
    fTokenID = tkString;
    if (Ch(fRun + 1) == '"' && Ch(fRun + 2) == '"')
        fRun += 2;
    for (;;) {
        if (AtEnd(fRun))
            break;
        const unsigned char c = Ch(fRun);
        if (c == 13 || c == 10)
            break;
        ++fRun;
        if (!AtEnd(fRun) && Ch(fRun) == '"')
            break;
    }
    if (!AtEnd(fRun))
        ++fRun;
}

// '$$' starts a user function call. Otherwise the name is looked up with its '$' included, so $P
// or $piece becomes a function and $xyz an identifier. Either way the token then runs on over
// identifier characters and any further '$' bytes.
void TGTMTokenizer::DollarProc()
{
    if (Ch(fRun + 1) == '$') {
        fTokenID = tkUserFunction;
    } else {
        fTokenID = KeyLookup(fRun) == tkKey ? tkFunction : tkIdentifier;
        fRun += fStringLen;
    }
    const auto &id = gTables.identifier;
    while (id[Ch(fRun)] || Ch(fRun) == '$')
        ++fRun;
}

// A name in the first column is a label, and the state goes back to rsLineStart so that the
// whitespace after it is read as the line-start indent. Elsewhere, a name in command position
// becomes the command word; a keyword anywhere else, such as a variable named X, is shown as a
// plain identifier.
void TGTMTokenizer::IdentProc()
{
    if (fRun == 0) {
        fTokenID = tkLabel;
        fRange = rsLineStart;
    } else {
        fTokenID = KeyLookup(fRun);
        if (fRange == rsDotLevels || fRange == rsCommandExpected)
            fRange = rsCommandWord;
        else if (fTokenID == tkKey)
            fTokenID = tkIdentifier;
    }
    const auto &id = gTables.identifier;
    while (id[Ch(fRun)])
        ++fRun;
}

// The number body takes digits, '.', 'E' and 'e' but stops before '..', so in 1..2 only the 1 is
// the number.
void TGTMTokenizer::NumberProc()
{
    if (fRun == 0) {
        // A digit in the first column starts a numeric label.
        fTokenID = tkLabel;
        const auto &id = gTables.identifier;
        while (id[Ch(fRun)])
            ++fRun;
        return;
    }
    fTokenID = tkNumber;
    ++fRun;
    const auto &body = gTables.numberBody;
    while (body[Ch(fRun)]) {
        if (Ch(fRun) == '.' && Ch(fRun + 1) == '.')
            break;
        ++fRun;
    }
}

// After a command word, or where one was expected, the state is rsCommandWord. So in S:X Y=1 the X
// is not taken as a command, and the next single space opens the arguments.
void TGTMTokenizer::ColonProc()
{
    fTokenID = tkSymbol;
    ++fRun;
    if (fRange == rsCommandExpected)
        fRange = rsCommandWord;
}

// Takes the rest of the line up to a CR or LF, which is left for its own token.
void TGTMTokenizer::CommentProc()
{
    fTokenID = tkComment;
    while (!AtEnd(fRun) && Ch(fRun) != 13 && Ch(fRun) != 10)
        ++fRun;
    if (!AtEnd(fRun))
        fRange = rsLineStart;
}

void TGTMTokenizer::IndirectProc()
{
    fTokenID = tkIndirect;
    ++fRun;
    const auto &id = gTables.identifier;
    while (id[Ch(fRun)])
        ++fRun;
}

void TGTMTokenizer::SymbolProc()
{
    fTokenID = tkSymbol;
    ++fRun;
}

// Each unknown token is one byte long, and this includes a NUL inside the text.
void TGTMTokenizer::UnknownProc()
{
    fTokenID = tkUnknown;
    ++fRun;
}

// ---------------------------------------------------------------------------
// Token kind names

std::string_view TokenKindName(int kind)
{
    // The names are in TtkTokenKind order, so the index is the kind; tkNull is named eol.
    static constexpr std::string_view names[kTokenKindCount] = {
        "comment", "function", "identifier", "reserved", "eol", "number", "space",
        "string", "symbol", "indirect", "label", "userfunction", "unknown",
    };
    // Any value outside the enum gets the same name as tkUnknown.
    return kind >= 0 && kind < kTokenKindCount ? names[kind] : std::string_view("unknown");
}
