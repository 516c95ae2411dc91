#pragma once
// The About box of both programs: the program's picture, three product lines,
// "Version 1.27" and OK. Each program gives its name, subject and picture.

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // Caption "About " + programName; product lines programName, "for " +
    // subject + " on GT.M servers", "Oskel Group".
    TAboutForm(const QString &programName, const QString &subject, const QPixmap &picture,
               QWidget *parent = nullptr);
    QLabel *lblProduct;  // three lines
    QLabel *lblVersion;  // "Version 1.27"
    QPushButton *btnOK;
};
