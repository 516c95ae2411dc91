#pragma once
// "Options": the colour scheme of the M highlighter ("Colors"), the code
// editor's font, source and gutter options ("Code Editor"), and the common
// options ("Common"). The dialog works on copies: Fill() loads them, Take()
// hands them back after OK.

#include "routine-editor/editorsettings.h"

#include <QComboBox>
#include <QDialog>
#include <QFont>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QsciScintilla;
class TGTMLexer;
class TColourScheme;
class TColourScheme;
class TSynHighlighterAttributes;

// A colour choice: the sixteen standard colours, the colour in use when it is
// none of them, and "Custom..." (a colour dialog through the message layer).
class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget *parent = nullptr);
    QColor Color() const;
    // Selects `colour`, adding it as a custom entry when it is not listed.
    void SetColor(const QColor &colour);

signals:
    // The user chose a colour.
    void ColorChosen(const QColor &colour);

private:
    void Activated(int index);
    int m_lastIndex = 0;
};

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsForm(QWidget *parent = nullptr);
    ~TOptionsForm() override;

    // Current values and the main scheme (copied into the dialog's own highlighter).
    void Fill(const TEditorSettings &settings, const TColourScheme &scheme);
    // The dialog's values into `settings` (the options it shows, FontStyle
    // included), and its scheme into `scheme`.
    void Take(TEditorSettings &settings, TColourScheme &scheme) const;

    TColourScheme &Scheme() const;
    QFont EditorFont() const { return m_font; }
    void SetEditorFont(const QFont &font);
    // "Gutter Width:" read as an integer, 0 when it is not one.
    int GutterWidthValue() const;

    QTabWidget *pcOptions;
    // Colors
    QListWidget *lbElements;
    TColorBox *cbForeground;
    TColorBox *cbBackground;
    QCheckBox *cbDefaultForeground;
    QCheckBox *cbDefaultBackground;
    QCheckBox *cbBold;
    QCheckBox *cbItalic;
    QCheckBox *cbUnderline;
    QsciScintilla *edtSample;
    // Code Editor
    QLabel *pnlFont;
    QPushButton *btnChangeFont;
    QCheckBox *cbAutoIndent;
    QCheckBox *cbSmartTab;
    QCheckBox *cbReplaceTab;
    QSpinBox *edtTabSize;
    QCheckBox *cbGutterVisible;
    QSpinBox *edtGutterWidth;
    QCheckBox *cbLineNumbers;
    // Common
    QCheckBox *cbCompileOnSave;
    QCheckBox *cbShowDateTime;
    QCheckBox *cbShowWelcome;
    QSpinBox *edtHistoryVersions;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    static QString SampleText();

public slots:
    void lbElementsClick();
    void btnChangeFontClick();

private:
    void ElementChanged();
    void StyleClicked();
    void DefaultClicked();
    void ForegroundChosen(const QColor &colour);
    void BackgroundChosen(const QColor &colour);
    TSynHighlighterAttributes *CurrentAttribute() const;
    QColor WindowTextColour() const;
    QColor WindowColour() const;

    TGTMLexer *m_lexer;
    QFont m_font;
    int m_fontCharSet = 1;
    bool m_filling = false;
};
