/*
 * Shows two line lists side by side in read-only Scintilla views. DiffLines and AlignedRows turn
 * them into blocks and rows, and Rebuild fills both views with one text row per aligned row,
 * painting markers and character indicators. Buttons, caret moves and CopyCurrentBlock change the
 * current difference through SetCurrentBlock, which moves the arrow marker, refreshes the controls
 * and emits CurrentBlockChanged. Copying a block rewrites the right list, rebuilds everything and
 * emits ResultChanged. TCompareDialog puts the widget above its buttons and records which of three
 * outcomes the user chose.
 */
#include "navigation/ui/comparewidget.h"

#include "highlighter/gtmlexer.h"
#include "session/ui/dialogkeys.h"
#include "session/ui/named.h"

#include <Qsci/qsciscintilla.h>

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kDeletedColour(255, 215, 215);
const QColor kInsertedColour(215, 245, 215);
const QColor kChangedColour(255, 240, 190);
const QColor kFillerColour(235, 235, 235);
const QColor kChangedCharsColour(230, 120, 0, 110);  // translucent: the characters stay readable

// Equal gives -1, which Rebuild takes as leaving the row without a background marker.
int MarkerOf(TDiffKind kind)
{
    switch (kind) {
    case TDiffKind::Deleted: return TCompareWidget::kDeletedMarker;
    case TDiffKind::Inserted: return TCompareWidget::kInsertedMarker;
    case TDiffKind::Changed: return TCompareWidget::kChangedMarker;
    case TDiffKind::Equal: break;
    }
    return -1;
}

}  // namespace

QsciScintilla *TCompareWidget::MakeView(const char *name, const QString &accessibleName)
{
    auto *view = Named(new QsciScintilla(this), name);
    view->setAccessibleName(accessibleName);
    view->setReadOnly(true);
    view->setUtf8(true);
    CancelDialogOnEscape(view);
    // M colouring as in the editor; the difference markers paint the line backgrounds.
    auto *lexer = new TGTMLexer(view);
    ApplyDefaultColours(lexer->Scheme());
    lexer->SetEditorFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLexer(lexer);
    // The lines' own numbers, blank on filler rows.
    view->setMarginType(0, QsciScintilla::TextMarginRightJustified);
    // Sizing margin 0 by the sample "00000" leaves room for line numbers of up to five digits.
    view->setMarginWidth(0, QStringLiteral("00000"));
    view->setMarginType(1, QsciScintilla::SymbolMargin);
    view->setMarginWidth(1, 14);
    // The mask lets the symbol margin draw only the current-difference arrow. The other markers
    // are background markers that colour the whole row instead.
    view->setMarginMarkerMask(1, 1 << kCurrentMarker);
    view->markerDefine(QsciScintilla::Background, kDeletedMarker);
    view->setMarkerBackgroundColor(kDeletedColour, kDeletedMarker);
    view->markerDefine(QsciScintilla::Background, kInsertedMarker);
    view->setMarkerBackgroundColor(kInsertedColour, kInsertedMarker);
    view->markerDefine(QsciScintilla::Background, kChangedMarker);
    view->setMarkerBackgroundColor(kChangedColour, kChangedMarker);
    view->markerDefine(QsciScintilla::Background, kFillerMarker);
    view->setMarkerBackgroundColor(kFillerColour, kFillerMarker);
    view->markerDefine(QsciScintilla::RightArrow, kCurrentMarker);
    view->indicatorDefine(QsciScintilla::FullBoxIndicator, kChangedCharsIndicator);
    view->setIndicatorForegroundColor(kChangedCharsColour, kChangedCharsIndicator);
    // Each view reports its own caret, so CaretMoved can keep one last row per view.
    connect(view, &QsciScintilla::cursorPositionChanged, this, [this, view](int line, int) { CaretMoved(view, line); });
    return view;
}

