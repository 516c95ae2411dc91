// The QScintilla adapter: style bytes in a real editor, incremental restyling
// after an edit, colours following the colour scheme's attributes.

#include "highlighter/gtmlexer.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QPixmap>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using SB = QsciScintillaBase;

QApplication &App()
{
    static int argc = 1;
    static char name[] = "highlighter_lexer_test";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// One letter per style, so a line's styles read like the line.
char StyleLetter(int style)
{
    static const char letters[] = "cfikn_sy@lu";  // in attribute order
    return style >= 0 && style < kGTMAttributeCount ? letters[style] : '?';
}

class LexerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        editor = std::make_unique<QsciScintilla>();
        editor->setUtf8(true);
        lexer = new TGTMLexer(editor.get());
        editor->setLexer(lexer);
    }

    long Send(unsigned int msg, unsigned long w = 0, long l = 0) const { return editor->SendScintilla(msg, w, l); }
    long LineStart(int line) const { return Send(SB::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)); }
    long LineEnd(int line) const { return Send(SB::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line)); }

    // Styles of a line, end-of-line characters included.
    std::string Styles(int line) const
    {
        std::string out;
        const long end = LineStart(line + 1) > LineStart(line) ? LineStart(line + 1) : Send(SB::SCI_GETLENGTH);
        for (long p = LineStart(line); p < end; ++p)
            out += StyleLetter(int(Send(SB::SCI_GETSTYLEAT, static_cast<unsigned long>(p))));
        return out;
    }

    // What painting does: style from the first unstyled position up to pos.
    void StyleUpTo(long pos) const { Send(SB::SCI_COLOURISE, static_cast<unsigned long>(Send(SB::SCI_GETENDSTYLED)), pos); }
    void StyleAll() const { Send(SB::SCI_COLOURISE, 0, -1); }

    std::unique_ptr<QsciScintilla> editor;
    TGTMLexer *lexer = nullptr;
};

TEST_F(LexerTest, StylesEveryCharacterOfEachLine)
{
    editor->setText("EN(X) ;entry\n"
                    " S Y=$P(X,\"^\",2) W $$F^R(1),@Z\r\n"
                    " . Q:Y>1.5  K ^G(Y)\n"
                    "\n"
                    " W \"open\xC3\xA9");
    StyleAll();
    EXPECT_EQ(Styles(0), "llyiy_cccccc_");
    EXPECT_EQ(Styles(1), "_k_iyffyiysssyny_k_uuuuuynyy@@__");
    EXPECT_EQ(Styles(2), "_y_kyiynnn__k_iiyiy_");
    EXPECT_EQ(Styles(3), "_");
    EXPECT_EQ(Styles(4), "_k_sssssss");
    EXPECT_EQ(Send(SB::SCI_GETENDSTYLED), Send(SB::SCI_GETLENGTH));

    // A lone CR ends a line for the editor, so the name after it is a label.
    editor->setText("A Q\rB Q\r\nC Q");
    StyleAll();
    ASSERT_EQ(Send(SB::SCI_GETLINECOUNT), 3);
    EXPECT_EQ(Styles(0), "l_k_");
    EXPECT_EQ(Styles(1), "l_k__");
    EXPECT_EQ(Styles(2), "l_k");
}

TEST_F(LexerTest, EditRestylesFromTheEditedLineToTheRequestedEndOnly)
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += " S X" + std::to_string(i) + "=1 W X\n";
    editor->setText(QString::fromStdString(text));
    StyleAll();
    ASSERT_EQ(Styles(100), "_k_iiiiyn_k_i_");
    const long before = lexer->LinesStyled();

    // Turn line 100 into a comment and ask for styling as far as line 110.
    editor->SendScintilla(SB::SCI_INSERTTEXT, static_cast<unsigned long>(LineStart(100) + 1), ";");
    StyleUpTo(LineEnd(110));
    EXPECT_EQ(lexer->LastFirstLine(), 100);
    EXPECT_GE(lexer->LastLastLine(), 110);
    EXPECT_LE(lexer->LastLastLine(), 111);
    EXPECT_LE(lexer->LinesStyled() - before, 12);
    EXPECT_EQ(Styles(100), "_" + std::string(13, 'c') + "_");
    EXPECT_EQ(Styles(99), "_k_iiiyn_k_i_");
    EXPECT_EQ(Styles(300), "_k_iiiiyn_k_i_") << "lines below keep their styles";
    EXPECT_LT(Send(SB::SCI_GETENDSTYLED), LineStart(113)) << "the editor asks again for the rest later";

    // A pasted block below the styled part is styled when it is reached.
    editor->SendScintilla(SB::SCI_INSERTTEXT, static_cast<unsigned long>(LineStart(200)), "L2 Q\n ;x\n");
    StyleUpTo(LineEnd(210));
    EXPECT_EQ(lexer->LastFirstLine(), 111);  // continues where it stopped
    EXPECT_EQ(Styles(200), "ll_k_");
    EXPECT_EQ(Styles(201), "_cc_");
    EXPECT_EQ(Styles(202), "_k_iiiiyn_k_i_");
}

