#pragma once
// Names for assistive tools (screen readers, UI automation). A control that
// shows no text of its own gets the caption that labels it, or its hint, as
// its accessible name; a control that has a name keeps it.

#include <QString>
#include <QStringList>

class QWidget;

// Names every control inside `root` that has no accessible name yet: from the
// label whose buddy it is or that stands before it in a form layout, else
// from its tooltip, else from its status tip. Call it once the window or
// dialog is built, and again after controls were added.
void NameControlsForAssistiveTools(QWidget &root);

// Whether `widget` is a control a user works with (buttons, boxes, lists,
// editors, tabs), as opposed to a container or an internal part of one.
bool IsUserControl(const QWidget &widget);

// The accessible name assistive tools read for `widget` (its own name, or
// what the widget's accessibility interface derives from its text).
QString AccessibleNameOf(QWidget &widget);

// The controls inside `root` that assistive tools find without a name, as
// "class objectName" lines (empty when every control is named).
QStringList UnnamedControls(QWidget &root);
