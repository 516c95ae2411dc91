/*
 * Moves TEditorSettings and the highlighter's colour triples between the session's settings store
 * and the running editors. Read falls back, value by value, to a default-constructed instance,
 * while WriteOptions and WriteSearchOptions each store one group of fields. LoadColourScheme and
 * StoreColourScheme walk every attribute of a scheme under keys built by ColourKey.
 * ApplyEditorSettings pushes font, indentation and gutter options into one QsciScintilla.
 * ApplyEditorColours shows a stored scheme as it is, black on white, or adapts the default
 * terminal colours to the desktop's paper.
 */
#include "routine-editor/editorsettings.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/colourscheme.h"
#include "session/settings.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>

void TEditorSettings::Read()
{
    // A default-constructed instance keeps the member initialisers in the header as the only
    // definition of each default.
    const TEditorSettings d;  // the defaults
    SearchFromCursor = ReadBoolSetting(QStringLiteral("SearchFromCursor"), d.SearchFromCursor);
    SearchCaseSensitive = ReadBoolSetting(QStringLiteral("SearchCaseSensitive"), d.SearchCaseSensitive);
    SearchRoutineType = ReadSetting(QStringLiteral("SearchRoutineType"), d.SearchRoutineType);
    SearchInSelectionOnly = ReadBoolSetting(QStringLiteral("SearchInSelectionOnly"), d.SearchInSelectionOnly);
    SearchWholeWords = ReadBoolSetting(QStringLiteral("SearchWholeWords"), d.SearchWholeWords);
    SearchRegularExpression = ReadBoolSetting(QStringLiteral("SearchRegularExpression"), d.SearchRegularExpression);
    SearchBackwards = ReadBoolSetting(QStringLiteral("SearchBackwards"), d.SearchBackwards);
    SearchTextHistory = ReadSetting(QStringLiteral("SearchTextHistory"), d.SearchTextHistory);
    ReplaceTextHistory = ReadSetting(QStringLiteral("ReplaceTextHistory"), d.ReplaceTextHistory);
    SearchRoutinesMask = ReadSetting(QStringLiteral("SearchRoutinesMask"), d.SearchRoutinesMask);

    ShowSpecialChars = ReadBoolSetting(QStringLiteral("ShowSpecialChars"), d.ShowSpecialChars);
    AutoIndent = ReadBoolSetting(QStringLiteral("AutoIndent"), d.AutoIndent);
    SmartTab = ReadBoolSetting(QStringLiteral("SmartTab"), d.SmartTab);
    ReplaceTab = ReadBoolSetting(QStringLiteral("ReplaceTab"), d.ReplaceTab);
    TabSize = ReadIntSetting(QStringLiteral("TabSize"), d.TabSize);
    FontName = ReadSetting(QStringLiteral("FontName"), d.FontName);
    FontSize = ReadIntSetting(QStringLiteral("FontSize"), d.FontSize);
    FontStyle = ReadIntSetting(QStringLiteral("FontStyle"), d.FontStyle);
    FontCharSet = ReadIntSetting(QStringLiteral("FontCharSet"), d.FontCharSet);
    GutterVisible = ReadBoolSetting(QStringLiteral("GutterVisible"), d.GutterVisible);
    GutterWidth = ReadIntSetting(QStringLiteral("GutterWidth"), d.GutterWidth);
    GutterNumbering = ReadBoolSetting(QStringLiteral("GutterNumbering"), d.GutterNumbering);
    // The stored value is clamped to 1..1000: 0 is read as 1, and 5000 as 1000.
    HistoryVersions = qBound(1, ReadIntSetting(QStringLiteral("HistoryVersions"), d.HistoryVersions), 1000);
    ShowDateTime = ReadBoolSetting(QStringLiteral("ShowDateTime"), d.ShowDateTime);
    CompileOnSave = ReadBoolSetting(QStringLiteral("CompileOnSave"), d.CompileOnSave);
    DontShowWelcome = ReadBoolSetting(QStringLiteral("DontShowWelcome"), d.DontShowWelcome);
    ShowHints = ReadBoolSetting(QStringLiteral("ShowHints"), d.ShowHints);
    RouMaskHistory = ReadSetting(QStringLiteral("RouMaskHistory"), d.RouMaskHistory);
    ShowRoutineList = ReadBoolSetting(QStringLiteral("ShowRoutineList"), d.ShowRoutineList);
}

