#pragma once
// "Edit Connection": the modal editor of one connection profile, used by the
// chooser (connectform.h) for Add and Edit.

#include "session/connection.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TEditConnectionForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditConnectionForm(QWidget *parent = nullptr);

    // Controls, with objectNames equal to these member names.
    QLabel *lblName;
    QLineEdit *edtName;
    QLabel *lblTransport;
    QComboBox *cbTransport;   // "Connect through": "TCP", "SSH", "Local socket"
    QLabel *lblServer;
    QLineEdit *edtServer;
    QLabel *lblPort;
    QLineEdit *edtPort;
    QLabel *lblDatabase;     // hidden, like edtDatabase
    QLineEdit *edtDatabase;  // hidden; keeps and saves its value
    QLabel *lblSshDestination;   // SSH only
    QLineEdit *edtSshDestination;
    QLabel *lblRemoteCommand;    // SSH only
    QLineEdit *edtRemoteCommand;
    QLabel *lblSocketPath;       // Local socket only
    QLineEdit *edtSocketPath;
    QLabel *lblEncoding;
    QComboBox *cbEncoding;   // the encoding list; accepts only its entries
    QPushButton *btnOK;      // default
    QPushButton *btnCancel;

    // Editing an existing profile: the name field becomes read-only with the
    // button-face colour.
    void SetNameReadOnly(bool readOnly);
    bool NameReadOnly() const;

    // Fills the fields from `connection`; the encoding list selects the entry
    // equal to its Encoding (by the encoding-name rule), or none.
    void SetConnection(const TConnection &connection);
    // The fields as a profile (Encoding: the selected entry, empty when none).
    TConnection Connection() const;

    // The transport chosen in cbTransport.
    TTransportKind Transport() const;

public slots:
    // Shows the fields of the transport chosen (TCP: server and port).
    void TransportChanged();
    // OK: an SSH destination or a socket path that cannot be used is said
    // (through the message layer) and the form stays open.
    void btnOKClick();

    // What happens each time the form is shown: focus to edtServer when the
    // name is read-only, "UTF-8" selected when no encoding is, "5002" in an
    // empty port field. Called from showEvent; tests may call it directly.
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    class QFormLayout *m_fields = nullptr;
};
