#pragma once
// The command line of figures: at most one picture to open, --help, --version, and the options
// Qt's application takes for itself (-platform, -style, ...), which are left to it. Read before
// the application exists, so that the answers and the usage errors need no display.

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { run, help, version, usageError };
    Action action = Action::run;
    QString picture;   // the picture to open, or empty
    QString platform;  // the value of Qt's -platform option, or empty
    QString error;     // the usage error, without the program's name
};

// arguments as main() has them, the program first.
CommandLine parseCommandLine(const QStringList& arguments);

// arguments as Qt's application takes them: its valued options given as -option=value, which
// the parser above accepts, split into -option value, the only form Qt reads.
QStringList qtArguments(const QStringList& arguments);

// The answers to --help and --version.
QString helpText();
QString versionText(const QString& version);
