/*
 * Edits one connection profile in a form layout of labelled fields. A transport combo decides
 * which rows are visible. SetConnection loads a profile into the fields and Connection reads them
 * back as a new TConnection; the caller runs the dialog between the two calls. TransportChanged
 * keeps row visibility in step with cbTransport. btnOKClick checks the transport's own fields
 * before accepting, and FormShow fills defaults on each non-spontaneous show. The Database row is
 * kept hidden, but its text still travels in and out with the profile.
 */
#include "session/ui/editconnectionform.h"
#include "session/ui/named.h"

#include "session/textconv.h"
#include "session/ui/messages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

TEditConnectionForm::TEditConnectionForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditConnectionForm"));
    setWindowTitle(QStringLiteral("Edit Connection"));

    lblName = Named(new QLabel(QStringLiteral("Connection Name:")), "lblName");
    edtName = Named(new QLineEdit, "edtName");
    lblTransport = Named(new QLabel(QStringLiteral("Connect through:")), "lblTransport");
    cbTransport = Named(new QComboBox, "cbTransport");
    lblSshDestination = Named(new QLabel(QStringLiteral("SSH host:")), "lblSshDestination");
    edtSshDestination = Named(new QLineEdit, "edtSshDestination");
    lblRemoteCommand = Named(new QLabel(QStringLiteral("Remote command:")), "lblRemoteCommand");
    edtRemoteCommand = Named(new QLineEdit, "edtRemoteCommand");
    lblSocketPath = Named(new QLabel(QStringLiteral("Socket path:")), "lblSocketPath");
    edtSocketPath = Named(new QLineEdit, "edtSocketPath");
    lblServer = Named(new QLabel(QStringLiteral("Server:")), "lblServer");
    edtServer = Named(new QLineEdit, "edtServer");
    lblPort = Named(new QLabel(QStringLiteral("Port:")), "lblPort");
    edtPort = Named(new QLineEdit, "edtPort");
    lblDatabase = Named(new QLabel(QStringLiteral("Database:")), "lblDatabase");
    edtDatabase = Named(new QLineEdit, "edtDatabase");
    lblEncoding = Named(new QLabel(QStringLiteral("Encoding:")), "lblEncoding");
    cbEncoding = Named(new QComboBox, "cbEncoding");
    btnOK = Named(new QPushButton(QStringLiteral("OK")), "btnOK");
    btnCancel = Named(new QPushButton(QStringLiteral("Cancel")), "btnCancel");
    lblName->setBuddy(edtName);
    lblTransport->setBuddy(cbTransport);
    lblSshDestination->setBuddy(edtSshDestination);
    lblRemoteCommand->setBuddy(edtRemoteCommand);
    lblSocketPath->setBuddy(edtSocketPath);
    cbTransport->setEditable(false);
    for (const TTransportKind kind : {TTransportKind::Tcp, TTransportKind::Ssh, TTransportKind::LocalSocket})
        cbTransport->addItem(TransportKindName(kind), int(kind));
    edtSshDestination->setPlaceholderText(QStringLiteral("[user@]host[:port]"));
    edtRemoteCommand->setPlaceholderText(DefaultRemoteCommand());
    lblServer->setBuddy(edtServer);
    lblPort->setBuddy(edtPort);
    lblDatabase->setBuddy(edtDatabase);
    lblEncoding->setBuddy(cbEncoding);

    // The encoding list; not editable, so only its entries can be chosen.
    cbEncoding->setEditable(false);
    cbEncoding->addItems(EncodingList());
    // Index -1 means no encoding is chosen. Connection then yields an empty Encoding, and FormShow
    // later picks entry 0.
    cbEncoding->setCurrentIndex(-1);

    // The namespace is not edited here, but a profile's value is kept and saved.
    lblDatabase->setVisible(false);
    edtDatabase->setVisible(false);

    auto *picture = Named(new QLabel, "imgPicture");
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto *fields = new QFormLayout;
    // Kept so that TransportChanged can hide whole rows, labels included.
    m_fields = fields;
    fields->addRow(lblName, edtName);
    fields->addRow(lblTransport, cbTransport);
    fields->addRow(lblServer, edtServer);
    fields->addRow(lblPort, edtPort);
    fields->addRow(lblSshDestination, edtSshDestination);
    fields->addRow(lblRemoteCommand, edtRemoteCommand);
    fields->addRow(lblSocketPath, edtSocketPath);
    fields->addRow(lblDatabase, edtDatabase);
    fields->addRow(lblEncoding, cbEncoding);
    // Hides the Database row as a whole, label and field.
    fields->setRowVisible(edtDatabase, false);

    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *right = new QVBoxLayout;
    right->addLayout(fields);
    right->addStretch();
    right->addLayout(buttons);

    auto *main = new QHBoxLayout(this);
    main->addWidget(picture);
    main->addLayout(right, 1);

    connect(btnOK, &QPushButton::clicked, this, &TEditConnectionForm::btnOKClick);
    // The combo was filled before this connect, so selecting its first entry did not reach the
    // slot. The call on the next line sets the rows for that entry, which is TCP, showing server
    // and port.
    connect(cbTransport, &QComboBox::currentIndexChanged, this, &TEditConnectionForm::TransportChanged);
    TransportChanged();
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Width 360; the height is the layout's preferred height with the TCP rows showing.
    resize(360, sizeHint().height());
}

