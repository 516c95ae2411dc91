/*
 * Runs the options dialog, which edits a TEditorSettings and a colour scheme through a working
 * copy. Fill loads the settings into the controls and copies the given scheme into the sample
 * lexer's own scheme. The Colors tab then changes that copy one element at a time, and Take writes
 * the controls and the copy back to the caller. Selecting an element loads its colours and styles
 * into the controls with m_filling set, so the change handlers don't write those values back to
 * the element. TColorBox lists sixteen named colours plus "Custom...", and it remembers the last
 * real choice so it can go back to it when the colour dialog is cancelled.
 */
#include "routine-editor/optionsform.h"
#include "session/ui/accessiblenames.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/colourscheme.h"
#include "session/ui/dialogkeys.h"
#include "session/ui/messages.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------

namespace {

// A number box whose emptied field means 0. A plain spin box takes an empty
// field for unfinished input and puts the old value back when it loses the
// focus, so OK would store the old width instead.
class TEmptyIsZeroSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // A blank field counts as Acceptable, so focus loss does not put the old value back; any other
    // text gets the normal range check.
    QValidator::State validate(QString &input, int &pos) const override
    {
        return input.trimmed().isEmpty() ? QValidator::Acceptable : QSpinBox::validate(input, pos);
    }
    // Blank text maps to 0, which matches validate, so a cleared field becomes the value 0.
    int valueFromText(const QString &text) const override
    {
        return text.trimmed().isEmpty() ? 0 : QSpinBox::valueFromText(text);
    }
};

// One entry of the colour list: the text shown in the combo box and its RGB value.
struct NamedColour {
    const char *name;
    QRgb rgb;
};
// These come first in the box, in this order, and keep indices 0 to 15, because custom colours are
// always inserted after them, just before "Custom...".
const NamedColour kStandardColours[] = {
    {"Black", 0x000000}, {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},  {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},   {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF}, {"White", 0xFFFFFF},
};
// Only the "Custom..." item carries true under this role; other items have no data there, so
// toBool() gives false for them.
constexpr int kCustomRole = Qt::UserRole + 1;

// Builds a 16x12 swatch filled with the colour and framed by a one-pixel black border along its
// outermost pixels.
QIcon Swatch(const QColor &c)
{
    QPixmap p(16, 12);
    p.fill(c);
    QPainter painter(&p);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 15, 11);
    return QIcon(p);
}

// Alpha is dropped; only red, green and blue reach the highlighter colour.
TSynColor ToSynColor(const QColor &c) { return SynRGB(c.red(), c.green(), c.blue()); }

}  // namespace

// Each named item stores its QColor as item data, and "Custom..." stores none. activated is
// emitted only on user choice, so setCurrentIndex from SetColor never emits ColorChosen.
TColorBox::TColorBox(QWidget *parent) : QComboBox(parent)
{
    for (const NamedColour &c : kStandardColours)
        addItem(Swatch(QColor(c.rgb)), QLatin1String(c.name), QColor(c.rgb));
    addItem(tr("Custom..."));
    setItemData(count() - 1, true, kCustomRole);
    connect(this, qOverload<int>(&QComboBox::activated), this, &TColorBox::Activated);
}

// Reads the current item's stored colour; the "Custom..." item has none, but Activated never
// leaves it selected.
QColor TColorBox::Color() const { return currentData().value<QColor>(); }

// Matches on rgb(), so alpha is ignored. For example, QColor(0x80,0,0) selects "Maroon" at index
// 1. An unlisted #123456 is inserted once as "#123456", and later calls with that colour find the
// inserted item instead of adding another.
void TColorBox::SetColor(const QColor &colour)
{
    for (int i = 0; i < count(); ++i) {
        if (!itemData(i, kCustomRole).toBool() && itemData(i).value<QColor>().rgb() == colour.rgb()) {
            setCurrentIndex(i);
            m_lastIndex = i;
            return;
        }
    }
    // A colour of its own goes just before "Custom...".
    const int at = count() - 1;
    insertItem(at, Swatch(colour), colour.name(QColor::HexRgb).toUpper(), colour);
    setCurrentIndex(at);
    m_lastIndex = at;
}

