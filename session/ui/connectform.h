#pragma once
// "Select Connection": the modal chooser of a connection profile, with Add,
// Edit and Delete. Its owner runs it and, when it closes with OK, asks
// GetSelectedConnection for the chosen profile.

#include "session/connection.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TConnectForm : public QDialog {
    Q_OBJECT
public:
    explicit TConnectForm(QWidget *parent = nullptr);
    ~TConnectForm() override;

    // Controls, with objectNames equal to these member names.
    QLabel *lblSelect;
    QTreeWidget *lwConnections;  // columns "Connection", "Server", "Database" (hidden)
    QPushButton *btnOK;          // default, closes with OK
    QPushButton *btnCancel;      // closes with Cancel
    QPushButton *btnAdd;         // "Add..."
    QPushButton *btnEdit;        // "Edit..."
    QPushButton *btnDelete;      // "Delete..."

    // False when no profile is selected; otherwise copies the selected
    // profile's five fields into `target` and returns true.
    bool GetSelectedConnection(TConnection &target) const;

    // The profile attached to a list item (owned by the form), or nullptr.
    TConnection *ItemConnection(QTreeWidgetItem *item) const;

public slots:
    // Refills the list from the stored profiles and selects the first one.
    // Runs each time the form is shown.
    void FormShow();
    void lwConnectionsDblClick();
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ClearItems();
    QTreeWidgetItem *AddItem(const TConnection &connection);
};