TEST_F(LexerTest, PaintingStylesOnlyTheVisibleLines)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "L" + std::to_string(i) + " Q\n";
    editor->setText(QString::fromStdString(text));
    editor->resize(400, 200);
    editor->show();
    (void)editor->grab();  // paints the visible lines, which asks for their styles
    EXPECT_EQ(Styles(0), "ll_k_");
    EXPECT_EQ(lexer->LastFirstLine(), 0);
    EXPECT_GT(Send(SB::SCI_GETENDSTYLED), LineEnd(1));
    EXPECT_LT(Send(SB::SCI_GETENDSTYLED), Send(SB::SCI_GETLENGTH) / 2);
}

TEST_F(LexerTest, StylesFollowTheHighlighterAttributes)
{
    auto fore = [&](int style) { return Send(SB::SCI_STYLEGETFORE, static_cast<unsigned long>(style)); };
    auto back = [&](int style) { return Send(SB::SCI_STYLEGETBACK, static_cast<unsigned long>(style)); };
    // The editor keeps the font weight (negative when given as a Qt weight).
    auto bold = [&](int style) {
        return std::abs(Send(SB::SCI_STYLEGETWEIGHT, static_cast<unsigned long>(style))) > 400 ? 1 : 0;
    };
    auto italic = [&](int style) { return Send(SB::SCI_STYLEGETITALIC, static_cast<unsigned long>(style)); };
    auto bgr = [](int r, int g, int b) { return long(r | (g << 8) | (b << 16)); };

    // A fresh window scheme: only reserved words bold, editor colours.
    EXPECT_EQ(bold(gaReservedWord), 1);
    EXPECT_EQ(bold(gaFunction), 0);
    EXPECT_EQ(fore(gaComment), fore(gaIdentifier));

    TColourScheme master;
    ApplyDefaultColours(master);
    master.CommentAttri.SetForeground(SynRGB(200, 10, 20));
    master.StringAttri.SetBackground(SynRGB(250, 250, 200));
    master.LabelAttri.SetStyle(fsItalic);
    CopyHighlighterColours(lexer->Scheme(), master);

    EXPECT_EQ(fore(gaComment), bgr(200, 10, 20));
    EXPECT_EQ(fore(gaNumber), bgr(0, 0, 255));
    EXPECT_EQ(fore(gaLabel), bgr(128, 0, 128));
    EXPECT_EQ(back(gaString), bgr(250, 250, 200));
    EXPECT_EQ(bold(gaFunction), 1);
    EXPECT_EQ(italic(gaLabel), 1);
    EXPECT_EQ(italic(gaComment), 0);

    lexer->Scheme().CommentAttri.SetForeground(kSynColorNone);
    EXPECT_EQ(fore(gaComment), fore(gaSpace)) << "no colour: the editor's own";
    lexer->SetEditorColours(QColor(10, 20, 30), QColor(40, 50, 60));
    EXPECT_EQ(fore(gaComment), bgr(10, 20, 30));
    EXPECT_EQ(back(gaComment), bgr(40, 50, 60));
    EXPECT_EQ(back(gaString), bgr(250, 250, 200)) << "an attribute's own background stays";
    EXPECT_EQ(fore(gaNumber), bgr(0, 0, 255)) << "an attribute's own colour stays";

    QFont font("Monospace", 17);
    lexer->SetEditorFont(font);
    EXPECT_EQ(Send(SB::SCI_STYLEGETSIZE, gaIdentifier), 17);
    EXPECT_EQ(bold(gaReservedWord), 1) << "the font keeps each attribute's style";
}

TEST_F(LexerTest, BorrowedSchemeAndWordCharacters)
{
    TColourScheme shared;
    shared.NumberAttri.SetForeground(SynRGB(1, 2, 3));
    {
        QsciScintilla other;
        auto *borrowing = new TGTMLexer(shared, &other);
        other.setLexer(borrowing);
        EXPECT_EQ(&borrowing->Scheme(), &shared);
        EXPECT_EQ(other.SendScintilla(SB::SCI_STYLEGETFORE, gaNumber), long(1 | (2 << 8) | (3 << 16)));
        EXPECT_EQ(borrowing->description(gaUserFunction), "User functions");
        EXPECT_TRUE(borrowing->description(kGTMAttributeCount).isEmpty());
        EXPECT_STREQ(borrowing->language(), "Cache Object script");
    }
    // The lexer is gone with its editor; changing the scheme must not reach it.
    shared.NumberAttri.SetForeground(SynRGB(4, 5, 6));

    // Word selection: '%' and '^' belong to words, '_' and '$' do not.
    editor->setText("S %X^Y_Z=$H");
    EXPECT_EQ(Send(SB::SCI_WORDSTARTPOSITION, 4, 1), 2);
    EXPECT_EQ(Send(SB::SCI_WORDENDPOSITION, 4, 1), 6);
    EXPECT_EQ(Send(SB::SCI_WORDSTARTPOSITION, 10, 1), 10);
}

}  // namespace