// On "Custom..." the dialog starts from the last real colour. If it is cancelled, the previous
// item is selected again and nothing is emitted. If it is accepted, SetColor either reuses a
// matching item or inserts a new one before the signal goes out.
void TColorBox::Activated(int index)
{
    if (itemData(index, kCustomRole).toBool()) {
        QColorDialog dialog(itemData(m_lastIndex).value<QColor>(), this);
        if (ExecDialog(dialog) != QDialog::Accepted) {
            setCurrentIndex(m_lastIndex);
            return;
        }
        SetColor(dialog.currentColor());
    } else {
        m_lastIndex = index;
    }
    emit ColorChosen(Color());
}

// ---------------------------------------------------------------------------

QString TOptionsForm::SampleText()
{
    // A short read-only routine whose lines give the sample editor a range of elements to
    // highlight with the current scheme.
    return QStringLiteral(
        "SAMPLE ; Sample routine for the colour scheme\n"
        " ;\n"
        "START(X,Y) ; Label with parameters\n"
        " n I,STR,SUM\n"
        " s STR=\"Hello, world\",SUM=0\n"
        " f I=1:1:10 s SUM=SUM+I\n"
        " w !,$l(STR),\" \",$$ADD(X,Y)\n"
        " x \"s @NAME=1\" d ^%RSEL\n"
        " q SUM*1.5\n"
        "ADD(A,B) q A+B\n");
}

