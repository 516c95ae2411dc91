#pragma once
// The command line the two programs share: --help, --version and
// --profile NAME, read with QCommandLineParser before the main window opens
// (help, version and usage errors before the window system is touched).

#include "session/connection.h"
#include "session/ui/messages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <vector>

struct TProgramOptions {
    QString Profile;          // --profile NAME, empty when not given
    QStringList Positional;   // the arguments that are no options
};

// Reads the program's arguments. --help and --version print their text and
// end the program with status 0; an unknown option, or positional arguments
// where `positionalSyntax` is empty, print the usage error and end it with 2
// (the exit status osk gives usage errors).
inline TProgramOptions ParseProgramOptions(const QString &description, const QString &positionalSyntax = QString(),
                                           const QString &positionalHelp = QString())
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption profile(QStringLiteral("profile"),
                                     QStringLiteral("Connect with the stored connection profile NAME, without the "
                                                    "connection chooser."),
                                     QStringLiteral("NAME"));
    parser.addOption(profile);
    if (!positionalSyntax.isEmpty())
        parser.addPositionalArgument(positionalSyntax, positionalHelp, positionalSyntax + QStringLiteral("..."));
    const QByteArray program = QFileInfo(QCoreApplication::arguments().value(0)).fileName().toLocal8Bit();
    // Usage errors end with status 2, as osk's do.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fputs((program + ": " + parser.errorText().toLocal8Bit() + "\n").constData(), stderr);
        std::exit(2);
    }
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(QCoreApplication::arguments());  // prints the Qt options too and ends the program
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    TProgramOptions options;
    options.Profile = parser.value(profile);
    options.Positional = parser.positionalArguments();
    if (positionalSyntax.isEmpty() && !options.Positional.isEmpty()) {
        const QByteArray text = program + ": unexpected argument \""
                                + options.Positional.first().toLocal8Bit() + "\"\n";
        std::fputs(text.constData(), stderr);
        std::exit(2);
    }
    return options;
}

// The options Qt's window system takes out of the command line (with the
// number of values each takes), as QGuiApplication and QApplication read
// them, with one dash or two.
inline int WindowSystemOptionValues(QString option)
{
    if (option.startsWith(QLatin1String("--")))
        option.remove(0, 1);
    static const char *const withValue[] = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-geometry",
        "-qwindowtitle", "-title", "-qwindowicon", "-icon", "-session", "-style", "-stylesheet", "-display", "-name",
        "-visual"};
    static const char *const flags[] = {"-reverse", "-testability", "-widgetcount", "-nograb", "-dograb", "-sync"};
    for (const char *o : withValue)
        if (option == QLatin1String(o))
            return 1;
    for (const char *o : flags)
        if (option == QLatin1String(o))
            return 0;
    for (const char *o : {"-style=", "-stylesheet=", "-qmljsdebugger="})
        if (option.startsWith(QLatin1String(o)))
            return 0;
    return -1;
}

// Handles --help, --version and usage errors as ParseProgramOptions does,
// before any window system is needed (a user without a display asks for
// help first): the arguments are read in a QCoreApplication of their own,
// without the options the window system takes, which is gone again when
// this returns. Call before creating the QApplication, with the
// application's name and version set.
inline void ExitOnHelpOrUsageError(int argc, char **argv, const QString &description,
                                   const QString &positionalSyntax = QString(),
                                   const QString &positionalHelp = QString())
{
    std::vector<char *> ours;
    for (int i = 0; i < argc; ++i) {
        const int values = i > 0 ? WindowSystemOptionValues(QString::fromLocal8Bit(argv[i])) : -1;
        if (values < 0)
            ours.push_back(argv[i]);
        else
            i += values;
    }
    int count = int(ours.size());
    ours.push_back(nullptr);
    QCoreApplication reader(count, ours.data());
    ParseProgramOptions(description, positionalSyntax, positionalHelp);
}

// The stored profile `name` into `profile`. An unknown name is said through
// the message layer and gives false, so that the caller shows the chooser.
inline bool FindStartProfile(const QString &name, TConnection &profile)
{
    if (name.isEmpty())
        return false;
    if (!ListConnections().contains(name)) {
        ShowError(QStringLiteral("There is no connection profile \"%1\".").arg(name));
        return false;
    }
    ReadConnection(name, profile);
    profile.Name = name;
    return true;
}
