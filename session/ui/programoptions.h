#pragma once
// The command line the two programs share: --help, --version and
// --profile NAME, read with QCommandLineParser before the main window opens.

#include "session/connection.h"
#include "session/ui/messages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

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