TCompareWidget::TCompareWidget(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Compare texts"));
    m_leftCaption = Named(new QLabel(tr("Server"), this), "lblLeft");
    m_rightCaption = Named(new QLabel(tr("Editor"), this), "lblRight");
    m_leftCaption->setAccessibleName(tr("Left text caption"));
    m_rightCaption->setAccessibleName(tr("Right text caption"));
    m_leftView = MakeView("edtLeft", tr("Server's text"));
    m_rightView = MakeView("edtRight", tr("Editor's text"));
    m_position = Named(new QLabel(this), "lblPosition");
    m_position->setAccessibleName(tr("Current difference"));
    m_previous = Named(new QPushButton(tr("&Previous Difference"), this), "btnPrevious");
    m_previous->setAccessibleName(tr("Previous Difference"));
    m_next = Named(new QPushButton(tr("&Next Difference"), this), "btnNext");
    m_next->setAccessibleName(tr("Next Difference"));
    m_copy = Named(new QPushButton(tr("&Copy Block Across"), this), "btnCopyBlock");
    m_copy->setAccessibleName(tr("Copy Block Across"));
    m_copy->setToolTip(tr("Replace the editor's lines of the current difference with the other side's"));

    auto *views = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(m_leftCaption);
    left->addWidget(m_leftView);
    auto *right = new QVBoxLayout;
    right->addWidget(m_rightCaption);
    right->addWidget(m_rightView);
    views->addLayout(left);
    views->addLayout(right);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addWidget(m_copy);
    buttons->addStretch();
    buttons->addWidget(m_position);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(views);
    layout->addLayout(buttons);

    // Both views have the same rows, so the same first line keeps them
    // aligned. Scintilla reports its own scrolling (wheel, keys, scroll bar)
    // through UPDATEUI, after the view has moved.
    const auto sync = [this](QsciScintilla *from, QsciScintilla *to) {
        connect(from, &QsciScintillaBase::SCN_UPDATEUI, this, [from, to](int updated) {
            if (!(updated & (QsciScintillaBase::SC_UPDATE_V_SCROLL | QsciScintillaBase::SC_UPDATE_H_SCROLL)))
                return;
            // Setting the other view's position can make it report UPDATEUI in turn. These
            // equality checks end that echo instead of letting the two views drive each other
            // repeatedly.
            if (to->firstVisibleLine() != from->firstVisibleLine())
                to->setFirstVisibleLine(from->firstVisibleLine());
            // The horizontal offset is in pixels, so columns line up only while both views share a
            // font, which SetEditorFont gives to both.
            const long x = from->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
            if (to->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET) != x)
                to->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, x);
        });
    };
    sync(m_leftView, m_rightView);
    sync(m_rightView, m_leftView);

    connect(m_previous, &QPushButton::clicked, this, &TCompareWidget::PreviousDifference);
    connect(m_next, &QPushButton::clicked, this, &TCompareWidget::NextDifference);
    connect(m_copy, &QPushButton::clicked, this, &TCompareWidget::CopyCurrentBlock);
    // Sets the empty state before any texts arrive: no blocks, so the label reads "No differences"
    // and all three buttons are disabled.
    UpdateControls();
}

void TCompareWidget::SetCaptions(const QString &left, const QString &right)
{
    m_leftCaption->setText(left);
    m_rightCaption->setText(right);
    // The captions also become the views' accessible names, replacing those given in MakeView.
    m_leftView->setAccessibleName(left);
    m_rightView->setAccessibleName(right);
}

void TCompareWidget::SetEditorFont(const QFont &font)
{
    for (QsciScintilla *view : {m_leftView, m_rightView}) {
        // The cast holds because MakeView gave each view a TGTMLexer. The margins take the same
        // font as the text.
        static_cast<TGTMLexer *>(view->lexer())->SetEditorFont(font);
        view->setMarginsFont(font);
    }
}

void TCompareWidget::SetHighlighterColours(const TColourScheme &scheme)
{
    for (QsciScintilla *view : {m_leftView, m_rightView})
        CopyHighlighterColours(static_cast<TGTMLexer *>(view->lexer())->Scheme(), scheme);
}

void TCompareWidget::SetBlockCopyEnabled(bool enabled)
{
    // Hides rather than disables the button; UpdateControls still drives its enabled state, and
    // CopyCurrentBlock stays callable directly.
    m_copy->setVisible(enabled);
}

void TCompareWidget::SetTexts(const QStringList &left, const QStringList &right)
{
    m_left = left;
    m_right = right;
    // The old index means nothing for the new texts. After the rebuild the first difference, if
    // any, becomes current, otherwise -1 is set and signalled.
    m_current = -1;
    Rebuild();
    const QList<int> differences = Differences();
    SetCurrentBlock(differences.isEmpty() ? -1 : differences.first());
}

QList<int> TCompareWidget::Differences() const
{
    QList<int> differences;
    for (int b = 0; b < m_blocks.size(); ++b)
        if (m_blocks[b].Kind != TDiffKind::Equal)
            differences.append(b);
    return differences;
}