// ShowSpecialChars, ShowHints, ShowRoutineList and RouMaskHistory are not written here, and
// neither are the search fields.
void TEditorSettings::WriteOptions() const
{
    WriteBoolSetting(QStringLiteral("AutoIndent"), AutoIndent);
    WriteBoolSetting(QStringLiteral("SmartTab"), SmartTab);
    WriteBoolSetting(QStringLiteral("ReplaceTab"), ReplaceTab);
    WriteIntSetting(QStringLiteral("TabSize"), TabSize);
    WriteSetting(QStringLiteral("FontName"), FontName);
    WriteIntSetting(QStringLiteral("FontSize"), FontSize);
    WriteBoolSetting(QStringLiteral("GutterVisible"), GutterVisible);
    WriteIntSetting(QStringLiteral("GutterWidth"), GutterWidth);
    WriteBoolSetting(QStringLiteral("GutterNumbering"), GutterNumbering);
    WriteIntSetting(QStringLiteral("HistoryVersions"), HistoryVersions);
    WriteBoolSetting(QStringLiteral("ShowDateTime"), ShowDateTime);
    WriteBoolSetting(QStringLiteral("CompileOnSave"), CompileOnSave);
    WriteBoolSetting(QStringLiteral("DontShowWelcome"), DontShowWelcome);
    WriteIntSetting(QStringLiteral("FontStyle"), FontStyle);
    WriteIntSetting(QStringLiteral("FontCharSet"), FontCharSet);
}

void TEditorSettings::WriteSearchOptions() const
{
    WriteBoolSetting(QStringLiteral("SearchFromCursor"), SearchFromCursor);
    WriteBoolSetting(QStringLiteral("SearchCaseSensitive"), SearchCaseSensitive);
    WriteSetting(QStringLiteral("SearchRoutineType"), SearchRoutineType);
    WriteBoolSetting(QStringLiteral("SearchInSelectionOnly"), SearchInSelectionOnly);
    WriteBoolSetting(QStringLiteral("SearchWholeWords"), SearchWholeWords);
    WriteBoolSetting(QStringLiteral("SearchRegularExpression"), SearchRegularExpression);
    WriteBoolSetting(QStringLiteral("SearchBackwards"), SearchBackwards);
    WriteSetting(QStringLiteral("SearchTextHistory"), SearchTextHistory);
    WriteSetting(QStringLiteral("ReplaceTextHistory"), ReplaceTextHistory);
    WriteSetting(QStringLiteral("SearchRoutinesMask"), SearchRoutinesMask);
}

QString ColourKey(const QString &elementName, const char *part)
{
    // For example, element "Keyword" and part "Style" give the key "Keyword-Style".
    return elementName + QLatin1Char('-') + QLatin1String(part);
}

void LoadColourScheme(TColourScheme &highlighter)
{
    highlighter.BeginUpdate();
    for (int i = 0; i < highlighter.AttrCount(); ++i) {
        TSynHighlighterAttributes &a = *highlighter.Attribute(i);
        const QString name = QString::fromStdString(a.Name());
        // The attribute's current value is the fallback, so an element with no stored key keeps
        // whatever the scheme already had.
        a.SetBackground(ReadIntSetting(ColourKey(name, "Background"), a.Background()));
        a.SetForeground(ReadIntSetting(ColourKey(name, "Foreground"), a.Foreground()));
        a.SetStyle(ReadIntSetting(ColourKey(name, "Style"), a.Style()));
    }
    highlighter.EndUpdate();
}

void StoreColourScheme(const TColourScheme &highlighter)
{
    for (int i = 0; i < highlighter.AttrCount(); ++i) {
        const TSynHighlighterAttributes &a = *highlighter.Attribute(i);
        const QString name = QString::fromStdString(a.Name());
        WriteIntSetting(ColourKey(name, "Background"), a.Background());
        WriteIntSetting(ColourKey(name, "Foreground"), a.Foreground());
        WriteIntSetting(ColourKey(name, "Style"), a.Style());
    }
}

