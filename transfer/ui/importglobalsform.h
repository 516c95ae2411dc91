#pragma once
// Confirms the layout of a global file before import, showing its header items
// as the chosen layout reads them. A ZWR file is recognised by its first
// lines and preselected; its label and date lines are shown.

#include "transfer/core/globalfile.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;

class TImportGlobalsForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportGlobalsForm(const QString &fileName, QWidget *parent = nullptr);
    TGlobalLayout Layout() const;

    QGroupBox *rgFormat;  // "Cache Stream", "Cache Variable Length", "MSM Stream", "MSM Variable Length", "ZWR (GT.M)"
    QButtonGroup *rgFormatItems;
    QLineEdit *edtHeader;
    QLineEdit *edtInfo;
    QPushButton *btnImport;
    QPushButton *btnCancel;

public slots:
    // Reads items 1 and 2 of the file as the selected layout and shows them:
    // Caché layouts item 1 as header, item 2 as info; MSM layouts the other
    // way round; of an item 1 holding "~Format=" only the text before it.
    // ZWR: the label line as header, the date line as info.
    void rgFormatClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    static bool IsZwrFile(const QString &fileName);
    QString m_fileName;
};
