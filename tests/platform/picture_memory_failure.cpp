// Writing a PNG large enough to be deflated on several threads while memory runs out: each of
// the writer's first allocations on the calling thread fails in turn (starting a thread among
// them). Every write either succeeds with a picture that decodes to the pixels or reports that
// memory ran out; none ends the process. Operator new is replaced for the whole program, so this
// runs as a program of its own.

#include "platform/picture.h"

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<int> gFailAt{-1};  // the allocation on the calling thread to fail, counting from 0
std::atomic<int> gCount{0};
thread_local bool tCalling = false;

}  // namespace

void* operator new(std::size_t n)
{
    if (tCalling && gCount++ == gFailAt.load())
        throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main()
{
    // Eight pieces: 2000 x 1500 palette indices.
    constexpr int kWidth = 2000, kHeight = 1500;
    std::vector<std::uint32_t> bits(std::size_t(kWidth) * kHeight, 0);
    for (std::size_t i = 0; i < bits.size(); i += 7)
        bits[i] = 0xFF0000;
    const platform::PictureView picture{bits.data(), kWidth, kHeight, kWidth, false};
    platform::setPictureThreads(8);
    int failures = 0, failed = 0;
    for (int k = 0; k < 40; ++k) {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        tCalling = true;
        gCount = 0;
        gFailAt = k;
        const QString error = platform::writePicture(picture, platform::PictureFormat::png, device);
        gFailAt = -1;
        tCalling = false;
        if (!error.isEmpty()) {
            ++failed;
            if (error != QStringLiteral("not enough memory to write the picture")) {
                std::fprintf(stderr, "FAILED: allocation %d: %s\n", k, qPrintable(error));
                ++failures;
            }
            continue;
        }
        const QImage read = QImage::fromData(device.data(), "png");
        bool same = read.width() == kWidth && read.height() == kHeight;
        for (int y = 0; same && y < kHeight; ++y)
            for (int x = 0; same && x < kWidth; ++x)
                same = (read.pixel(x, y) & 0xFFFFFF) == bits[std::size_t(y) * kWidth + x];
        if (!same) {
            std::fprintf(stderr, "FAILED: allocation %d: the picture does not decode\n", k);
            ++failures;
        }
    }
    if (failed == 0) {
        std::fprintf(stderr, "FAILED: no allocation failed\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
