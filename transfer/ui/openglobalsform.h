#pragma once
// The global selection dialog: the server's global names, narrowed by a mask
// with "*" or "?"; OK returns the name box text, which holds the selected
// names as comma text.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class TOskConnect;

class TOpenGlobalsForm : public QDialog {
    Q_OBJECT
public:
    explicit TOpenGlobalsForm(TOskConnect &session, QWidget *parent = nullptr);
    // The name box text (local text).
    QString NameText() const;
    // The names of the name box text: a comma text, each name with its "^".
    QList<QByteArray> SelectedNames() const;

    QTreeWidget *lwRoutines;  // "Available Globals:", one column "Name", several rows selectable
    QComboBox *cbName;        // "Global Name or Mask:"
    QLabel *lbType;           // hidden and disabled: globals have no type
    QComboBox *cbType;
    QPushButton *btnOK;
    QPushButton *btnCancel;

public slots:
    // Fills the list with the server's globals (hourglass meanwhile), only
    // those matching the name box when it holds a mask.
    void LoadList();
    void btnOKClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SelectionChanged();
    TOskConnect &m_session;
    bool m_loading = false;
};
