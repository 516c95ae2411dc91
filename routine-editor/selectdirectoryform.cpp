/*
 * Builds a modal list of the given directories, one row each under a single "Directory" column,
 * with OK and Cancel; a double-click on a row accepts just as OK does. The caller may preselect a
 * row with SelectDirectory before running the dialog and reads the result with SelectedDirectory
 * afterwards; the tree's selection is the only state the two share.
 */
#include "routine-editor/selectdirectoryform.h"
#include "session/ui/accessiblenames.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

TSelectDirectoryForm::TSelectDirectoryForm(const QString &routineName, const QStringList &directories, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Directory") + QStringLiteral(" of ") + routineName);
    auto *layout = new QVBoxLayout(this);
    lbPrompt = new QLabel(QStringLiteral("Select one of the following directory of routines:"), this);
    layout->addWidget(lbPrompt);
    lwDirectories = new QTreeWidget(this);
    lwDirectories->setColumnCount(1);
    lwDirectories->setHeaderLabels({QStringLiteral("Directory")});
    lwDirectories->setRootIsDecorated(false);
    for (const QString &d : directories)
        lwDirectories->addTopLevelItem(new QTreeWidgetItem(QStringList{d}));
    layout->addWidget(lwDirectories);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lwDirectories, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    NameControlsForAssistiveTools(*this);
}

QString TSelectDirectoryForm::SelectedDirectory() const
{
    const QList<QTreeWidgetItem *> selected = lwDirectories->selectedItems();
    // With several rows selected only the first in the returned list counts; an empty selection
    // gives an empty string.
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

void TSelectDirectoryForm::SelectDirectory(const QString &directory)
{
    for (int i = 0; i < lwDirectories->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lwDirectories->topLevelItem(i);
        // Every row is set, not only the match, so an earlier selection is cleared; rows with
        // equal names all become selected, and a name not in the list leaves none selected.
        item->setSelected(item->text(0) == directory);
    }
}