void TEditConnectionForm::SetNameReadOnly(bool readOnly)
{
    edtName->setReadOnly(readOnly);
    QPalette palette = edtName->palette();
    // When read-only, Base takes the Button colour so the field looks inactive. When writable, a
    // default QPalette restores the normal look.
    if (readOnly)
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    else
        palette = QPalette();
    edtName->setPalette(palette);
    // NoFocus keeps Tab from stopping on a field that cannot be edited.
    edtName->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
}

bool TEditConnectionForm::NameReadOnly() const { return edtName->isReadOnly(); }

void TEditConnectionForm::SetConnection(const TConnection &connection)
{
    edtName->setText(connection.Name);
    edtServer->setText(connection.Server);
    edtPort->setText(connection.Port);
    edtDatabase->setText(connection.Database);
    // findData returns -1 for a Transport value that is not in the list, and qMax turns that into
    // index 0. A changed index fires TransportChanged, so the visible rows follow.
    cbTransport->setCurrentIndex(qMax(0, cbTransport->findData(int(connection.Transport))));
    edtSshDestination->setText(connection.SshDestination);
    edtRemoteCommand->setText(connection.RemoteCommand);
    edtSocketPath->setText(connection.SocketPath);
    int index = -1;
    for (int i = 0; i < cbEncoding->count(); ++i)
        if (!connection.Encoding.isEmpty() && SameEncodingName(cbEncoding->itemText(i), connection.Encoding)) {
            index = i;
            break;
        }
    cbEncoding->setCurrentIndex(index);
}

TConnection TEditConnectionForm::Connection() const
{
    TConnection c;
    c.Name = edtName->text();
    c.Server = edtServer->text();
    c.Port = edtPort->text();
    c.Database = edtDatabase->text();
    // With no selection this returns an empty string rather than whatever text the combo holds.
    c.Encoding = cbEncoding->currentIndex() >= 0 ? cbEncoding->currentText() : QString();
    c.Transport = Transport();
    // These three are trimmed; name, server and port are taken exactly as typed.
    c.SshDestination = edtSshDestination->text().trimmed();
    c.RemoteCommand = edtRemoteCommand->text().trimmed();
    c.SocketPath = edtSocketPath->text().trimmed();
    return c;
}

TTransportKind TEditConnectionForm::Transport() const
{
    // With no current item, currentData is invalid and toInt gives 0, which is cast to
    // TTransportKind as it is.
    return TTransportKind(cbTransport->currentData().toInt());
}

void TEditConnectionForm::TransportChanged()
{
    const TTransportKind kind = Transport();
    // Only the chosen kind's rows are shown. Hidden fields keep their text, and Connection still
    // returns it.
    m_fields->setRowVisible(edtServer, kind == TTransportKind::Tcp);
    m_fields->setRowVisible(edtPort, kind == TTransportKind::Tcp);
    m_fields->setRowVisible(edtSshDestination, kind == TTransportKind::Ssh);
    m_fields->setRowVisible(edtRemoteCommand, kind == TTransportKind::Ssh);
    m_fields->setRowVisible(edtSocketPath, kind == TTransportKind::LocalSocket);
}

void TEditConnectionForm::btnOKClick()
{
    QString why;
    if (Transport() == TTransportKind::Ssh) {
        TSshTarget target;
        if (!target.Parse(edtSshDestination->text(), &why)) {
            ShowError(why);
            edtSshDestination->setFocus();
            return;
        }
    } else if (Transport() == TTransportKind::LocalSocket && edtSocketPath->text().trimmed().isEmpty()) {
        ShowError(QStringLiteral("The socket path is empty."));
        edtSocketPath->setFocus();
        return;
    }
    // TCP fields are not checked here.
    accept();
}

void TEditConnectionForm::FormShow()
{
    // With a read-only name, the profile is being edited, so focus starts on the server field
    // instead.
    if (edtName->isReadOnly())
        edtServer->setFocus();
    // Entry 0 is chosen only when no encoding is selected, so a profile's matching encoding is
    // kept.
    if (cbEncoding->count() > 0 && cbEncoding->currentIndex() < 0)
        cbEncoding->setCurrentIndex(0);
    // The port default fills only an empty field; a stored port is left as it is.
    if (edtPort->text().isEmpty())
        edtPort->setText(QStringLiteral("5002"));
}

void TEditConnectionForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only programmatic shows apply the defaults, as in the chooser.
    if (!event->spontaneous())
        FormShow();
}
