/*
 * Sorts the program's arguments into one CommandLine result, supplies the help and version texts,
 * and rewrites arguments into the form Qt's application reads. parseCommandLine() and
 * qtArguments() share the table of Qt's valued options: the first needs it to tell an option's
 * value from a picture, the second to know which arguments to split. Neither prints or exits, so
 * acting on the result is left to the caller.
 */
#include "window/command_line.h"

#include "window/keys.h"

#include <QCoreApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <array>

namespace {

// The options QApplication and its platforms take out of the command line themselves.
constexpr std::array kQtValued{
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "title",         "icon",   "name",
    "visual"};
// These take no value. A name in the wrong table changes whether the argument after it is taken as
// its value or as a picture.
constexpr std::array kQtFlags{"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};

// The argument that named option, as typed (the parser keeps the name only).
QString typed(const QStringList& arguments, const QString& name)
{
    // An argument such as --foo=3 matches the name foo and gives back --foo, with the dashes the
    // user typed and without the value.
    for (const QString& argument : arguments) {
        QString bare = argument.section(u'=', 0, 0);
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        if (bare == name && argument.startsWith(u'-'))
            return argument.section(u'=', 0, 0);
    }
    return QStringLiteral("--") + name;
}

}  // namespace

QStringList qtArguments(const QStringList& arguments)
{
    QStringList out;
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(u'=');
        // Without an equals sign the index is -1, for which left() gives the whole argument.
        QString bare = argument.left(equals);
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        const bool valued = std::any_of(kQtValued.begin(), kQtValued.end(), [&](const char* name) {
            return bare == QLatin1String(name);
        });
        // So --platform=xcb becomes -platform and xcb. Only the first equals sign splits, so
        // -stylesheet=a=b keeps a=b as its value. The first argument, the program, is passed on
        // whole even if it looks like an option.
        if (!out.isEmpty() && argument.startsWith(u'-') && equals > 0 && valued)
            out << u'-' + bare << argument.mid(equals + 1);
        else
            out << argument;
    }
    return out;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform); so are ours (-help), as well as --help.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    // Declared with a value name so that the parser takes the next argument along: in "-platform
    // xcb", xcb would otherwise count as the picture to open.
    for (const char* name : kQtValued)
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char* name : kQtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    CommandLine line;
    const auto usageError = [&](const QString& error) {
        line.action = CommandLine::Action::usageError;
        line.error = error;
        return line;
    };
    // parse() reports an error by returning false, where process() would print it and end the
    // program.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return usageError(QStringLiteral("unknown option ")
                              + typed(arguments, parser.unknownOptionNames().first()));
        // A value missing after an option, or given to one that takes none.
        QString error = parser.errorText();
        // Qt's message is a sentence of its own; without its full stop and capital it can follow a
        // prefix: "Missing value after '-platform'." loses both.
        if (error.endsWith(u'.'))
            error.chop(1);
        if (!error.isEmpty())
            error[0] = error[0].toLower();
        return usageError(error);
    }
    // Asked before the pictures are counted, so --help with two files still gives the help; an
    // unknown option beside it is an error all the same.
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::help;
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::version;
        return line;
    }
    const QStringList pictures = parser.positionalArguments();
    if (pictures.size() > 1)
        return usageError(QStringLiteral("at most one picture to open"));
    if (!pictures.isEmpty())
        line.picture = pictures.first();
    line.platform = parser.value(QStringLiteral("platform"));
    return line;
}

QString helpText()
{
    // The joined literals are one key for the translation: a change to any word here needs the
    // same change in the translations, or the English text shows.
    return QCoreApplication::translate(
               "CommandLine",
               "Usage: figures [OPTION]... [FILE]\n"
               "Opens the Figures window, which draws figures of red and white points.\n"
               "FILE, a PNG, PPM or BMP picture, is opened onto the canvas as Ctrl+O opens one.\n"
               "figures-render draws the same figures without a window into a picture file.\n"
               "\n"
               "Options:\n"
               "  -h, --help     print this help and exit\n"
               "      --version  print the version and exit\n"
               "Qt's own options, such as -platform NAME, -style NAME and -display DISPLAY,\n"
               "are taken too.\n"
               "\n"
               "Keys and mouse actions in the window:\n")
           + keysText();
}

QString versionText(const QString& version)
{
    return QStringLiteral("figures %1\nCopyright (C) 2026 the Figures authors\nLicense: MIT\n")
        .arg(version);
}
