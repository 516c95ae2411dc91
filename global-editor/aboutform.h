#pragma once
// "About Oskel Global Editor", and the help document of the Help menu.

#include <QDialog>
#include <QString>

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

// The manual's path for a program in `programDir`: "../doc/osktools.pdf"
// (the build tree and a portable install) or "../share/doc/oskel/osktools.pdf"
// (an install under a prefix), absolute. The first that exists wins; when
// neither exists the first is returned.
QString HelpDocumentPath(const QString &programDir);
// Opens the manual with the desktop's viewer; a missing file is not
// reported (returns false, shows nothing).
bool OpenHelpDocument();
