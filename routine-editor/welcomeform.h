#pragma once
// The welcome dialog shown at start: create a new routine, open the Open
// dialog ("More routines...") or reopen a recently used routine.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;

class TWelcomeForm : public QDialog {
    Q_OBJECT
public:
    explicit TWelcomeForm(QWidget *parent = nullptr);

    // The list: "More routines..." first, then every recently-used entry
    // without its type suffix, in list order. The most recent routine (or
    // "More routines..." when there is none) starts selected.
    void SetRecentRoutines(const QStringList &mruItems);

    QRadioButton *rbNew;         // "Create a &new empty routine"
    QRadioButton *rbOpen;        // "&Open an existing routine"
    QListWidget *lbRoutines;
    QCheckBox *cbDontShow;       // "&Don't show this dialog again"
    QPushButton *btnOK;
    QPushButton *btnCancel;

    static QString MoreRoutinesItem() { return QStringLiteral("More routines..."); }

public slots:
    void rbNewClick();
    void rbOpenClick();
    void lbRoutinesClick();
    void lbRoutinesDblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// What the welcome dialog asks for after OK.
struct TWelcomeChoice {
    enum TKind { wcNothing, wcNewRoutine, wcOpenDialog, wcOpenRoutine } Kind = wcNothing;
    QString Routine;  // for wcOpenRoutine: the item text
};

// The choice of a closed dialog (`accepted` false gives wcNothing).
TWelcomeChoice WelcomeChoice(const TWelcomeForm &form, bool accepted);
