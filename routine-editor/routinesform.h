#pragma once
// The routine selection dialogs: TRoutinesForm lists the routine names of the
// server (through wo^%srv) filtered by the mask in the name box; the Open and
// Save As dialogs are its two descendants.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TOskConnect;

class TRoutinesForm : public QDialog {
    Q_OBJECT
public:
    TRoutinesForm(TOskConnect &session, QWidget *parent = nullptr);

    QTreeWidget *lwRoutines;   // "Available Routines:", one column "Name"
    QComboBox *cbName;         // "Routine Name or Mask:", editable, with history
    QComboBox *cbType;         // "Routine Type:" INT, MAC, INC
    QLabel *lbType;
    QDialogButtonBox *Buttons;

    // The name box text and the type box text, trimmed.
    QString RoutineNameText() const;
    QString RoutineTypeText() const;
    // Preselects a type; an empty or unknown one selects the first.
    void SetRoutineType(const QString &type);

    // Loads the names of the server's routines matching the name box mask.
    // A failing request shows "Error occured while read routine names." and
    // its message. Runs 10 ms after the dialog is shown, on a type change and
    // on OK with a mask.
    void LoadNames();
    bool Loading() const { return m_loading; }
    QStringList Names() const;

    // OK: empty name box does nothing; a mask reloads the list and stays;
    // a name closes the dialog with OK. The name goes to the top of the history.
    void OkClick();

    // The name box history (shared by the dialogs of one run), newest first.
    static QStringList &History();
    static constexpr int kHistoryLimit = 32;
    // Moves `text` to the top of `history` (an equal entry is removed first; the
    // history is cut to fewer than kHistoryLimit entries before the insertion).
    static void AddToHistory(QStringList &history, const QString &text);

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    virtual void NamesLoaded() {}

private:
    void SelectionChanged();

    TOskConnect &m_session;
    bool m_loading = false;
    bool m_loadScheduled = false;
};

class TOpenRoutineForm : public TRoutinesForm {
    Q_OBJECT
public:
    TOpenRoutineForm(TOskConnect &session, QWidget *parent = nullptr);

protected:
    void NamesLoaded() override;
};

class TSaveRoutineForm : public TRoutinesForm {
    Q_OBJECT
public:
    TSaveRoutineForm(TOskConnect &session, QWidget *parent = nullptr);
    // The name copied into the name box (selected and focused) after loading.
    QString PrefilledName;

protected:
    void NamesLoaded() override;
};
