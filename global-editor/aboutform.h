#pragma once
// "About Oskel Global Editor"; the Help menu's manual is in helpdocument.h.

#include <QDialog>
#include <QString>

#include "session/ui/helpdocument.h"

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);
    QLabel *lblProduct;
    QLabel *lblVersion;  // "Version 1.27"
    QPushButton *btnOK;
};
