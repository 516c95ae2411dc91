#include "session/ui/accessiblenames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace {

QString Caption(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// The text of the label that stands for `widget`: its buddy label, or the
// label of its row in a form layout.
QString LabelCaption(QWidget &root, QWidget &widget)
{
    for (QLabel *label : root.findChildren<QLabel *>()) {
        if (label->buddy() == &widget)
            return Caption(label->text());
    }
    if (QWidget *parent = widget.parentWidget()) {
        for (QFormLayout *form : parent->findChildren<QFormLayout *>()) {
            if (auto *label = qobject_cast<QLabel *>(form->labelForField(&widget)))
                return Caption(label->text());
        }
        if (auto *form = qobject_cast<QFormLayout *>(parent->layout())) {
            if (auto *label = qobject_cast<QLabel *>(form->labelForField(&widget)))
                return Caption(label->text());
        }
        // A caption placed just above or before it in a layout, or before
        // the row it starts; a list under a text box speaks for that box.
        QList<QLayout *> layouts = parent->findChildren<QLayout *>();
        if (parent->layout())
            layouts.prepend(parent->layout());
        for (QLayout *layout : std::as_const(layouts)) {
            int at = layout->indexOf(&widget);
            if (at < 0)
                continue;
            while (at == 0) {
                auto *outer = qobject_cast<QLayout *>(layout->parent());
                if (!outer)
                    break;
                at = outer->indexOf(static_cast<QLayoutItem *>(layout));
                layout = outer;
            }
            if (at <= 0)
                return QString();
            QWidget *before = layout->itemAt(at - 1)->widget();
            if (auto *label = qobject_cast<QLabel *>(before))
                return Caption(label->text());
            if (auto *edit = qobject_cast<QLineEdit *>(before); edit && qobject_cast<QAbstractItemView *>(&widget))
                return Caption(AccessibleNameOf(*edit));
            return QString();
        }
    }
    return QString();
}

// The title of the group box `widget` is the only control of.
QString GroupCaption(QWidget &widget)
{
    auto *group = qobject_cast<QGroupBox *>(widget.parentWidget());
    if (!group || group->title().isEmpty())
        return QString();
    int controls = 0;
    for (QWidget *w : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        controls += IsUserControl(*w) ? 1 : 0;
    return controls == 1 ? Caption(group->title()) : QString();
}

// A drop-down's parts speak for it: its text box and its popup list take its
// name (the list is made here when the box has none yet).
void NameParts(QWidget &w)
{
    const QString name = AccessibleNameOf(w);
    if (name.isEmpty())
        return;
    if (auto *combo = qobject_cast<QComboBox *>(&w)) {
        if (QLineEdit *edit = combo->lineEdit(); edit && edit->accessibleName().isEmpty())
            edit->setAccessibleName(name);
        if (QAbstractItemView *list = combo->view(); list && list->accessibleName().isEmpty())
            list->setAccessibleName(name);
    } else if (qobject_cast<QAbstractSpinBox *>(&w)) {
        if (auto *edit = w.findChild<QLineEdit *>(); edit && edit->accessibleName().isEmpty())
            edit->setAccessibleName(name);
    }
}

}  // namespace

bool IsUserControl(const QWidget &widget)
{
    // The parts of a box or a list (its drop-down, its header) are the
    // box's or the list's business.
    for (const QWidget *up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QComboBox *>(up) || qobject_cast<const QAbstractSpinBox *>(up)
            || qobject_cast<const QAbstractItemView *>(up))
            return false;
    }
    return qobject_cast<const QAbstractButton *>(&widget) || qobject_cast<const QComboBox *>(&widget)
           || qobject_cast<const QLineEdit *>(&widget) || qobject_cast<const QAbstractSpinBox *>(&widget)
           || qobject_cast<const QAbstractItemView *>(&widget) || widget.inherits("QsciScintillaBase")
           || qobject_cast<const QTabBar *>(&widget) || qobject_cast<const QTabWidget *>(&widget);
}

QString AccessibleNameOf(QWidget &widget)
{
    if (!widget.accessibleName().isEmpty() || qobject_cast<QComboBox *>(&widget))
        return widget.accessibleName();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&widget);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

void NameControlsForAssistiveTools(QWidget &root)
{
    QList<QWidget *> widgets = root.findChildren<QWidget *>();
    widgets.prepend(&root);
    for (QWidget *w : std::as_const(widgets)) {
        if (!IsUserControl(*w))
            continue;
        if (!AccessibleNameOf(*w).isEmpty()) {
            NameParts(*w);
            continue;
        }
        QString name = LabelCaption(root, *w);
        if (name.isEmpty())
            name = GroupCaption(*w);
        if (name.isEmpty())
            name = Caption(w->toolTip());
        if (name.isEmpty())
            name = Caption(w->statusTip());
        // A set of pages stands for the window that holds it.
        if (name.isEmpty() && qobject_cast<QTabWidget *>(w))
            name = Caption(w->window()->windowTitle());
        if (!name.isEmpty()) {
            w->setAccessibleName(name);
            NameParts(*w);
        }
    }
}

bool IsCancelButton(const QPushButton &button)
{
    QString text = button.text();
    text.remove(QLatin1Char('&'));
    return text == QLatin1String("Cancel");
}

void GiveDefaultButton(QDialog &dialog)
{
    const QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (b->isDefault())
            return;
    }
    for (QDialogButtonBox *box : dialog.findChildren<QDialogButtonBox *>()) {
        for (QAbstractButton *b : box->buttons()) {
            const QDialogButtonBox::ButtonRole role = box->buttonRole(b);
            auto *push = qobject_cast<QPushButton *>(b);
            if (push && (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole)) {
                push->setDefault(true);
                return;
            }
        }
    }
    // A lone button that cancels (a progress window's) stays no default:
    // Escape cancels there, and an Enter meant for something else must not.
    if (buttons.size() == 1 && !IsCancelButton(*buttons.first()))
        buttons.first()->setDefault(true);
}

void PrepareDialogForAssistiveTools(QDialog &dialog)
{
    NameControlsForAssistiveTools(dialog);
    GiveDefaultButton(dialog);
}

QStringList UnnamedControls(QWidget &root)
{
    QStringList unnamed;
    for (QWidget *w : root.findChildren<QWidget *>()) {
        if (IsUserControl(*w) && AccessibleNameOf(*w).isEmpty())
            unnamed << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    }
    return unnamed;
}