void TCompareWidget::Rebuild()
{
    m_blocks = DiffLines(m_left, m_right);
    m_rows = AlignedRows(m_blocks);
    QStringList leftRows;
    QStringList rightRows;
    for (const TDiffRow &row : m_rows) {
        // Filler rows are empty lines, so both views get exactly m_rows.size() lines and row r of
        // one view is row r of the other.
        leftRows.append(row.Left < 0 ? QString() : m_left[row.Left]);
        rightRows.append(row.Right < 0 ? QString() : m_right[row.Right]);
    }
    m_leftView->clearMarginText();
    m_rightView->clearMarginText();
    // Scintilla ignores text changes on a read-only document, so each view is opened only for the
    // program's own setText.
    m_leftView->setReadOnly(false);
    m_rightView->setReadOnly(false);
    m_leftView->setText(leftRows.join(QLatin1Char('\n')));
    m_rightView->setText(rightRows.join(QLatin1Char('\n')));
    m_leftView->setReadOnly(true);
    m_rightView->setReadOnly(true);
    // New text puts the caret on the first row; only a move from there is the user's.
    m_caretRows[m_leftView] = 0;
    m_caretRows[m_rightView] = 0;

    for (int r = 0; r < m_rows.size(); ++r) {
        const TDiffRow &row = m_rows[r];
        // The margins show each text's own 1-based line numbers, not row numbers, so after filler
        // rows the two sides' numbers differ.
        if (row.Left >= 0)
            m_leftView->setMarginText(r, QString::number(row.Left + 1), QsciScintillaBase::STYLE_LINENUMBER);
        if (row.Right >= 0)
            m_rightView->setMarginText(r, QString::number(row.Right + 1), QsciScintillaBase::STYLE_LINENUMBER);
        const TDiffBlock &block = m_blocks[row.Block];
        const int marker = MarkerOf(block.Kind);
        if (marker < 0)
            continue;
        // On a row where one side has no line, that side gets the grey filler background instead
        // of the block's colour.
        m_leftView->markerAdd(r, row.Left < 0 ? kFillerMarker : marker);
        m_rightView->markerAdd(r, row.Right < 0 ? kFillerMarker : marker);
        // Characters are compared only where both sides have a line. The padding rows of a changed
        // block keep only the block colour.
        if (block.Kind == TDiffKind::Changed && row.Left >= 0 && row.Right >= 0) {
            const TLineChanges changes = DiffCharacters(m_left[row.Left], m_right[row.Right]);
            for (const TCharRange &c : changes.Left)
                m_leftView->fillIndicatorRange(r, c.Start, r, c.Start + c.Length, kChangedCharsIndicator);
            for (const TCharRange &c : changes.Right)
                m_rightView->fillIndicatorRange(r, c.Start, r, c.Start + c.Length, kChangedCharsIndicator);
        }
    }
}

void TCompareWidget::SetCurrentBlock(int block)
{
    // An out-of-range or Equal block is ignored without a signal, while -1 is accepted and clears
    // the current difference.
    if (block >= 0 && (block >= m_blocks.size() || m_blocks[block].Kind == TDiffKind::Equal))
        return;
    m_current = block;
    m_leftView->markerDeleteAll(kCurrentMarker);
    m_rightView->markerDeleteAll(kCurrentMarker);
    if (m_current >= 0) {
        // Every row of the block gets the arrow, filler rows included. A changed block of 2 left
        // and 3 right lines shows three arrows on each side.
        for (int r = 0; r < m_rows.size(); ++r) {
            if (m_rows[r].Block == m_current) {
                m_leftView->markerAdd(r, kCurrentMarker);
                m_rightView->markerAdd(r, kCurrentMarker);
            }
        }
    }
    UpdateControls();
    // Emitted even when the block was already current.
    emit CurrentBlockChanged(m_current);
}

void TCompareWidget::ShowBlock(int block)
{
    SetCurrentBlock(block);
    // Only the block's first row is brought into view.
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].Block == block) {
            m_leftView->ensureLineVisible(r);
            m_rightView->ensureLineVisible(r);
            break;
        }
    }
}

void TCompareWidget::NextDifference()
{
    // With no current difference (-1), every index is greater, so Next goes to the first
    // difference.
    for (const int b : Differences()) {
        if (b > m_current) {
            ShowBlock(b);
            return;
        }
    }
}

void TCompareWidget::PreviousDifference()
{
    const QList<int> differences = Differences();
    for (auto it = differences.rbegin(); it != differences.rend(); ++it) {
        // With no current difference, Previous goes to the last difference.
        if (m_current < 0 || *it < m_current) {
            ShowBlock(*it);
            return;
        }
    }
}

