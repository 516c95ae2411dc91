#pragma once
// "Data Options": the fetch count and the caption length of the global tree.

#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Up and down arrows tied to an edit field: they step the number in it by
// one between Min and Max, without wrapping. The field stays free text.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    // The arrows' accessible names are `name` with "up" and "down".
    TUpDown(QLineEdit *associate, const QString &name, QWidget *parent = nullptr);
    int Min = 0;
    int Max = 32767;
    // The position: the field's number, clamped to Min..Max (Min when it is no number).
    int Position() const;
    void SetPosition(int position);
    QToolButton *btnUp;
    QToolButton *btnDown;

public slots:
    void StepUp() { Step(1); }
    void StepDown() { Step(-1); }

private:
    void Step(int delta);
    QLineEdit *m_associate;
};

class TDataOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TDataOptionsForm(QWidget *parent = nullptr);

    QLabel *lblFetchCount;  // "Fetch Count:"
    QLineEdit *FetchEdit;
    TUpDown *udFetchCount;
    QLabel *lblMaxLen;      // "Limit Strings in Tree up to:"
    QLineEdit *LenEdit;
    TUpDown *udMaxLen;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// Runs the dialog over the current values; on OK stores the typed values in
// them (40 and 200 for text that is not a number) and returns true.
bool EditDataOptions(int &fetchTimes, int &maxLen, QWidget *parent = nullptr);
