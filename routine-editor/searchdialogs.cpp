/*
 * Builds the dialogs behind searching: the text search dialog, its replace and routine-search
 * descendants, and the per-occurrence replace confirmation. Text fields are editable history
 * combos; callers fill them from stored history, and each accept moves the entered text to the top
 * of its combo so the caller can read the list back as the new history. The routine search dialog
 * reuses the base layout, moves the search text row under its own routine rows, and hides the
 * caret, selection and direction controls.
 */
#include "routine-editor/searchdialogs.h"
#include "session/ui/accessiblenames.h"

#include "routine-core/searchfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Moves the current text to index 0, removing only the first entry equal to it with case taken
// into account. Example: items "b", "a" with text "a" become "a", "b"; a new text "c" gives "c",
// "b", "a".
void MoveTextToTop(QComboBox &combo)
{
    const QString text = combo.currentText();
    const int at = combo.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        combo.removeItem(at);
    combo.insertItem(0, text);
    combo.setCurrentIndex(0);
}

namespace {

// With NoInsert, pressing Enter never adds an entry, so the list changes only through SetItems and
// MoveTextToTop.
QComboBox *HistoryCombo()
{
    auto *combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumWidth(260);
    combo->setDuplicatesEnabled(true);
    // The history is offered as the user types, never filled into the box.
    combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
    return combo;
}

// The first, newest entry is preselected so the last text is prefilled; an empty history also
// clears the edit text.
void SetItems(QComboBox &combo, const QStringList &items)
{
    combo.clear();
    combo.addItems(items);
    combo.setCurrentIndex(items.isEmpty() ? -1 : 0);
    if (items.isEmpty())
        combo.setEditText(QString());
}

QStringList Items(const QComboBox &combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items.append(combo.itemText(i));
    return items;
}

}  // namespace

TTextSearchDialog::TTextSearchDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TTextSearchDialog"));
    setWindowTitle(tr("Search Text"));
    auto *layout = new QVBoxLayout(this);
    // The grid at the top receives the text rows through AddRow; m_topRows is the next free row.
    m_top = new QGridLayout;
    layout->addLayout(m_top);
    cbSearchText = HistoryCombo();
    cbSearchText->setObjectName(QStringLiteral("cbSearchText"));
    AddRow(tr("&Search for:"), cbSearchText);

    auto *row = new QHBoxLayout;
    gbOptions = new QGroupBox(tr("Options"));
    auto *options = new QVBoxLayout(gbOptions);
    cbCaseSensitive = new QCheckBox(tr("C&ase sensitivity"));
    cbWholeWords = new QCheckBox(tr("&Whole words only"));
    cbFromCaret = new QCheckBox(tr("Search from &caret"));
    cbSelectedOnly = new QCheckBox(tr("&Selected text only"));
    cbRegularExpression = new QCheckBox(tr("&Regular expression"));
    for (QCheckBox *box : {cbCaseSensitive, cbWholeWords, cbFromCaret, cbSelectedOnly, cbRegularExpression})
        options->addWidget(box);
    gbDirection = new QGroupBox(tr("Direction"));
    auto *direction = new QVBoxLayout(gbDirection);
    rbForward = new QRadioButton(tr("&Forward"));
    rbBackward = new QRadioButton(tr("&Backward"));
    rbForward->setChecked(true);
    direction->addWidget(rbForward);
    direction->addWidget(rbBackward);
    direction->addStretch();
    row->addWidget(gbOptions);
    row->addWidget(gbDirection);
    layout->addLayout(row);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Each descendant calls this again after adding its own controls.
    NameControlsForAssistiveTools(*this);
}

void TTextSearchDialog::AddRow(const QString &label, QWidget *field)
{
    auto *caption = new QLabel(label);
    // The buddy lets the label's mnemonic move focus to its field.
    caption->setBuddy(field);
    m_top->addWidget(caption, m_topRows, 0);
    m_top->addWidget(field, m_topRows, 1);
    ++m_topRows;
}

QString TTextSearchDialog::SearchText() const { return cbSearchText->currentText(); }
void TTextSearchDialog::SetSearchHistory(const QStringList &history) { SetItems(*cbSearchText, history); }
QStringList TTextSearchDialog::SearchHistory() const { return Items(*cbSearchText); }
bool TTextSearchDialog::Backwards() const { return rbBackward->isChecked(); }

void TTextSearchDialog::SetBackwards(bool backwards)
{
    // Both radio buttons are set explicitly so the pair stays consistent whichever one was checked
    // before.
    rbBackward->setChecked(backwards);
    rbForward->setChecked(!backwards);
}

void TTextSearchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Selects the text of every editable combo so typing replaces the prefilled entry;
    // non-editable combos such as the routine type have no line edit and are skipped.
    for (QComboBox *combo : findChildren<QComboBox *>())
        if (QLineEdit *edit = combo->lineEdit())
            edit->selectAll();
}

void TTextSearchDialog::accept()
{
    // The text goes to the top before the dialog closes, so SearchHistory read after exec starts
    // with it.
    MoveTextToTop(*cbSearchText);
    QDialog::accept();
}

TTextReplaceDialog::TTextReplaceDialog(QWidget *parent) : TTextSearchDialog(parent)
{
    setObjectName(QStringLiteral("TTextReplaceDialog"));
    setWindowTitle(tr("Replace Text"));
    cbReplaceText = HistoryCombo();
    cbReplaceText->setObjectName(QStringLiteral("cbReplaceText"));
    AddRow(tr("Replace with:"), cbReplaceText);
    NameControlsForAssistiveTools(*this);
}

