#pragma once
// TGTMLexer: the M tokenizer as the lexer of a QScintilla editor, in the
// looks of a colour scheme.
//
// One Scintilla style per scheme attribute (style number = attribute index,
// see TGTMAttribute). The editor asks for styling through styleText; the
// adapter restyles whole lines from the first line that needs it, keeps each
// line's end state in Scintilla's line state, and stops once past the
// requested end a line ends in the state it had before.
//
// The adapter either owns its scheme (a routine window's own copy, the
// options dialog's preview) or borrows one that outlives it. It follows every
// change of the scheme's attributes (for example after CopyHighlighterColours
// from the main window's scheme) by refreshing its styles.

#include "highlighter/colourscheme.h"
#include "highlighter/gtmtokenizer.h"

#include <Qsci/qscilexercustom.h>
#include <QFont>
#include <QColor>

#include <memory>
#include <string>

class TGTMLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    // Owns a fresh scheme (no colours, only "Reserved word" bold).
    explicit TGTMLexer(QObject *parent = nullptr);
    // Borrows a scheme that must outlive the lexer.
    explicit TGTMLexer(TColourScheme &scheme, QObject *parent = nullptr);
    ~TGTMLexer() override;

    TColourScheme &Scheme() const { return *fScheme; }

    // The editor's font; styles take it with their attribute's bold, italic
    // and underline.
    void SetEditorFont(const QFont &font);
    QFont EditorFont() const { return fFont; }

    // The editor's own text and background colours, taken by attributes
    // without a colour of their own.
    void SetEditorColours(const QColor &text, const QColor &paper);

    // Pushes the attributes' colours and styles into the editor's styles. Runs
    // by itself whenever an attribute changes.
    void RefreshStyles();

    // Counters of the lines styled, for diagnostics and tests: the first and
    // last line of the most recent styleText run and the total so far.
    int LastFirstLine() const { return fLastFirstLine; }
    int LastLastLine() const { return fLastLastLine; }
    long long LinesStyled() const { return fLinesStyled; }

    // QsciLexer
    const char *language() const override;
    QString description(int style) const override;
    const char *wordCharacters() const override;
    int defaultStyle() const override;
    bool caseSensitive() const override { return false; }
    void styleText(int start, int end) override;
    // Also gives the editor the highlighter's word characters for word
    // selection and the word under the cursor.
    void setEditor(QsciScintilla *editor) override;

    static QColor ToQColor(TSynColor colour, const QColor &none);

private:
    void Attach();
    void Flush();

    std::unique_ptr<TColourScheme> fOwned;
    TColourScheme *fScheme;
    TGTMTokenizer fTokenizer;
    int fChangeHandler = 0;
    QFont fFont;
    std::string fStyles;    // style bytes not yet handed to the editor: the first fUsed
    std::size_t fUsed = 0;
    // Whether a line state other than 0 was ever stored in this editor. While
    // not, every stored state is 0 and the line states need not be read.
    bool fNonZeroStates = false;
    std::string fLanguage;
    int fLastFirstLine = -1;
    int fLastLastLine = -1;
    long long fLinesStyled = 0;
};
