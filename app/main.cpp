// The program: one window, Form1, until it is closed. It reads no command line.

#include "platform/application.h"
#include "window/Unit1.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt aborts when its platform finds no display; say what to do instead.
bool displayNamed()
{
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    // A platform that needs no display server (offscreen, vnc, ...) chosen explicitly.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    return platformName && *platformName && std::strncmp(platformName, "xcb", 3) != 0
           && std::strncmp(platformName, "wayland", 7) != 0;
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

void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        gHeldMessages << qFormatLogMessage(type, context, message).toLocal8Bit();
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray why = "no display could be reached to open the window on (DISPLAY="
                           + (display.isEmpty() ? QByteArray("not set") : display) + ")";
    explainNoDisplay(why.constData());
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

}  // namespace

int main(int argc, char** argv)
{
    if (!displayNamed()) {
        explainNoDisplay(
            "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return 1;
    }
    int qtArgc = argc > 0 ? 1 : 0;
    gQtHandler = qInstallMessageHandler(startupMessage);
    platform::TApplication application(qtArgc, argv);
    endOfStartup();
    application.Initialize();
    application.CreateForm(Form1);
    return application.Run();
}
