/*
 * Runs the connection chooser: a list of stored profiles with Add, Edit and Delete buttons and
 * OK/Cancel. Each list row is a TConnectionItem that holds its own copy of a profile, so
 * ItemConnection and the click handlers reach profiles through the selected row. Each
 * non-spontaneous show rebuilds the list from storage through ListConnections and ReadConnection
 * and selects the first row. Add, Edit and Delete first write to storage (WriteConnection,
 * DeleteConnection) and then update the row. Adding and editing go through a TEditConnectionForm
 * that is run by ExecDialog.
 */
#include "session/ui/connectform.h"
#include "session/ui/named.h"

#include "session/ui/editconnectionform.h"
#include "session/ui/messages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A list item that owns its profile: removing the item frees it.
class TConnectionItem : public QTreeWidgetItem {
public:
    // Refresh runs straight away, so the row never shows blank columns.
    explicit TConnectionItem(const TConnection &connection) : Connection(connection)
    {
        Refresh();
    }
    // Rewrites the three column texts from Connection. Call it after changing Connection in place,
    // as btnEditClick does. Column 2 holds the Database, which the list hides.
    void Refresh()
    {
        setText(0, Connection.Name);
        setText(1, ConnectionTarget(Connection));
        setText(2, Connection.Database);
    }
    // The row's own copy of the profile. Pointers returned by ItemConnection point here and become
    // invalid when the item is deleted.
    TConnection Connection;
};


}  // namespace

TConnectForm::TConnectForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConnectForm"));
    setWindowTitle(QStringLiteral("Select Connection"));

    auto *picture = Named(new QLabel, "imgPicture");
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    lblSelect = Named(new QLabel(QStringLiteral("Select Available Connection:")), "lblSelect");
    lwConnections = Named(new QTreeWidget, "lwConnections");
    lwConnections->setColumnCount(3);
    lwConnections->setHeaderLabels({QStringLiteral("Connection"), QStringLiteral("Server"), QStringLiteral("Database")});
    lwConnections->setRootIsDecorated(false);
    lwConnections->setItemsExpandable(false);
    lwConnections->setUniformRowHeights(true);
    lwConnections->setSelectionMode(QAbstractItemView::SingleSelection);
    lwConnections->setSelectionBehavior(QAbstractItemView::SelectRows);
    lwConnections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lwConnections->setAllColumnsShowFocus(true);
    lwConnections->setColumnWidth(0, 150);
    lwConnections->setColumnWidth(1, 150);
    lwConnections->setColumnWidth(2, 209);
    // The Database column keeps its text in each row but is not shown, so only the Connection and
    // Server columns are visible.
    lwConnections->setColumnHidden(2, true);
    lblSelect->setBuddy(lwConnections);

    btnOK = Named(new QPushButton(QStringLiteral("OK")), "btnOK");
    btnCancel = Named(new QPushButton(QStringLiteral("Cancel")), "btnCancel");
    btnAdd = Named(new QPushButton(QStringLiteral("Add...")), "btnAdd");
    btnEdit = Named(new QPushButton(QStringLiteral("Edit...")), "btnEdit");
    btnDelete = Named(new QPushButton(QStringLiteral("Delete...")), "btnDelete");
    // OK is the only default button, so Enter accepts the dialog. The other buttons have
    // autoDefault turned off, so giving them focus does not take Enter away from OK.
    btnOK->setDefault(true);
    for (QPushButton *b : {btnCancel, btnAdd, btnEdit, btnDelete})
        b->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnDelete);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *right = new QVBoxLayout;
    right->addWidget(lblSelect);
    right->addWidget(lwConnections, 1);
    right->addLayout(buttons);

    auto *main = new QHBoxLayout(this);
    main->addWidget(picture);
    main->addLayout(right, 1);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, &TConnectForm::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TConnectForm::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TConnectForm::btnDeleteClick);
    // A double click accepts only if a row is selected (see lwConnectionsDblClick).
    connect(lwConnections, &QTreeWidget::itemDoubleClicked, this, &TConnectForm::lwConnectionsDblClick);
    resize(480, 300);
}

TConnectForm::~TConnectForm() = default;

TConnection *TConnectForm::ItemConnection(QTreeWidgetItem *item) const
{
    // dynamic_cast yields null both for a null item and for an item of another type, so either
    // case returns nullptr.
    auto *ci = dynamic_cast<TConnectionItem *>(item);
    return ci ? &ci->Connection : nullptr;
}

static QTreeWidgetItem *SelectedItem(const QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    // The list uses single selection, so there is at most one selected item. This returns it, or
    // null when nothing is selected.
    return selected.isEmpty() ? nullptr : selected.first();
}

