#pragma once
// What the transfer dialogs share: the button row, control names.

#include <QString>

class QBoxLayout;
class QComboBox;
class QDialog;
class QPushButton;

// Adds, at the end of `layout`, a right-aligned row of the dialog's default
// button captioned `acceptText` and a "Cancel" button that rejects the dialog.
// The caller connects the default button.
void AddAcceptCancelRow(QDialog *dialog, QBoxLayout *layout, const QString &acceptText, QPushButton *&accept,
                        QPushButton *&cancel);

// Gives a combo box, its drop-down list and (when editable) its edit the
// accessible name `name`, the caption beside it.
void NameComboBox(QComboBox *box, const QString &name);
