#pragma once
// The hourglass for the length of a scope, restored on every exit path
// (exceptions included). Does nothing in a program without a GUI application.

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

class TWaitCursor {
public:
    TWaitCursor()
        : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~TWaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
    bool m_on;
};
