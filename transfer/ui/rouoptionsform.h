#pragma once
// The routine export options: flavour and header text.

#include "transfer/core/routinefile.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TROUOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TROUOptionsForm(QWidget *parent = nullptr);
    TRoutineFormat Format() const;
    // The header as typed (local text).
    QString Header() const;

    QComboBox *cbFormat;   // "ANSI", "Cache", "MSM"
    QLineEdit *edtHeader;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};