// The lexer must exist before Scheme() is first used, because the element list is filled from its
// scheme.
TOptionsForm::TOptionsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(tr("Options"));
    auto *layout = new QVBoxLayout(this);
    pcOptions = new QTabWidget(this);
    layout->addWidget(pcOptions, 1);

    // Colors ---------------------------------------------------------------
    auto *colors = new QWidget;
    auto *cg = new QGridLayout(colors);
    cg->addWidget(new QLabel(tr("Language Element:")), 0, 0);
    lbElements = new QListWidget;
    lbElements->setObjectName(QStringLiteral("lbElements"));
    cg->addWidget(lbElements, 1, 0, 4, 1);

    auto *fore = new QHBoxLayout;
    cbForeground = new TColorBox;
    cbForeground->setObjectName(QStringLiteral("cbForeground"));
    cbDefaultForeground = new QCheckBox(tr("Default"));
    fore->addWidget(cbForeground, 1);
    fore->addWidget(cbDefaultForeground);
    auto *foreLabel = new QLabel(tr("Foreground Color:"));
    foreLabel->setBuddy(cbForeground);
    cg->addWidget(foreLabel, 0, 1);
    cg->addLayout(fore, 1, 1);
    auto *back = new QHBoxLayout;
    cbBackground = new TColorBox;
    cbBackground->setObjectName(QStringLiteral("cbBackground"));
    cbDefaultBackground = new QCheckBox(tr("Default"));
    back->addWidget(cbBackground, 1);
    back->addWidget(cbDefaultBackground);
    auto *backLabel = new QLabel(tr("Background Color:"));
    backLabel->setBuddy(cbBackground);
    cg->addWidget(backLabel, 2, 1);
    cg->addLayout(back, 3, 1);
    auto *attributes = new QGroupBox(tr("Attributes:"));
    auto *ag = new QHBoxLayout(attributes);
    cbBold = new QCheckBox(tr("Bold"));
    cbItalic = new QCheckBox(tr("Italic"));
    cbUnderline = new QCheckBox(tr("Underline"));
    ag->addWidget(cbBold);
    ag->addWidget(cbItalic);
    ag->addWidget(cbUnderline);
    cg->addWidget(attributes, 4, 1, Qt::AlignTop);

    edtSample = new QsciScintilla;
    edtSample->setObjectName(QStringLiteral("edtSample"));
    edtSample->setAccessibleName(tr("Sample"));
    m_lexer = new TGTMLexer(edtSample);
    edtSample->setLexer(m_lexer);
    edtSample->setText(SampleText());
    edtSample->setReadOnly(true);
    CancelDialogOnEscape(edtSample);
    edtSample->setMarginWidth(1, 0);
    edtSample->setMinimumHeight(150);
    cg->addWidget(edtSample, 5, 0, 1, 2);
    cg->setRowStretch(5, 1);
    pcOptions->addTab(colors, tr("Colors"));

    // Code Editor ------------------------------------------------------------
    auto *code = new QWidget;
    auto *cl = new QVBoxLayout(code);
    auto *fontBox = new QGroupBox(tr("Code Editor Font:"));
    auto *fl = new QHBoxLayout(fontBox);
    pnlFont = new QLabel;
    pnlFont->setObjectName(QStringLiteral("pnlFont"));
    pnlFont->setFrameShape(QFrame::StyledPanel);
    pnlFont->setAlignment(Qt::AlignCenter);
    pnlFont->setMinimumHeight(40);
    btnChangeFont = new QPushButton(tr("Change"));
    fl->addWidget(pnlFont, 1);
    fl->addWidget(btnChangeFont);
    cl->addWidget(fontBox);

    auto *source = new QGroupBox(tr("Source Options:"));
    auto *sl = new QFormLayout(source);
    cbAutoIndent = new QCheckBox(tr("Auto Indent Mode"));
    cbSmartTab = new QCheckBox(tr("Smart Tab"));
    cbReplaceTab = new QCheckBox(tr("Replace Tabs with Spaces"));
    // A plain spin box, so an emptied tab size field reverts to the old value when it loses focus.
    edtTabSize = new QSpinBox;
    edtTabSize->setRange(0, 64);
    edtTabSize->setMaximumWidth(90);
    sl->addRow(cbAutoIndent);
    sl->addRow(cbSmartTab);
    sl->addRow(cbReplaceTab);
    sl->addRow(tr("Tab Size:"), edtTabSize);
    cl->addWidget(source);

    auto *gutter = new QGroupBox(tr("Gutter:"));
    auto *gl = new QFormLayout(gutter);
    cbGutterVisible = new QCheckBox(tr("Visible"));
    // Clearing the gutter width field stores 0 instead of the old width; GutterWidthValue reads
    // it.
    edtGutterWidth = new TEmptyIsZeroSpinBox;
    edtGutterWidth->setRange(0, 200);
    edtGutterWidth->setMaximumWidth(90);
    cbLineNumbers = new QCheckBox(tr("Show Line Numbers"));
    gl->addRow(cbGutterVisible);
    gl->addRow(tr("Gutter Width:"), edtGutterWidth);
    gl->addRow(cbLineNumbers);
    cl->addWidget(gutter);
    cl->addStretch(1);
    pcOptions->addTab(code, tr("Code Editor"));

    // Common ----------------------------------------------------------------
    auto *common = new QWidget;
    auto *col = new QVBoxLayout(common);
    cbCompileOnSave = new QCheckBox(tr("Compile Routine on Save"));
    cbShowDateTime = new QCheckBox(tr("Show Date and Time while Compile"));
    cbShowWelcome = new QCheckBox(tr("Show Welcome dialog at startup"));
    col->addWidget(cbCompileOnSave);
    col->addWidget(cbShowDateTime);
    col->addWidget(cbShowWelcome);
    auto *history = new QFormLayout;
    edtHistoryVersions = new QSpinBox;
    // The minimum is 1, so the local history always keeps at least one version.
    edtHistoryVersions->setRange(1, 1000);
    edtHistoryVersions->setMaximumWidth(90);
    edtHistoryVersions->setObjectName(QStringLiteral("edtHistoryVersions"));
    edtHistoryVersions->setAccessibleName(tr("Versions kept in the local history"));
    history->addRow(tr("Versions kept in the local history:"), edtHistoryVersions);
    col->addLayout(history);
    col->addStretch(1);
    pcOptions->addTab(common, tr("Common"));

    auto *buttons = new QDialogButtonBox;
    btnOK = buttons->addButton(QDialogButtonBox::Ok);
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Row i of the list is attribute i of the scheme; CurrentAttribute depends on this one-to-one
    // order.
    for (int i = 0; i < Scheme().AttrCount(); ++i)
        lbElements->addItem(QString::fromStdString(Scheme().Attribute(i)->Name()));
    connect(lbElements, &QListWidget::currentRowChanged, this, &TOptionsForm::lbElementsClick);
    connect(cbBold, &QCheckBox::clicked, this, &TOptionsForm::StyleClicked);
    connect(cbItalic, &QCheckBox::clicked, this, &TOptionsForm::StyleClicked);
    connect(cbUnderline, &QCheckBox::clicked, this, &TOptionsForm::StyleClicked);
    connect(cbDefaultForeground, &QCheckBox::clicked, this, &TOptionsForm::DefaultClicked);
    connect(cbDefaultBackground, &QCheckBox::clicked, this, &TOptionsForm::DefaultClicked);
    connect(cbForeground, &TColorBox::ColorChosen, this, &TOptionsForm::ForegroundChosen);
    connect(cbBackground, &TColorBox::ColorChosen, this, &TOptionsForm::BackgroundChosen);
    connect(btnChangeFont, &QPushButton::clicked, this, &TOptionsForm::btnChangeFontClick);
    // This runs after the currentRowChanged connection, so the first element's colours and styles
    // are loaded into the controls.
    lbElements->setCurrentRow(0);
    resize(560, 520);
    NameControlsForAssistiveTools(*this);
}

