/*
 * Lets the user pick globals from the server's list, or type names and masks into an editable box.
 * The list loads just after the dialog is shown. A mask with * or ? narrows it, and pressing OK on
 * a mask reloads the list instead of accepting. Selecting rows writes their names into the box as
 * comma text, which SelectedNames later splits into normalized, de-duplicated server names. While
 * the list is rebuilt, m_loading blocks both selection updates and OK.
 */
#include "transfer/ui/openglobalsform.h"

#include "routine-core/routinerules.h"
#include "session/textconv.h"
#include "session/ui/messages.h"
#include "transfer/globaltransfer.h"
#include "transfer/ui/dialogbuttons.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

TOpenGlobalsForm::TOpenGlobalsForm(TOskConnect &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setWindowTitle(QStringLiteral("Select Globals"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Available Globals:"), this));
    lwRoutines = new QTreeWidget(this);
    lwRoutines->setAccessibleName(QStringLiteral("Available Globals"));
    lwRoutines->setHeaderLabels({QStringLiteral("Name")});
    lwRoutines->setRootIsDecorated(false);
    lwRoutines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(lwRoutines);
    auto *form = new QFormLayout;
    cbName = new QComboBox(this);
    cbName->setEditable(true);
    NameComboBox(cbName, QStringLiteral("Global Name or Mask"));
    form->addRow(QStringLiteral("Global Name or Mask:"), cbName);
    lbType = new QLabel(QStringLiteral("Routine Type:"), this);
    cbType = new QComboBox(this);
    NameComboBox(cbType, QStringLiteral("Routine Type"));
    cbType->addItems({QStringLiteral("INT"), QStringLiteral("MAC"), QStringLiteral("INC")});
    form->addRow(lbType, cbType);
    for (QWidget *w : {static_cast<QWidget *>(lbType), static_cast<QWidget *>(cbType)}) {
        w->setVisible(false);
        w->setEnabled(false);
    }
    layout->addLayout(form);
    AddAcceptCancelRow(this, layout, QStringLiteral("OK"), btnOK, btnCancel);
    connect(btnOK, &QPushButton::clicked, this, &TOpenGlobalsForm::btnOKClick);
    connect(lwRoutines, &QTreeWidget::itemSelectionChanged, this, &TOpenGlobalsForm::SelectionChanged);
    connect(lwRoutines, &QTreeWidget::itemDoubleClicked, this, [this] { btnOKClick(); });
}

void TOpenGlobalsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A short timer defers the load so the dialog paints before the server call blocks the event
    // loop.
    QTimer::singleShot(10, this, &TOpenGlobalsForm::LoadList);
}

void TOpenGlobalsForm::LoadList()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // This is set before clear, because clearing the tree can emit itemSelectionChanged, and
    // SelectionChanged must not overwrite the typed mask then.
    m_loading = true;
    lwRoutines->clear();
    const QByteArray mask = LocalToServer(cbName->currentText().trimmed().toUtf8());
    GuardHandler([&] {
        // Without * or ? an empty mask is passed, so a plain typed name does not narrow the list.
        const bool wild = mask.contains('*') || mask.contains('?');
        for (const QByteArray &name : ListGlobalNames(m_session, wild ? mask : QByteArray()))
            lwRoutines->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf8(ServerToLocal(name))}));
    });
    m_loading = false;
    QApplication::restoreOverrideCursor();
}

void TOpenGlobalsForm::SelectionChanged()
{
    if (m_loading)
        return;
    QStringList names;
    for (QTreeWidgetItem *item : lwRoutines->selectedItems())
        names << item->text(0);
    // An emptied selection keeps whatever the user typed.
    if (names.isEmpty())
        return;
    // For example, selecting rows A and B sets the box to "A,B".
    cbName->setEditText(names.join(QLatin1Char(',')));
}

void TOpenGlobalsForm::btnOKClick()
{
    const QString text = cbName->currentText().trimmed();
    if (text.isEmpty() || m_loading)
        return;
    // For example, "AB*" reloads the list for that mask and keeps the dialog open. A double-click
    // reaches here with the clicked row's name already written into the box.
    if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'))) {
        LoadList();
        return;
    }
    accept();
}

QString TOpenGlobalsForm::NameText() const
{
    return cbName->currentText();
}

QList<QByteArray> TOpenGlobalsForm::SelectedNames() const
{
    QList<QByteArray> names;
    for (const QByteArray &item : CommaTextItems(LocalToServer(NameText().toUtf8()))) {
        // An invalid name stays as typed: the export refuses it by name.
        const QByteArray trimmed = item.trimmed();
        const QByteArray normal = NormalizeGlobalName(trimmed);
        const QByteArray name = normal.isEmpty() ? trimmed : normal;
        // Empty items are dropped, and repeats are kept once in first-seen order. For example, "A,
        // ,A,B" gives two names, for A and B.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}
