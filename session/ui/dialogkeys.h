#pragma once
// A text control that keeps Escape to itself (a QScintilla view does, even
// when read-only) gives it back to the dialog it stands in: Escape there
// cancels the dialog, as it does from every other control.

#include <QDialog>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

inline void CancelDialogOnEscape(QWidget *text)
{
    new QShortcut(QKeySequence::Cancel, text, [text] {
        if (auto *dialog = qobject_cast<QDialog *>(text->window()))
            dialog->reject();
    }, Qt::WidgetShortcut);
}