TOptionsForm::~TOptionsForm() = default;

// The working copy belongs to the sample lexer; Fill writes into it and Take reads from it.
TColourScheme &TOptionsForm::Scheme() const { return m_lexer->Scheme(); }

QColor TOptionsForm::WindowTextColour() const { return palette().color(QPalette::WindowText); }
QColor TOptionsForm::WindowColour() const { return palette().color(QPalette::Base); }

// The panel shows the family and size, for example "Courier New 10". m_font is what Take stores,
// and the lexer gets the same font for the sample.
void TOptionsForm::SetEditorFont(const QFont &font)
{
    m_font = font;
    pnlFont->setFont(font);
    pnlFont->setText(font.family() + QLatin1Char(' ') + QString::number(font.pointSize()));
    m_lexer->SetEditorFont(font);
}

// CopyHighlighterColours takes the destination first, so the caller's scheme is copied into the
// working copy here, and Take reverses the order. A FontSize of zero or less keeps the font's
// default size. FontCharSet is not shown anywhere; it is held in m_fontCharSet and handed back
// unchanged by Take.
void TOptionsForm::Fill(const TEditorSettings &s, const TColourScheme &scheme)
{
    m_filling = true;
    CopyHighlighterColours(Scheme(), scheme);
    QFont font(s.FontName);
    font.setStyleHint(QFont::TypeWriter);
    if (s.FontSize > 0)
        font.setPointSize(s.FontSize);
    font.setBold(s.FontStyle & fstBold);
    font.setItalic(s.FontStyle & fstItalic);
    font.setUnderline(s.FontStyle & fstUnderline);
    font.setStrikeOut(s.FontStyle & fstStrikeOut);
    m_fontCharSet = s.FontCharSet;
    SetEditorFont(font);
    cbAutoIndent->setChecked(s.AutoIndent);
    cbSmartTab->setChecked(s.SmartTab);
    cbReplaceTab->setChecked(s.ReplaceTab);
    edtTabSize->setValue(s.TabSize);
    cbGutterVisible->setChecked(s.GutterVisible);
    edtGutterWidth->setValue(s.GutterWidth);
    cbLineNumbers->setChecked(s.GutterNumbering);
    cbCompileOnSave->setChecked(s.CompileOnSave);
    cbShowDateTime->setChecked(s.ShowDateTime);
    cbShowWelcome->setChecked(!s.DontShowWelcome);
    edtHistoryVersions->setValue(s.HistoryVersions);
    m_filling = false;
    // If row 0 is already current, setCurrentRow emits no currentRowChanged, so ElementChanged is
    // called directly to reload from the new scheme.
    lbElements->setCurrentRow(0);
    ElementChanged();
}

