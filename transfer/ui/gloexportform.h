#pragma once
// The global export options: layout, and a header or the autoload header.

#include "transfer/core/globalfile.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TGloExportForm : public QDialog {
    Q_OBJECT
public:
    explicit TGloExportForm(QWidget *parent = nullptr);
    TGlobalLayout Layout() const;
    QString Header() const;
    bool UseAutoload() const;

    QGroupBox *rgFormat;  // "Cache Stream", "MSM Stream", "Cache Variabe Length", "MSM Variable Length", "ZWR (GT.M)"
    QButtonGroup *rgFormatItems;
    QRadioButton *rbUseHeader;
    QLineEdit *edtHeader;
    QRadioButton *rbUseAuto;
    QPushButton *btnOK;
    QPushButton *btnCancel;

public slots:
    // Either radio button: with the header chosen, the header edit and the
    // layouts are usable; with the autoload header, the edit is disabled and
    // the layout set to its third item and disabled.
    void rbUseHeaderClick();
    // A layout: with "ZWR (GT.M)" the header choices are disabled.
    void rgFormatClick();
};
