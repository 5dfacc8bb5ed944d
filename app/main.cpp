// The program: one window, Form1, until it is closed; a picture named on the command line opens
// onto it once it is up. --help, --version and usage errors are answered before any display is
// looked for; Qt's own options go on to the application.

#include "figure/samples_simd.h"
#include "platform/application.h"
#include "window/Unit1.h"
#include "window/command_line.h"
#include "window/translations.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QIcon>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool environmentHas(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The platform asked for: -platform, else QT_QPA_PLATFORM; empty when Qt chooses.
QByteArray gPlatform;

// Qt aborts when its platform finds no display; say what to do instead.
bool displayNamed()
{
    if (environmentHas("DISPLAY") || environmentHas("WAYLAND_DISPLAY"))
        return true;
    // A platform that needs no display server (offscreen, vnc, ...) chosen explicitly, or
    // Wayland's, which has a default socket.
    return !gPlatform.isEmpty() && !gPlatform.startsWith("xcb");
}

// The Wayland socket Qt's Wayland platform connects to.
QByteArray waylandSocket()
{
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        name = "wayland-0";
    if (name.startsWith('/'))
        return name;
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    return (folder.isEmpty() ? QByteArray("$XDG_RUNTIME_DIR (not set)") : folder) + '/' + name;
}

void explainNoDisplay(const char* why)
{
    std::fprintf(stderr,
                 "figures: %s.\n"
                 "Run it on a desktop, or draw figures into a PNG file without a display "
                 "with figures-render, for example:\n"
                 "    figures-render --draw live --out figures.png\n",
                 why);
}

// While the application starts, Qt's platform messages are held: if no platform can be opened
// they explain our message; otherwise they go out as usual once the start is over.
QtMessageHandler gQtHandler = nullptr;
QList<QByteArray> gHeldMessages;

// The Debian package that holds a Qt platform plugin, or empty.
QByteArray packageOfPlatform(const QString& plugin)
{
    if (plugin.startsWith(QLatin1String("wayland")))
        return "qt6-wayland";
    if (plugin == QLatin1String("xcb") || plugin == QLatin1String("offscreen")
        || plugin == QLatin1String("minimal"))
        return "libqt6gui6";
    if (plugin == QLatin1String("vnc") || plugin == QLatin1String("linuxfb")
        || plugin.startsWith(QLatin1String("eglfs")))
        return "qt6-qpa-plugins";
    return {};
}

// The first platform plugin that Qt was asked for and does not have, or empty.
QString missingPlatform()
{
    static const QRegularExpression notFound(
        QStringLiteral("Could not find the Qt platform plugin \"([^\"]*)\""));
    for (const QByteArray& held : gHeldMessages) {
        const QRegularExpressionMatch match = notFound.match(QString::fromLocal8Bit(held));
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        gHeldMessages << qFormatLogMessage(type, context, message).toLocal8Bit();
        return;
    }
    // A platform this installation lacks explains the failure better than any display does: a
    // Wayland session without Qt's Wayland plugin also fails to reach an X display.
    const QString plugin = missingPlatform();
    if (!plugin.isEmpty()) {
        const QByteArray package = packageOfPlatform(plugin);
        std::fprintf(stderr, "figures: Qt has no platform plugin \"%s\" for this session",
                     plugin.toLocal8Bit().constData());
        if (!package.isEmpty())
            std::fprintf(stderr, "; install the package %s (sudo apt-get install %s)",
                         package.constData(), package.constData());
        std::fprintf(stderr,
                     ".\nOr draw figures into a PNG file without a window with figures-render, "
                     "for example:\n    figures-render --draw live --out figures.png\n");
    } else {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray where =
            gPlatform.startsWith("wayland")
                ? "the Wayland socket " + waylandSocket()
                : "DISPLAY=" + (display.isEmpty() ? QByteArray("not set") : display);
        const QByteArray why = "no display could be reached to open the window on (" + where + ")";
        explainNoDisplay(why.constData());
    }
    for (const QByteArray& held : gHeldMessages)
        std::fprintf(stderr, "  (%s)\n", held.constData());
    std::fflush(stderr);
    std::_Exit(1);
}