void TCompareWidget::CaretMoved(QsciScintilla *view, int row)
{
    // cursorPositionChanged also fires on moves within a row. On empty texts the view still has
    // one line while m_rows is empty. Both cases are ignored here.
    if (m_caretRows.value(view, -1) == row || row < 0 || row >= m_rows.size())
        return;
    m_caretRows[view] = row;
    const int block = m_rows[row].Block;
    // Moving the caret into an equal block keeps the current difference as it is.
    if (m_blocks[block].Kind != TDiffKind::Equal && block != m_current)
        SetCurrentBlock(block);
}

void TCompareWidget::CopyCurrentBlock()
{
    if (m_current < 0)
        return;
    // This is taken by value because Rebuild replaces m_blocks.
    const TDiffBlock block = m_blocks[m_current];
    m_right = TakeLeftBlock(m_left, m_right, block);
    Rebuild();
    // Go on with the next difference after the one just taken.
    int next = -1;
    // The copy leaves the left text unchanged, so left line positions still compare across the
    // rebuild. For a copied block with LeftStart 3 and LeftCount 2, the next difference is the
    // first one with LeftStart 5 or more.
    for (const int b : Differences()) {
        if (m_blocks[b].LeftStart >= block.LeftStart + block.LeftCount) {
            next = b;
            break;
        }
    }
    // The old index points into the blocks from before the rebuild. When nothing follows, the
    // first remaining difference becomes current, or none.
    m_current = -1;
    if (next >= 0)
        ShowBlock(next);
    else
        SetCurrentBlock(Differences().isEmpty() ? -1 : Differences().first());
    emit ResultChanged();
}

void TCompareWidget::UpdateControls()
{
    const QList<int> differences = Differences();
    // at is -1 when no difference is current, and then both Previous and Next stay enabled. With 3
    // differences and the second one current, the label reads "Difference 2 of 3" and both buttons
    // are enabled.
    const int at = differences.indexOf(m_current);
    if (differences.isEmpty())
        m_position->setText(tr("No differences"));
    else if (at < 0)
        m_position->setText(tr("%n difference(s)", nullptr, int(differences.size())));
    else
        m_position->setText(tr("Difference %1 of %2").arg(at + 1).arg(differences.size()));
    m_previous->setEnabled(!differences.isEmpty() && (at < 0 || at > 0));
    m_next->setEnabled(!differences.isEmpty() && at < differences.size() - 1);
    // Copy needs a current difference; whether it is shown at all is SetBlockCopyEnabled's choice.
    m_copy->setEnabled(m_current >= 0);
}

TCompareDialog::TCompareDialog(const QString &routine, const QStringList &server, const QStringList &mine,
                               QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CompareDialog"));
    setWindowTitle(tr("Compare %1 with Server").arg(routine));
    setAccessibleName(windowTitle());
    m_compare = Named(new TCompareWidget(this), "Compare");
    m_compare->SetCaptions(tr("Server's version"), tr("Editor's version"));
    m_compare->SetTexts(server, mine);

    auto *box = new QDialogButtonBox(this);
    // Both choices accept the dialog, and only m_outcome tells them apart for Result().
    auto *take = Named(box->addButton(tr("Take Server's Version"), QDialogButtonBox::AcceptRole), "btnTakeServer");
    take->setAccessibleName(tr("Take Server's Version"));
    auto *keep = Named(box->addButton(tr("Keep Mine"), QDialogButtonBox::AcceptRole), "btnKeepMine");
    keep->setAccessibleName(tr("Keep Mine"));
    auto *cancel = Named(box->addButton(QDialogButtonBox::Cancel), "btnCancel");
    cancel->setAccessibleName(tr("Cancel"));
    // Enter keeps the editor's text as it is: taking a version is a choice.
    cancel->setDefault(true);
    connect(take, &QPushButton::clicked, this, &TCompareDialog::TakeServersVersion);
    connect(keep, &QPushButton::clicked, this, &TCompareDialog::KeepMineVersion);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_compare);
    layout->addWidget(box);
    // This is only the initial size; the layout stretches the views with the dialog.
    resize(1000, 640);
}

void TCompareDialog::TakeServersVersion()
{
    m_outcome = TakeServer;
    accept();
}

void TCompareDialog::KeepMineVersion()
{
    m_outcome = KeepMine;
    accept();
}

QStringList TCompareDialog::Result() const
{
    switch (m_outcome) {
    case TakeServer: return m_compare->Left();
    case KeepMine: return m_compare->Result();
    case Cancelled: break;
    }
    // Cancelled gives an empty list; Outcome() tells it apart from an empty text.
    return QStringList();
}
