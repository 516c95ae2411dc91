/*
 * Start-up dialog offering a new empty routine or one to open, with the recent routines listed
 * below a first entry from MoreRoutinesItem. The radio buttons and the list are kept in step:
 * clicking or pressing anywhere in the list checks "open", and choosing "new" clears the list's
 * selection. WelcomeChoice then reads the finished dialog into what the caller should do: nothing,
 * a new routine, the open dialog for row 0, or a named recent routine.
 */
#include "routine-editor/welcomeform.h"
#include "session/ui/accessiblenames.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TWelcomeForm::TWelcomeForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WelcomeForm"));
    setWindowTitle(tr("Welcome"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(tr("Oskel Routine Editor"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    title->setFont(f);
    layout->addWidget(title);

    rbNew = new QRadioButton(tr("Create a &new empty routine"), this);
    rbNew->setObjectName(QStringLiteral("rbNew"));
    rbOpen = new QRadioButton(tr("&Open an existing routine"), this);
    rbOpen->setObjectName(QStringLiteral("rbOpen"));
    lbRoutines = new QListWidget(this);
    lbRoutines->setAccessibleName(tr("Routines"));
    lbRoutines->setObjectName(QStringLiteral("lbRoutines"));
    // Mouse presses arrive at the list's viewport, not at the list itself, so the filter sits
    // there; eventFilter below handles them.
    lbRoutines->viewport()->installEventFilter(this);
    cbDontShow = new QCheckBox(tr("&Don't show this dialog again"), this);
    cbDontShow->setObjectName(QStringLiteral("cbDontShow"));
    layout->addWidget(rbNew);
    layout->addWidget(rbOpen);
    layout->addWidget(lbRoutines, 1);
    layout->addWidget(cbDontShow);

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QDialogButtonBox::Ok);
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(rbNew, &QRadioButton::clicked, this, &TWelcomeForm::rbNewClick);
    connect(rbOpen, &QRadioButton::clicked, this, &TWelcomeForm::rbOpenClick);
    connect(lbRoutines, &QListWidget::itemClicked, this, &TWelcomeForm::lbRoutinesClick);
    connect(lbRoutines, &QListWidget::itemDoubleClicked, this, &TWelcomeForm::lbRoutinesDblClick);

    // "Open" is the starting choice, and until the caller passes the recent routines the list
    // holds only the row 0 entry.
    rbOpen->setChecked(true);
    SetRecentRoutines({});
    resize(360, 320);
    NameControlsForAssistiveTools(*this);
}

void TWelcomeForm::SetRecentRoutines(const QStringList &mruItems)
{
    lbRoutines->clear();
    lbRoutines->addItem(MoreRoutinesItem());
    for (const QString &entry : mruItems) {
        // Text from the last dot on is dropped for display, e.g. "A.B.C" shows as "A.B"; an entry
        // without a dot stays whole.
        const int dot = int(entry.lastIndexOf(QLatin1Char('.')));
        lbRoutines->addItem(dot < 0 ? entry : entry.left(dot));
    }
    // Preselects the most recent routine in row 1 when there is one, else the row 0 entry.
    lbRoutines->setCurrentRow(lbRoutines->count() > 1 ? 1 : 0);
}

void TWelcomeForm::rbNewClick()
{
    lbRoutines->clearSelection();
    // Clearing the current item as well leaves no selection, so a later click on "open" falls back
    // to row 0.
    lbRoutines->setCurrentItem(nullptr);
}

void TWelcomeForm::rbOpenClick()
{
    rbOpen->setChecked(true);
    // Row 0 is chosen only when nothing is selected, so a routine picked earlier stays picked.
    if (lbRoutines->selectedItems().isEmpty() && lbRoutines->count() > 0)
        lbRoutines->setCurrentRow(0);
}

void TWelcomeForm::lbRoutinesClick() { rbOpen->setChecked(true); }

void TWelcomeForm::lbRoutinesDblClick()
{
    rbOpen->setChecked(true);
    // A double-click both chooses "open" and closes the dialog as OK.
    accept();
}

bool TWelcomeForm::eventFilter(QObject *watched, QEvent *event)
{
    // A mouse press anywhere in the list (an item or the empty space) chooses "open".
    if (watched == lbRoutines->viewport() && event->type() == QEvent::MouseButtonPress)
        rbOpen->setChecked(true);
    // The press still goes on to the list, so the pressed item is selected as usual.
    return QDialog::eventFilter(watched, event);
}

TWelcomeChoice WelcomeChoice(const TWelcomeForm &form, bool accepted)
{
    TWelcomeChoice choice;
    // A cancelled dialog gives the default TWelcomeChoice unchanged.
    if (!accepted)
        return choice;
    if (form.rbNew->isChecked()) {
        choice.Kind = TWelcomeChoice::wcNewRoutine;
        return choice;
    }
    const QList<QListWidgetItem *> selected = form.lbRoutines->selectedItems();
    // No selection counts as row 0, so "open" with nothing picked leads to the open dialog rather
    // than to a routine.
    const int row = selected.isEmpty() ? 0 : form.lbRoutines->row(selected.first());
    if (row <= 0) {
        choice.Kind = TWelcomeChoice::wcOpenDialog;
        return choice;
    }
    choice.Kind = TWelcomeChoice::wcOpenRoutine;
    // A row above 0 came from a selected item, so item(row) exists here.
    choice.Routine = form.lbRoutines->item(row)->text();
    return choice;
}
