#pragma once
// The routine editor's simple settings: every value it keeps under the shared
// "GlobalViewer" key of the settings store, with its type and default, and the
// colour scheme of the M highlighter (three integers per language element).
//
// TEditorSettings is a plain value: Read() fills it from the store (a missing
// value gives its default), the Write* functions store the groups of values at
// the moments the editor stores them (the options dialog, the View toggles,
// the welcome dialog, closing the program).

#include <QString>

class QFont;
class QPalette;
class QsciScintilla;
class TColourScheme;
class TGTMLexer;

struct TEditorSettings {
    // Search options (used by the search dialogs).
    bool SearchFromCursor = false;
    bool SearchCaseSensitive = false;
    QString SearchRoutineType = QStringLiteral("MAC");
    bool SearchInSelectionOnly = false;
    bool SearchWholeWords = false;
    bool SearchRegularExpression = false;
    bool SearchBackwards = false;
    QString SearchTextHistory;   // one text per line
    QString ReplaceTextHistory;  // one text per line
    QString SearchRoutinesMask;  // one mask per line

    // View.
    bool ShowSpecialChars = false;
    bool ShowHints = true;
    bool ShowRoutineList = true;

    // Code editor.
    bool AutoIndent = true;
    bool SmartTab = false;
    bool ReplaceTab = true;
    int TabSize = 2;
    QString FontName = QStringLiteral("Monospace");
    int FontSize = 10;
    int FontStyle = 0;    // bold 1, italic 2, underline 4, strike-out 8
    int FontCharSet = 1;  // kept for the other program sharing the key; Qt fonts have no character set
    bool GutterVisible = true;
    int GutterWidth = 16;
    bool GutterNumbering = false;

    // Common.
    int HistoryVersions = 50;  // versions of each routine kept in the local history
    bool ShowDateTime = false;
    bool CompileOnSave = false;
    bool DontShowWelcome = false;

    // Routine list mask history as comma text, in the server's encoding.
    QString RouMaskHistory = QStringLiteral("*");

    // Every value from the store; missing values keep the defaults above.
    void Read();
    // The values the options dialog stores, in the order it stores them.
    void WriteOptions() const;
    // The search options (the search dialogs store them when they close).
    void WriteSearchOptions() const;
};

// Bits of "FontStyle".
enum TFontStyleBits { fstBold = 1, fstItalic = 2, fstUnderline = 4, fstStrikeOut = 8 };

// Keys of an element's colour triple: "<name>-Background", "-Foreground", "-Style".
QString ColourKey(const QString &elementName, const char *part);

// Reads the stored triple of every attribute of `highlighter`; values that are
// missing keep the attribute's current value. Colours are stored as 0xRRGGBB,
// -1 for "the editor's own colour".
void LoadColourScheme(TColourScheme &highlighter);
// Writes the triple of every attribute.
void StoreColourScheme(const TColourScheme &highlighter);

// Applies the editor options to one editor component: special characters,
// font, indentation and tabs, and the gutter (marks margin, line numbers).
// The editor's lexer, when it is the M lexer, gets the font too.
void ApplyEditorSettings(QsciScintilla &editor, const TEditorSettings &settings, bool showSpecialChars);

// The editor font `family` at `pointSize` (0: the family's default size); a
// family this desktop does not have gives the system's fixed-width font.
QFont EditorFont(const QString &family, int pointSize);

// The M colours of one editor: with the default colours the paper, the text
// and the gutter follow `palette` (a dark desktop gives a dark editor, the
// default colours lightened to be read on it); stored colours are shown as
// they are, black on white.
void ApplyEditorColours(QsciScintilla &editor, TGTMLexer &lexer, const TColourScheme &scheme,
                        const QPalette &palette);

// Margin numbers of a routine editor: marks (symbols), line numbers, change markers.
enum TEditorMargin { emLineNumbers = 0, emMarks = 1, emChanges = 2 };
