#pragma once
// TSelectDirectoryForm: the choice of a routine source directory for a save.

#include <QDialog>
#include <QStringList>

class QLabel;
class QTreeWidget;

class TSelectDirectoryForm : public QDialog {
    Q_OBJECT
public:
    // Caption "Select Directory of NAME", one row per directory.
    TSelectDirectoryForm(const QString &routineName, const QStringList &directories, QWidget *parent = nullptr);

    QLabel *lbPrompt;       // "Select one of the following directory of routines:"
    QTreeWidget *lwDirectories;  // one column "Directory"

    // The selected row's directory, or empty.
    QString SelectedDirectory() const;
    void SelectDirectory(const QString &directory);
};