void endOfStartup()
{
    qInstallMessageHandler(gQtHandler);
    for (const QByteArray& held : gHeldMessages)
        std::fprintf(stderr, "%s\n", held.constData());
    gHeldMessages.clear();
}

// The icon theme's icon where the program is installed, else the built-in one, in the sizes
// taskbars show. X11 carries a window's icons in one request of at most 256 KiB, which a single
// 256x256 picture already exceeds: those sizes end at 128.
QIcon windowIcon()
{
    const QIcon source =
        QIcon::fromTheme(QStringLiteral("figures"), QIcon(QStringLiteral(":/figures/figures.png")));
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(source.pixmap(side));
    return icon;
}

bool printed(const QString& text, FILE* stream)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream)
               == std::size_t(bytes.size())
           && std::fflush(stream) == 0 && !std::ferror(stream);
}

// Answers --help and --version, and refuses a usage error, as command-line programs do; true
// when it has, with the exit status.
bool answeredCommandLine(const CommandLine& line, int& status)
{
    switch (line.action) {
    case CommandLine::Action::run: return false;
    case CommandLine::Action::usageError:
        std::fprintf(stderr, "figures: %s\nTry 'figures --help' for more.\n",
                     line.error.toLocal8Bit().constData());
        status = 2;
        return true;
    case CommandLine::Action::help:
    case CommandLine::Action::version: break;
    }
    QString text = versionText(QStringLiteral(FIGURES_VERSION));
    if (line.action == CommandLine::Action::help) {
        // The help in the user's language; a core application, which needs no display, holds
        // the translations.
        int count = 1;
        char name[] = "figures";
        char* names[] = {name, nullptr};
        QCoreApplication core(count, names);
        installTranslations();
        text = helpText();
    }
    status = printed(text, stdout) ? 0 : 2;
    if (status != 0)
        std::fprintf(stderr, "figures: cannot write to standard output: %s\n",
                     std::strerror(errno));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    if (int status = 0; answeredCommandLine(line, status))
        return status;
    gPlatform = line.platform.isEmpty() ? qgetenv("QT_QPA_PLATFORM") : line.platform.toLocal8Bit();
    if (const std::string error = figures::simd::environmentError(); !error.empty()) {
        std::fprintf(stderr, "figures: %s.\n", error.c_str());
        return 2;
    }
    if (!displayNamed()) {
        explainNoDisplay(
            "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return 1;
    }
    gQtHandler = qInstallMessageHandler(startupMessage);
    // Qt takes its own options out of the command line, each in the form it reads.
    std::vector<QByteArray> qtArgs;
    for (const QString& argument : qtArguments(arguments))
        qtArgs.push_back(argument.toLocal8Bit());
    std::vector<char*> qtArgv;
    for (QByteArray& argument : qtArgs)
        qtArgv.push_back(argument.data());
    int qtArgc = int(qtArgv.size());
    qtArgv.push_back(nullptr);
    platform::TApplication application(qtArgc, qtArgv.data());
    endOfStartup();
    installTranslations();
    // The desktop entry's name: Wayland compositors and taskbars match the window to it and to
    // its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(FIGURES_APP_ID));
    QApplication::setWindowIcon(windowIcon());
    application.Initialize();
    application.CreateForm(Form1);
    // Once the window is up: the session a window left without a clean close comes back, and
    // the journal of this one starts.
    QTimer::singleShot(0, Form1, [] {
        platform::dispatch([] { Form1->StartJournal(SessionJournal::defaultFolder()); });
    });
    // The picture opens as Ctrl+O opens one, once the window is up: a step that Ctrl+Z takes back.
    if (!line.picture.isEmpty())
        QTimer::singleShot(0, Form1, [picture = line.picture] {
            platform::dispatch([&] { Form1->OpenPictureFile(picture); });
        });
    return application.Run();
}
