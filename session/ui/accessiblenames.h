#pragma once
// Names for assistive tools (screen readers, UI automation). A control that
// shows no text of its own gets the caption that labels it, or its hint, as
// its accessible name; a control that has a name keeps it. A drop-down is
// named by its label, not by the value it shows, and so are its text box and
// its popup list.

#include <QString>
#include <QStringList>

class QDialog;
class QPushButton;
class QWidget;

// Names every control inside `root` that has no accessible name yet: from the
// label whose buddy it is or that stands before it in a form layout or a box
// layout, else from the group box it is the only control of, else from its
// tooltip, else from its status tip. Call it once the window or dialog is
// built, and again after controls were added. A drop-down's text box and
// popup list take the drop-down's name; a spin box's text box too.
void NameControlsForAssistiveTools(QWidget &root);

// Makes the button that accepts `dialog` its default button (Enter presses
// it) when no button is default yet: the accept (or Yes) button of its button
// box, else its only push button unless that one only cancels (a progress
// window's Cancel: Escape cancels, and a stray Enter must not).
void GiveDefaultButton(QDialog &dialog);

// Whether the button's caption is Cancel.
bool IsCancelButton(const QPushButton &button);

// Both of the above: what every dialog gets before it is shown
// (ExecDialog does it).
void PrepareDialogForAssistiveTools(QDialog &dialog);

// Whether `widget` is a control a user works with (buttons, boxes, lists,
// editors, tabs), as opposed to a container or an internal part of one.
bool IsUserControl(const QWidget &widget);

// The accessible name assistive tools read for `widget` (its own name, or
// what the widget's accessibility interface derives from its text; for a
// drop-down only its own name, as what it derives is the current value).
QString AccessibleNameOf(QWidget &widget);

// The controls inside `root` that assistive tools find without a name, as
// "class objectName" lines (empty when every control is named).
QStringList UnnamedControls(QWidget &root);
