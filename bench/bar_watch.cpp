// Watches a small rectangle of the screen for the window's progress bar: prints "ready" once it
// is connected, returns when the bar has been shown and then gone again, and prints how long it
// watched from the bar's first look. Each look fetches only the rectangle's pixels, so that the
// X server, which the window being timed shares, has next to nothing to do for it.
// Usage: bar_watch left top width height

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The bar's pixels: those other than the canvas's black, red and white that show through its
// place when it is hidden.
int barPixels(QScreen& screen, int left, int top, int width, int height)
{
    const QImage image = screen.grabWindow(0, left, top, width, height)
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x] & 0xffffff;
            count += pixel != 0x000000 && pixel != 0xff0000 && pixel != 0xffffff;
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bar_watch left top width height\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "bar_watch: no screen\n");
        return 1;
    }
    const int left = std::atoi(argv[1]), top = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    std::printf("ready\n");
    std::fflush(stdout);

    // More than 200 such pixels is the bar; none, no bar. The bar shows after the first slice of
    // a drawing: ten seconds at most for it, then ten minutes at most for the drawing.
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto waitFor = [&](bool shown) {
        const auto limit =
            Clock::now() + (shown ? std::chrono::seconds(10) : std::chrono::seconds(600));
        while (Clock::now() < limit) {
            const int pixels = barPixels(*screen, left, top, width, height);
            if (shown ? pixels > 200 : pixels == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fprintf(stderr, "bar_watch: the progress bar was never %s\n", shown ? "shown" : "gone");
        return false;
    };
    if (!waitFor(true) || !waitFor(false))
        return 1;
    std::printf("%.3f\n", std::chrono::duration<double>(Clock::now() - started).count());
    return 0;
}
