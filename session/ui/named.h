#pragma once
// Gives a control created in code the object name tests and callers look it
// up by, and returns it: `edtName = Named(new QLineEdit, "edtName");`

#include <QObject>
#include <QString>
#include <QWidget>

template <class W>
W *Named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The same with the name assistive tools read for it (its label).
template <class W>
W *Named(W *widget, const char *name, const QString &accessibleName)
{
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessibleName);
    return widget;
}