bool TConnectForm::GetSelectedConnection(TConnection &target) const
{
    // With no selection, ItemConnection gets null and returns null, so the method returns false
    // and leaves target untouched.
    const TConnection *c = ItemConnection(SelectedItem(lwConnections));
    if (!c)
        return false;
    target = *c;
    return true;
}

void TConnectForm::ClearItems()
{
    lwConnections->clear();  // deletes the items and with them their profiles
}

QTreeWidgetItem *TConnectForm::AddItem(const TConnection &connection)
{
    auto *item = new TConnectionItem(connection);
    lwConnections->addTopLevelItem(item);
    return item;
}

void TConnectForm::FormShow()
{
    // Clearing first stops repeated shows from adding the same rows twice.
    ClearItems();
    QStringList names;
    ListConnections(names);
    for (const QString &name : names) {
        TConnection c;
        ReadConnection(name, c);
        // Name is set from the stored key after the read, so the row always shows the key it was
        // listed under.
        c.Name = name;
        AddItem(c);
    }
    // The first row is made both current and selected. GetSelectedConnection reads selectedItems,
    // so this lets OK work straight away, and keyboard focus starts on that row.
    if (lwConnections->topLevelItemCount() > 0) {
        QTreeWidgetItem *first = lwConnections->topLevelItem(0);
        lwConnections->setCurrentItem(first);
        first->setSelected(true);
    }
}

void TConnectForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only programmatic shows reload, so the list is not rebuilt while the user is
    // working in it.
    if (!event->spontaneous())
        FormShow();
}

void TConnectForm::lwConnectionsDblClick()
{
    if (SelectedItem(lwConnections))
        accept();
}

void TConnectForm::btnAddClick()
{
    TEditConnectionForm editor(this);
    // The same editor is reopened after an error, so the user's input is kept. Only Cancel or a
    // successful save leaves the loop.
    for (;;) {
        if (ExecDialog(editor) != QDialog::Accepted)
            return;
        const TConnection c = editor.Connection();
        // Profile keys are case-insensitive in the registry, so "test" would
        // overwrite "Test" there: names that differ only in case are duplicates.
        bool duplicate = false;
        for (int i = 0; i < lwConnections->topLevelItemCount(); ++i)
            if (lwConnections->topLevelItem(i)->text(0).compare(c.Name, Qt::CaseInsensitive) == 0)
                duplicate = true;
        if (duplicate) {
            ShowError(QStringLiteral("This connection name already exist. Change name."));
            continue;
        }
        QString why;
        // Runs after the duplicate test. IsValidConnectionName fills why with the text shown in
        // the error.
        if (!IsValidConnectionName(c.Name, &why)) {
            ShowError(why);
            continue;
        }
        // The profile is stored first and then listed. The new row goes to the end and is not
        // selected.
        WriteConnection(c);
        AddItem(c);
        return;
    }
}

void TConnectForm::btnEditClick()
{
    QTreeWidgetItem *item = SelectedItem(lwConnections);
    auto *ci = dynamic_cast<TConnectionItem *>(item);
    if (!ci)
        return;
    TEditConnectionForm editor(this);
    // The name is the storage key, so it cannot be changed while editing.
    editor.SetNameReadOnly(true);
    editor.SetConnection(ci->Connection);
    if (ExecDialog(editor) != QDialog::Accepted)
        return;
    const TConnection edited = editor.Connection();
    // Fields are copied one by one, so Name and any TConnection field not listed here keep the
    // row's original values.
    ci->Connection.Encoding = edited.Encoding;
    ci->Connection.Server = edited.Server;
    ci->Connection.Port = edited.Port;
    ci->Connection.Database = edited.Database;
    ci->Connection.Transport = edited.Transport;
    ci->Connection.SshDestination = edited.SshDestination;
    ci->Connection.RemoteCommand = edited.RemoteCommand;
    ci->Connection.SocketPath = edited.SocketPath;
    // Refresh brings the visible columns in line with the edited profile after it has been saved.
    WriteConnection(ci->Connection);
    ci->Refresh();
}

void TConnectForm::btnDeleteClick()
{
    QTreeWidgetItem *item = SelectedItem(lwConnections);
    auto *ci = dynamic_cast<TConnectionItem *>(item);
    if (!ci)
        return;
    // Column 0 holds the profile's Name, which Refresh set.
    const QString question = QStringLiteral("Are you sure delete connection\n\"") + ci->text(0) + QStringLiteral("\"?");
    if (AskConfirmation(question, mbYes | mbNo) != mbYes)
        return;
    // Deleting the item removes it from the tree and frees its profile. ci must not be used after
    // this line.
    DeleteConnection(ci->Connection.Name);
    delete ci;
}