void ApplyEditorSettings(QsciScintilla &editor, const TEditorSettings &s, bool showSpecialChars)
{
    // The caller passes the special-characters flag separately, so it can differ from
    // settings.ShowSpecialChars.
    editor.setWhitespaceVisibility(showSpecialChars ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);

    const QFont font = EditorFont(s.FontName, s.FontSize);
    // qobject_cast yields null for any other lexer or for no lexer, and then only the widget and
    // its margins get the font.
    if (auto *lexer = qobject_cast<TGTMLexer *>(editor.lexer()))
        lexer->SetEditorFont(font);
    editor.setFont(font);
    editor.setMarginsFont(font);

    editor.setAutoIndent(s.AutoIndent);
    // SmartTab drives both Tab indenting and Backspace unindenting, so the two always switch
    // together.
    editor.setTabIndents(s.SmartTab);
    editor.setBackspaceUnindents(s.SmartTab);
    // ReplaceTab true makes indentation use spaces.
    editor.setIndentationsUseTabs(!s.ReplaceTab);
    // A tab width of 0 would make tabs invisible: the narrowest is one column.
    editor.setTabWidth(qMax(1, s.TabSize));

    // A negative stored width is treated as 0, which hides the marks margin.
    const int width = qMax(0, s.GutterWidth);
    editor.setMarginWidth(emMarks, s.GutterVisible ? width : 0);
    editor.setMarginLineNumbers(emLineNumbers, s.GutterVisible && s.GutterNumbering);
    // The line-number margin is wide enough for five digits in the editor's current font, and it
    // takes no width unless the gutter and numbering are both on.
    editor.setMarginWidth(emLineNumbers,
                          s.GutterVisible && s.GutterNumbering ? editor.fontMetrics().horizontalAdvance(QStringLiteral("00000")) : 0);
    editor.setMarginWidth(emChanges, s.GutterVisible ? 4 : 0);
}

QFont EditorFont(const QString &family, int pointSize)
{
    // A family this desktop lacks gives the system fixed-width font; the TypeWriter hint asks for
    // a fixed-pitch substitute when the font is matched.
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    // A size of 0 or less keeps the chosen font's own size.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

namespace {

// A default colour made light enough to read on dark paper.
TSynColor ReadableOnDark(TSynColor colour)
{
    // The "no colour" value passes through unchanged and so keeps meaning the editor's own colour.
    if (colour == kSynColorNone)
        return colour;
    QColor c = QColor(SynRed(colour), SynGreen(colour), SynBlue(colour)).toHsl();
    // Only lightness changes, with hue and saturation kept: a colour at HSL lightness 60 is raised
    // to 170, and one at 170 or above is left as it is.
    if (c.lightness() < 170)
        c.setHsl(c.hslHue(), c.hslSaturation(), 170);
    c = c.toRgb();
    return SynRGB(c.red(), c.green(), c.blue());
}

// The text and paper of every style without colours of its own, the
// editor's default style (the area past the text) and the caret.
void ShowOnPaper(QsciScintilla &editor, TGTMLexer &lexer, const QColor &text, const QColor &paper)
{
    lexer.SetEditorColours(text, paper);
    // Scintilla takes colours as 0xBBGGRR, so red 0x12, green 0x34 and blue 0x56 become 0x563412.
    const auto bgr = [](const QColor &c) { return long(c.red() | (c.green() << 8) | (c.blue() << 16)); };
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT), bgr(text));
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT), bgr(paper));
    // The caret takes the text colour so that it stays visible on the chosen paper.
    editor.setCaretForegroundColor(text);
}

}  // namespace

void ApplyEditorColours(QsciScintilla &editor, TGTMLexer &lexer, const TColourScheme &scheme, const QPalette &palette)
{
    // The margins follow the palette in both branches below, including for stored schemes.
    editor.setMarginsBackgroundColor(palette.color(QPalette::Button));
    editor.setMarginsForegroundColor(palette.color(QPalette::WindowText));
    // A scheme with colours of its own is copied into the lexer as it is and shown on white paper.
    if (!HasDefaultColours(scheme)) {
        CopyHighlighterColours(lexer.Scheme(), scheme);
        ShowOnPaper(editor, lexer, Qt::black, Qt::white);
        return;
    }
    // The default colours on the desktop's paper: black is the desktop's text;
    // on dark paper the other colours are lightened, and on any paper each is
    // taken further from it where it still lacks the contrast text needs.
    const QColor text = palette.color(QPalette::Text), paper = palette.color(QPalette::Base);
    const TSynColor paperColour = SynRGB(paper.red(), paper.green(), paper.blue());
    // A fresh scheme receives the default colours from ApplyTerminalColours; each foreground is
    // then adjusted for the paper before the scheme is copied into the lexer.
    TColourScheme desktop;
    ApplyTerminalColours(desktop);
    for (int i = 0; i < desktop.AttrCount(); ++i) {
        TSynColor colour = desktop.Attribute(i)->Foreground();
        // Lightness below 128 counts as dark paper; only then is a colour lightened before the
        // contrast check against the paper.
        if (paper.lightness() < 128)
            colour = ReadableOnDark(colour);
        desktop.Attribute(i)->SetForeground(ReadableOn(colour, paperColour));
    }
    CopyHighlighterColours(lexer.Scheme(), desktop);
    ShowOnPaper(editor, lexer, text, paper);
}
