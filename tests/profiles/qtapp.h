#pragma once
// One QApplication for a widget test program, made on first use.

#include <QApplication>

inline QApplication &EnsureApp()
{
    static int argc = 1;
    static char name[] = "profiles_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}
