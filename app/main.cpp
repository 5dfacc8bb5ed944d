// The program: one window, Form1, until it is closed. It reads no command line.

#include "platform/application.h"
#include "window/Unit1.h"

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
bool displayAvailable()
{
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    // A platform that needs no display server (offscreen, vnc, ...) chosen explicitly.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    return platformName && *platformName && std::strncmp(platformName, "xcb", 3) != 0
           && std::strncmp(platformName, "wayland", 7) != 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "figures: no display to open the window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set).\n"
                     "Run it on a desktop, or draw figures into a PNG file without a display "
                     "with figures-render, for example:\n"
                     "    build/tools/figures-render --draw live --out figures.png\n");
        return 1;
    }
    int qtArgc = argc > 0 ? 1 : 0;
    platform::TApplication application(qtArgc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    return application.Run();
}
