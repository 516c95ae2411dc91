#pragma once
// "Window List": one line per editor page, with Activate, Close Window and Cancel.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

class TWindowsForm : public QDialog {
    Q_OBJECT
public:
    enum TAction { waNone, waActivate, waClose };

    explicit TWindowsForm(QWidget *parent = nullptr);
    // The page captions in page order; `current` is selected.
    void SetWindows(const QStringList &captions, int current);

    TAction Action() const { return m_action; }
    int SelectedIndex() const;

    QListWidget *lbWindows;
    QPushButton *btnActivate;  // "Activate"
    QPushButton *btnClose;     // "Close Window"
    QPushButton *btnCancel;    // "Cancel"

public slots:
    void btnActivateClick();
    void btnCloseClick();

private:
    TAction m_action = waNone;
};
