// The window's memory in long use: the real form, offscreen or on any display, through a cycle of
// three steps (Gravity set, "View Normal" at Radius 300, Clear), each a state of the history. It
// prints the resident size after a warm-up and as the steps go on, with what the history says it
// holds, and the growth at the end.
//   window_memory [STEPS [WARM-UP CYCLES [WIDTH HEIGHT]]]   (default 1000 20 1280 1000)

#include "platform/application.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QFile>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The resident size, from /proc/self/status, in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

double mib(double kib) { return kib / 1024.0; }

// What the heap has handed out and not had back, in MiB.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1 << 20);
}

// Runs the event loop until the drawing has ended and the live view rests.
void settle(TForm1& form)
{
    for (;;) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!form.CurrentDrawing().running() && form.Timer1->Suspended())
            return;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int warmUp = argc > 2 ? std::atoi(argv[2]) : 20;
    const int width = argc > 4 ? std::atoi(argv[3]) : 1280;
    const int height = argc > 4 ? std::atoi(argv[4]) : 1000;
    platform::TApplication application(argc, argv);
    application.Initialize();
    TForm1 form;
    form.show();
    form.resize(width, height);
    form.SpinEdit1->SetText(QStringLiteral("300"));
    settle(form);

    int step = 0;
    const auto oneStep = [&] {
        switch (step++ % 3) {
        case 0: form.SpinEdit6->SetText(QString::number(step / 3 % 10)); break;
        case 1: form.Button1Click(form.Button1); break;
        default: form.Button2Click(form.Button2); break;
        }
        settle(form);
    };
    for (int i = 0; i < warmUp * 3; ++i)
        oneStep();
    const long start = residentKiB();
    std::printf("canvas %dx%d, after %d warm-up cycles: resident %.1f MiB\n",
                form.Canvas->ClipRect().Right, form.Canvas->ClipRect().Bottom, warmUp, mib(start));
    std::printf("%6s %14s %14s %14s %8s\n", "steps", "resident MiB", "heap MiB", "history MiB",
                "states");
    for (int i = 1; i <= steps; ++i) {
        oneStep();
        if (i % 100 == 0 || i == steps)
            std::printf("%6d %14.1f %14.1f %14.1f %8zu\n", i, mib(residentKiB()), heapInUse(),
                        double(form.History().bytes()) / (1 << 20), form.History().states());
    }
    const long end = residentKiB();
    std::printf("growth over %d steps: %.1f MiB (%.3f MiB a step)\n", steps, mib(end - start),
                mib(end - start) / steps);
    // A heap profiler run (FIGURES_KEEP_WINDOW set) sees what the window holds as left at exit.
    if (std::getenv("FIGURES_KEEP_WINDOW"))
        std::exit(0);
    return 0;
}
