#include "routine-editor/editorsettings.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/synhighlightergtm.h"
#include "session/settings.h"

#include <Qsci/qsciscintilla.h>

#include <QFont>

void TEditorSettings::Read()
{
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
    HistoryVersions = qBound(1, ReadIntSetting(QStringLiteral("HistoryVersions"), d.HistoryVersions), 1000);
    ShowDateTime = ReadBoolSetting(QStringLiteral("ShowDateTime"), d.ShowDateTime);
    CompileOnSave = ReadBoolSetting(QStringLiteral("CompileOnSave"), d.CompileOnSave);
    DontShowWelcome = ReadBoolSetting(QStringLiteral("DontShowWelcome"), d.DontShowWelcome);
    ShowHints = ReadBoolSetting(QStringLiteral("ShowHints"), d.ShowHints);
    RouMaskHistory = ReadSetting(QStringLiteral("RouMaskHistory"), d.RouMaskHistory);
    ShowRoutineList = ReadBoolSetting(QStringLiteral("ShowRoutineList"), d.ShowRoutineList);
}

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
    return elementName + QLatin1Char('-') + QLatin1String(part);
}

void LoadColourScheme(TSynCustomHighlighter &highlighter)
{
    highlighter.BeginUpdate();
    for (int i = 0; i < highlighter.AttrCount(); ++i) {
        TSynHighlighterAttributes &a = *highlighter.Attribute(i);
        const QString name = QString::fromStdString(a.Name());
        a.SetBackground(ReadIntSetting(ColourKey(name, "Background"), a.Background()));
        a.SetForeground(ReadIntSetting(ColourKey(name, "Foreground"), a.Foreground()));
        a.SetStyle(ReadIntSetting(ColourKey(name, "Style"), a.Style()));
    }
    highlighter.EndUpdate();
}

void StoreColourScheme(const TSynCustomHighlighter &highlighter)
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
    editor.setWhitespaceVisibility(showSpecialChars ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);

    QFont font(s.FontName);
    font.setStyleHint(QFont::TypeWriter);
    if (s.FontSize > 0)
        font.setPointSize(s.FontSize);
    if (auto *lexer = qobject_cast<TGTMLexer *>(editor.lexer()))
        lexer->SetEditorFont(font);
    editor.setFont(font);
    editor.setMarginsFont(font);

    editor.setAutoIndent(s.AutoIndent);
    editor.setTabIndents(s.SmartTab);
    editor.setBackspaceUnindents(s.SmartTab);
    editor.setIndentationsUseTabs(!s.ReplaceTab);
    // A tab width of 0 would make tabs invisible: the narrowest is one column.
    editor.setTabWidth(qMax(1, s.TabSize));

    const int width = qMax(0, s.GutterWidth);
    editor.setMarginWidth(emMarks, s.GutterVisible ? width : 0);
    editor.setMarginLineNumbers(emLineNumbers, s.GutterVisible && s.GutterNumbering);
    editor.setMarginWidth(emLineNumbers,
                          s.GutterVisible && s.GutterNumbering ? editor.fontMetrics().horizontalAdvance(QStringLiteral("00000")) : 0);
    editor.setMarginWidth(emChanges, s.GutterVisible ? 4 : 0);
}
