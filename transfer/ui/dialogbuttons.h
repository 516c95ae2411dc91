#pragma once
// The button row the transfer dialogs share.

#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

// Adds, at the end of `layout`, a right-aligned row of the dialog's default
// button captioned `acceptText` and a "Cancel" button that rejects the dialog.
// The caller connects the default button.
void AddAcceptCancelRow(QDialog *dialog, QBoxLayout *layout, const QString &acceptText, QPushButton *&accept,
                        QPushButton *&cancel);
