#pragma once
// Gives a control created in code the object name tests and callers look it
// up by, and returns it: `edtName = Named(new QLineEdit, "edtName");`

#include <QObject>
#include <QString>

template <class W>
W *Named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