QString TTextReplaceDialog::ReplaceText() const { return cbReplaceText->currentText(); }
void TTextReplaceDialog::SetReplaceHistory(const QStringList &history) { SetItems(*cbReplaceText, history); }
QStringList TTextReplaceDialog::ReplaceHistory() const { return Items(*cbReplaceText); }

void TTextReplaceDialog::accept()
{
    // The replace text is moved first, then the base moves the search text.
    MoveTextToTop(*cbReplaceText);
    TTextSearchDialog::accept();
}

TRoutineSearchDialog::TRoutineSearchDialog(QWidget *parent) : TTextSearchDialog(parent)
{
    setObjectName(QStringLiteral("TRoutineSearchDialog"));
    setWindowTitle(tr("Search Text in Routines"));
    // The routine rows go above the search text.
    QLayoutItem *label = m_top->itemAtPosition(0, 0);
    QLayoutItem *field = m_top->itemAtPosition(0, 1);
    QWidget *labelWidget = label->widget();
    QWidget *fieldWidget = field->widget();
    m_top->removeWidget(labelWidget);
    m_top->removeWidget(fieldWidget);
    m_topRows = 0;
    cbRoutines = HistoryCombo();
    cbRoutines->setObjectName(QStringLiteral("cbRoutines"));
    AddRow(tr("Search in routines:"), cbRoutines);
    cbRoutineType = new QComboBox;
    cbRoutineType->setObjectName(QStringLiteral("cbRoutineType"));
    cbRoutineType->addItems(SearchTypeNames());
    // Index 3 stays selected until SelectRoutineType finds the caller's type.
    cbRoutineType->setCurrentIndex(3);
    AddRow(tr("Type of routines:"), cbRoutineType);
    m_top->addWidget(labelWidget, m_topRows, 0);
    m_top->addWidget(fieldWidget, m_topRows, 1);
    ++m_topRows;
    cbFromCaret->hide();
    cbSelectedOnly->hide();
    gbDirection->hide();
    NameControlsForAssistiveTools(*this);
}

void TRoutineSearchDialog::SetRoutineHistory(const QStringList &history) { SetItems(*cbRoutines, history); }
QStringList TRoutineSearchDialog::RoutineHistory() const { return Items(*cbRoutines); }
QString TRoutineSearchDialog::RoutineMask() const { return cbRoutines->currentText(); }

void TRoutineSearchDialog::SelectRoutineType(const QString &type)
{
    // A type that is not in the list keeps the current selection.
    const int at = cbRoutineType->findText(type, Qt::MatchExactly);
    if (at >= 0)
        cbRoutineType->setCurrentIndex(at);
}

void TRoutineSearchDialog::accept()
{
    // No mask: every routine, said as the mask that means it.
    if (cbRoutines->currentText().trimmed().isEmpty())
        cbRoutines->setEditText(QStringLiteral("*"));
    // Runs after the "*" substitution, so an empty mask is stored in the history as "*".
    MoveTextToTop(*cbRoutines);
    TTextSearchDialog::accept();
}

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TConfirmReplaceDialog"));
    setWindowTitle(tr("Confirm Replace"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *mark = new QLabel(QStringLiteral("?"));
    QFont big = mark->font();
    // The question mark is drawn at three times the label's point size, in bold.
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    mark->setFont(big);
    lblQuestion = new QLabel;
    lblQuestion->setWordWrap(true);
    row->addWidget(mark);
    row->addWidget(lblQuestion, 1);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    btnYes = new QPushButton(tr("&Yes"));
    btnNo = new QPushButton(tr("&No"));
    btnCancel = new QPushButton(tr("Cancel"));
    btnYesToAll = new QPushButton(tr("Yes to &all"));
    // Yes is the default button, so Enter answers for the single occurrence.
    btnYes->setDefault(true);
    for (QPushButton *b : {btnYes, btnNo, btnCancel, btnYesToAll})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // Each button ends the dialog with its own code through done(), which becomes the return value
    // of exec.
    connect(btnYes, &QPushButton::clicked, this, [this] { done(crYes); });
    connect(btnNo, &QPushButton::clicked, this, [this] { done(crNo); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(crCancel); });
    connect(btnYesToAll, &QPushButton::clicked, this, [this] { done(crYesToAll); });
    NameControlsForAssistiveTools(*this);
}

void TConfirmReplaceDialog::SetQuestion(const QString &text) { lblQuestion->setText(text); }
QString TConfirmReplaceDialog::Question() const { return lblQuestion->text(); }

void TConfirmReplaceDialog::PlaceBeside(const QRect &occurrence, const QRect &screen)
{
    // adjustSize runs first so the size used for placement is the real one before the dialog is
    // shown.
    adjustSize();
    const QSize size = frameGeometry().size().expandedTo(sizeHint());
    // x follows the occurrence's left edge but is clamped so the dialog stays inside the screen
    // horizontally.
    int x = qBound(screen.left(), occurrence.left(), qMax(screen.left(), screen.right() - size.width()));
    int y = occurrence.bottom() + 8;
    // The dialog goes 8 px below the occurrence, or 8 px above it when it would pass the screen
    // bottom. Example: occurrence bottom 1000, dialog height 150, screen bottom 1079 gives 1158 >
    // 1079, so it goes above. If that pushes it above the screen top, it is pinned there.
    if (y + size.height() > screen.bottom())
        y = occurrence.top() - 8 - size.height();
    if (y < screen.top())
        y = screen.top();
    move(x, y);
}
