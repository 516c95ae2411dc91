#pragma once
// The routine import wizard: pick the flavour and the target directory, then
// the routines, then watch the import (and compile) run with Cancel at hand.

#include "transfer/core/routinefile.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class TOskConnect;

class TRouImportForm : public QDialog {
    Q_OBJECT
public:
    TRouImportForm(TOskConnect &session, const QString &fileName, QWidget *parent = nullptr);
    // One row per routine source directory of the server (local text).
    void SetDirectories(const QStringList &dirs);

    QStackedWidget *NB;
    QWidget *PageOptions, *PageList, *PageResult;
    QGroupBox *rgFormat;  // "ANSI", "MSM", "Cache"
    QButtonGroup *rgFormatItems;
    QLineEdit *edtHeader, *edtInfo;
    QLabel *lbDirs;
    QTreeWidget *lwDirs;
    QListWidget *lbNames;
    QGroupBox *rgOwerwrite;  // "Overwrite all", "Don't overwrite", "Ask about each to confirm"
    QButtonGroup *rgOwerwriteItems;
    QCheckBox *cbCompile;
    QPushButton *btnCheckAll, *btnUncheckAll;
    QPlainTextEdit *memo;
    QProgressBar *pbImport;   // the selected routines written so far
    QLabel *lbImportCount;    // "N routine(s) done" and the time taken
    QPushButton *btnBack, *btnNext, *btnClose;

    bool Interrupted() const { return m_interrupted; }
    bool Idle() const { return m_idle; }
    QString TargetDirectory() const { return m_dir; }

public slots:
    void rgFormatClick();
    void btnNextClick();
    void btnBackClick();
    void btnCloseClick();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildList();
    void RunImport();
    void AddMemo(const QByteArray &serverText);
    TOskConnect &m_session;
    QString m_fileName;
    QString m_dir;
    bool m_interrupted = false;
    bool m_idle = true;
};