// Parses the visible text rather than value(), so a field emptied but not yet committed counts as
// 0. For example, "" fails toInt and gives 0, while " 25 " gives 25.
int TOptionsForm::GutterWidthValue() const
{
    bool ok = false;
    const int n = edtGutterWidth->cleanText().trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The method is const because it only reads the dialog; everything is written into the caller's
// objects, and the working colours go into `scheme`.
void TOptionsForm::Take(TEditorSettings &s, TColourScheme &scheme) const
{
    s.AutoIndent = cbAutoIndent->isChecked();
    s.SmartTab = cbSmartTab->isChecked();
    s.ReplaceTab = cbReplaceTab->isChecked();
    s.TabSize = edtTabSize->value();
    s.FontName = m_font.family();
    s.FontSize = m_font.pointSize();
    s.GutterVisible = cbGutterVisible->isChecked();
    s.GutterWidth = GutterWidthValue();
    s.GutterNumbering = cbLineNumbers->isChecked();
    s.ShowDateTime = cbShowDateTime->isChecked();
    s.CompileOnSave = cbCompileOnSave->isChecked();
    s.DontShowWelcome = !cbShowWelcome->isChecked();
    s.HistoryVersions = edtHistoryVersions->value();
    // Rebuilds the style bits from m_font: a bold italic font gives fstBold | fstItalic.
    s.FontStyle = (m_font.bold() ? fstBold : 0) | (m_font.italic() ? fstItalic : 0)
                  | (m_font.underline() ? fstUnderline : 0) | (m_font.strikeOut() ? fstStrikeOut : 0);
    s.FontCharSet = m_fontCharSet;
    CopyHighlighterColours(scheme, Scheme());
}

// Returns null when no row is selected (row -1) or when the row falls outside the scheme's
// attributes.
TSynHighlighterAttributes *TOptionsForm::CurrentAttribute() const
{
    const int row = lbElements->currentRow();
    if (row < 0 || row >= Scheme().AttrCount())
        return nullptr;
    return Scheme().Attribute(row);
}

void TOptionsForm::lbElementsClick() { ElementChanged(); }

// ToQColor gets the palette colour as a fallback, so the combo boxes always show a colour to
// compare with the palette. m_filling is set so that the SetColor and setChecked calls here are
// not taken as the user's edits.
void TOptionsForm::ElementChanged()
{
    TSynHighlighterAttributes *a = CurrentAttribute();
    if (!a)
        return;
    m_filling = true;
    const QColor fore = TGTMLexer::ToQColor(a->Foreground(), WindowTextColour());
    const QColor back = TGTMLexer::ToQColor(a->Background(), WindowColour());
    cbForeground->SetColor(fore);
    cbBackground->SetColor(back);
    // Default is also checked when an element's own colour happens to equal the palette's; for
    // example, black text on a palette whose window text is black.
    cbDefaultForeground->setChecked(a->Foreground() == kSynColorNone || fore.rgb() == WindowTextColour().rgb());
    cbDefaultBackground->setChecked(a->Background() == kSynColorNone || back.rgb() == WindowColour().rgb());
    cbBold->setChecked(a->Bold());
    cbItalic->setChecked(a->Italic());
    cbUnderline->setChecked(a->Underline());
    m_filling = false;
}

// The style is rebuilt from all three boxes together, so one click replaces the element's whole
// bold, italic and underline set.
void TOptionsForm::StyleClicked()
{
    TSynHighlighterAttributes *a = CurrentAttribute();
    if (!a || m_filling)
        return;
    a->SetStyle((cbBold->isChecked() ? fsBold : 0) | (cbItalic->isChecked() ? fsItalic : 0)
                | (cbUnderline->isChecked() ? fsUnderline : 0));
}

// Both boxes are examined whichever one was clicked. Unchecking Default changes nothing; the
// element keeps kSynColorNone until a colour is chosen in the box.
void TOptionsForm::DefaultClicked()
{
    TSynHighlighterAttributes *a = CurrentAttribute();
    if (!a || m_filling)
        return;
    // "Default" follows the editor's own colours: the element keeps no colour of its own.
    if (cbDefaultForeground->isChecked()) {
        cbForeground->SetColor(WindowTextColour());
        a->SetForeground(kSynColorNone);
    }
    if (cbDefaultBackground->isChecked()) {
        cbBackground->SetColor(WindowColour());
        a->SetBackground(kSynColorNone);
    }
}

// The chosen colour is stored even when it equals the palette's text colour; Default is then
// checked, although the element still holds that explicit colour.
void TOptionsForm::ForegroundChosen(const QColor &colour)
{
    TSynHighlighterAttributes *a = CurrentAttribute();
    if (!a || m_filling)
        return;
    a->SetForeground(ToSynColor(colour));
    cbDefaultForeground->setChecked(colour.rgb() == WindowTextColour().rgb());
}

// Works like ForegroundChosen, comparing against the palette's Base colour instead.
void TOptionsForm::BackgroundChosen(const QColor &colour)
{
    TSynHighlighterAttributes *a = CurrentAttribute();
    if (!a || m_filling)
        return;
    a->SetBackground(ToSynColor(colour));
    cbDefaultBackground->setChecked(colour.rgb() == WindowColour().rgb());
}

// The dialog starts from the current font; cancelling leaves m_font and the sample unchanged.
void TOptionsForm::btnChangeFontClick()
{
    QFontDialog dialog(m_font, this);
    dialog.setWindowTitle(tr("Select Font"));
    if (ExecDialog(dialog) == QDialog::Accepted)
        SetEditorFont(dialog.currentFont());
}
