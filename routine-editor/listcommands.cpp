/*
 * Implements the commands of the routine list's popup and double-click, the mask box's apply step,
 * and the Compile and Search output lists' copy and clear, each working on the form's widgets
 * directly. Opening and deleting act on the list's current row and do nothing without one.
 * Deleting and applying a mask both end by reloading the list through StartListLoading. The output
 * commands act on the list that PopupList returns, which is the one the popup was last opened on.
 */
#include "routine-editor/listcommands.h"

#include "routine-editor/mainform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinelistloader.h"
#include "session/ui/messages.h"
#include "session/ui/waitscope.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTreeWidget>

void OpenListedRoutine(TMainForm &form, bool splitType)
{
    QTreeWidgetItem *item = form.lwRoutines->currentItem();
    if (!item)
        return;
    QString name = item->text(0);
    QString type;
    if (splitType) {
        // With splitType, "ABC.INT" gives name "ABC" and type "INT". The first dot splits, so
        // "A.B.C" gives "A" and "B.C". Without a dot, or without splitType, the type stays empty.
        const int dot = int(name.indexOf(QLatin1Char('.')));
        if (dot >= 0) {
            type = name.mid(dot + 1);
            name = name.left(dot);
        }
    }
    GuardHandler([&] { LoadRoutine(form, name, type, QString()); });
}

void DeleteListedRoutine(TMainForm &form)
{
    QTreeWidgetItem *item = form.lwRoutines->currentItem();
    if (!item)
        return;
    const QString name = item->text(0);
    if (AskConfirmation(QStringLiteral("Do you want to delete routine \"") + name + QStringLiteral("\"?"),
                        mbYes | mbNo)
        != mbYes)
        return;
    GuardHandler([&] {
        TTimerSuspension guard(form);
        DeleteRoutineSource(form.Session(), name);
    });
    form.StartListLoading();
}

void ApplyRoutineMask(TMainForm &form)
{
    QComboBox &box = *form.cbRoutineMask;
    QStringList history = form.MaskHistory();
    const QString mask = UpdateMaskHistory(history, box.currentText());
    // Signals stay blocked while the box is emptied and refilled, so the clear and index changes
    // fire no handlers.
    const QSignalBlocker block(&box);
    box.clear();
    box.addItems(history);
    box.setCurrentIndex(0);
    // setCurrentIndex shows the history's first item, and the edit text is then set to the mask
    // that UpdateMaskHistory returned.
    box.setEditText(mask);
    form.StartListLoading();
}

void CopyOutput(TMainForm &form, bool allLines)
{
    QListWidget *list = form.PopupList();
    if (!allLines) {
        if (QListWidgetItem *item = list->currentItem())
            QApplication::clipboard()->setText(item->text());
        return;
    }
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void ClearOutput(TMainForm &form)
{
    QListWidget *list = form.PopupList();
    list->clear();
    // The Compile list is rebuilt from the terminal log on each terminal output, so clearing only
    // the widget would bring the old lines back.
    if (list == form.lbCompile)
        form.ClearTerminalLog();
}
