#include "highlighter/gtmlexer.h"

#include <Qsci/qsciscintilla.h>
#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Style number of each token kind: the index of the attribute it shows (the
// end of line has no text to style).
const std::array<char, kTokenKindCount> kStyleOfKind = [] {
    std::array<char, kTokenKindCount> styles{};
    for (int kind = 0; kind < kTokenKindCount; ++kind)
        styles[std::size_t(kind)] = char(std::max(TGTMTokenizer::AttributeIndexOfKind(kind), 0));
    return styles;
}();

// Style bytes are handed to the editor in blocks of about this size.
constexpr std::size_t kFlushBytes = 64 * 1024;

std::string MakeWordCharacters()
{
    std::string chars;
    for (int c = 1; c < 256; ++c)
        if (TGTMTokenizer::IsIdentChar(static_cast<unsigned char>(c)))
            chars += char(c);
    return chars;
}

}  // namespace

TGTMLexer::TGTMLexer(QObject *parent)
    : QsciLexerCustom(parent), fOwned(std::make_unique<TColourScheme>()), fScheme(fOwned.get())
{
    Attach();
}

TGTMLexer::TGTMLexer(TColourScheme &scheme, QObject *parent)
    : QsciLexerCustom(parent), fScheme(&scheme)
{
    Attach();
}

TGTMLexer::~TGTMLexer()
{
    fScheme->RemoveChangeHandler(fChangeHandler);
}

void TGTMLexer::Attach()
{
    fLanguage = std::string(TGTMTokenizer::LanguageName());
    fFont = QsciLexer::defaultFont();
    fChangeHandler = fScheme->AddChangeHandler([this] { RefreshStyles(); });
    RefreshStyles();
}

QColor TGTMLexer::ToQColor(TSynColor colour, const QColor &none)
{
    if (colour == kSynColorNone)
        return none;
    return QColor(SynRed(colour), SynGreen(colour), SynBlue(colour));
}

void TGTMLexer::SetEditorFont(const QFont &font)
{
    fFont = font;
    setDefaultFont(font);
    RefreshStyles();
}

void TGTMLexer::SetEditorColours(const QColor &text, const QColor &paper)
{
    setDefaultColor(text);
    setDefaultPaper(paper);
    RefreshStyles();
}

void TGTMLexer::RefreshStyles()
{
    const QColor noFore = defaultColor();
    const QColor noBack = defaultPaper();
    for (int i = 0; i < fScheme->AttrCount(); ++i) {
        const TSynHighlighterAttributes &a = *fScheme->Attribute(i);
        setColor(ToQColor(a.Foreground(), noFore), i);
        setPaper(ToQColor(a.Background(), noBack), i);
        QFont f = fFont;
        f.setBold(a.Bold());
        f.setItalic(a.Italic());
        f.setUnderline(a.Underline());
        setFont(f, i);
    }
}

const char *TGTMLexer::language() const
{
    return fLanguage.c_str();
}

QString TGTMLexer::description(int style) const
{
    if (style < 0 || style >= fScheme->AttrCount())
        return {};
    return QString::fromStdString(fScheme->Attribute(style)->Name());
}

const char *TGTMLexer::wordCharacters() const
{
    static const std::string chars = MakeWordCharacters();
    return chars.c_str();
}

void TGTMLexer::setEditor(QsciScintilla *editor)
{
    QsciLexerCustom::setEditor(editor);
    fNonZeroStates = false;
    if (editor)
        editor->SendScintilla(QsciScintillaBase::SCI_SETWORDCHARS, static_cast<uintptr_t>(0), wordCharacters());
}

int TGTMLexer::defaultStyle() const
{
    return gaIdentifier;
}

void TGTMLexer::Flush()
{
    if (fUsed == 0)
        return;
    editor()->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<uintptr_t>(fUsed),
                            static_cast<const char *>(fStyles.data()));
    fUsed = 0;
}

void TGTMLexer::styleText(int start, int end)
{
    QsciScintilla *ed = editor();
    if (!ed)
        return;
    using SB = QsciScintillaBase;
    const long docLen = ed->SendScintilla(SB::SCI_GETLENGTH);
    end = int(std::min<long>(end, docLen));
    int line = int(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, static_cast<unsigned long>(std::max(start, 0))));
    const long pos = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    if (pos < 0 || pos >= docLen)
        return;

    // One contiguous view of the text from the first line to the end; styling
    // does not change the text, so the view stays valid while we work.
    const long tail = docLen - pos;
    const char *text = reinterpret_cast<const char *>(
        ed->SendScintilla(SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos), tail));
    if (!text)
        return;

    TGTMTokenizer &h = fTokenizer;
    int state = rsLineStart;
    if (line > 0 && fNonZeroStates)
        state = int(ed->SendScintilla(SB::SCI_GETLINESTATE, static_cast<unsigned long>(line - 1)));
    if (state < rsLineStart || state > rsArguments)
        state = rsLineStart;  // not a value of ours: start the line afresh

    startStyling(int(pos));
    fUsed = 0;
    fLastFirstLine = line;
    long at = 0;
    long nextLF = -1;  // offset of the next LF at or after `at`, or tail
    while (at < tail) {
        // The line with its end-of-line characters (LF, CR LF or a lone CR,
        // as the editor counts lines).
        if (nextLF < at) {
            const void *lf = std::memchr(text + at, '\n', std::size_t(tail - at));
            nextLF = lf ? static_cast<const char *>(lf) - text : tail;
        }
        long lineEnd = nextLF < tail ? nextLF + 1 : tail;
        if (const void *cr = std::memchr(text + at, '\r', std::size_t(lineEnd - at))) {
            const long crAt = static_cast<const char *>(cr) - text;
            lineEnd = (crAt + 1 < tail && text[crAt + 1] == '\n') ? crAt + 2 : crAt + 1;
        }
        const std::size_t lineLen = std::size_t(lineEnd - at);

        const std::size_t need = fUsed + lineLen + TGTMTokenizer::kStyleSlack;
        if (fStyles.size() < need)
            fStyles.resize(std::max(need, kFlushBytes + TGTMTokenizer::kStyleSlack));
        state = h.StyleLine(std::string_view(text + at, lineLen), line, state, kStyleOfKind, fStyles.data() + fUsed);
        fUsed += lineLen;

        // Every line of ours so far ended in state 0, which is also what an
        // untouched line state holds: then there is nothing to read or write.
        int old = rsLineStart;
        if (fNonZeroStates || state != rsLineStart) {
            old = int(ed->SendScintilla(SB::SCI_GETLINESTATE, static_cast<unsigned long>(line)));
            if (old != state) {
                ed->SendScintilla(SB::SCI_SETLINESTATE, static_cast<unsigned long>(line), long(state));
                fNonZeroStates = true;
            }
        }
        ++fLinesStyled;
        fLastLastLine = line;
        ++line;
        at = lineEnd;
        if (fUsed >= kFlushBytes)
            Flush();
        // Past the requested end, the lines below are still right when this
        // line ends in the state the next line was styled from.
        if (pos + at >= end && old == state)
            break;
    }
    Flush();
}
