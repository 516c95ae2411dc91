#pragma once
// "About Oskel Routine Editor", and the help document of the Help menu.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);
    QLabel *lblProduct;  // three lines
    QLabel *lblVersion;  // "Version 1.27"
    QPushButton *btnOK;
};

// The manual's path for a program in `programDir`: "../doc/osktools.pdf"
// (the build tree and a portable install) or "../share/doc/oskel/osktools.pdf"
// (an install under a prefix), made absolute with "." and ".." resolved. The
// first that exists wins; when neither exists the first is returned.
QString HelpDocumentPath(const QString &programDir);
// Opens the manual of the running program with the desktop's viewer. A
// missing file is not reported: returns false and shows nothing.
bool OpenHelpDocument();
