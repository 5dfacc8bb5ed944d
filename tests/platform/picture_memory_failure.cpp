// Writing a PNG large enough to be made and deflated on several threads while memory runs out:
// each allocation the write makes, on any thread, fails in turn (the writer's own, Qt's, zlib's
// and those of starting a thread among them), alone or with every one after it. Every write
// either makes exactly the file a write with memory to spare makes or reports that memory ran
// out; none ends the process. Failures on the writer's own threads are met by making the picture
// again on the calling thread alone. The allocator is replaced for the whole program, so this
// runs as a program of its own; under a sanitizer that owns malloc (AddressSanitizer,
// ThreadSanitizer) only operator new fails.

#include "platform/picture.h"

#include <QBuffer>
#include <QImage>

#include "failing_allocator.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<bool> gArmed{false};  // while a write runs
std::atomic<long> gCount{0};      // allocations made meanwhile
std::atomic<long> gFailAt{-1};    // the one to fail, counting from 0
std::atomic<bool> gFailAfter{false};      // ... and every one after it
std::atomic<bool> gFailElsewhere{false};  // every one off the calling thread fails instead
std::atomic<int> gFailedElsewhere{0};      // ... and so many did
thread_local bool tCalling = false;

}  // namespace

bool failing_allocator::failNow()
{
    if (!gArmed.load(std::memory_order_relaxed))
        return false;
    if (!tCalling && gFailElsewhere.load()) {
        ++gFailedElsewhere;
        return true;
    }
    const long at = gFailAt.load();
    const long count = gCount.fetch_add(1);
    return at >= 0 && (count == at || (count > at && gFailAfter.load()));
}

int main()
{
    // Eight pieces: 2000 x 1500 palette indices.
    constexpr int kWidth = 2000, kHeight = 1500;
    std::vector<std::uint32_t> bits(std::size_t(kWidth) * kHeight, 0);
    for (std::size_t i = 0; i < bits.size(); i += 7)
        bits[i] = 0xFF0000;
    const platform::PictureView picture{bits.data(), kWidth, kHeight, kWidth, false};
    platform::setPictureThreads(8);
    const auto write = [&](QBuffer& device) {
        device.open(QIODevice::WriteOnly);
        gCount = 0;
        tCalling = true;
        gArmed = true;
        const QString error = platform::writePicture(picture, platform::PictureFormat::png, device);
        gArmed = false;
        tCalling = false;
        return error;
    };
    QBuffer reference;
    if (const QString error = write(reference); !error.isEmpty()) {
        std::fprintf(stderr, "FAILED: with memory to spare: %s\n", qPrintable(error));
        return 1;
    }
    const QImage read = QImage::fromData(reference.data(), "png");
    bool same = read.width() == kWidth && read.height() == kHeight;
    for (int y = 0; same && y < kHeight; ++y)
        for (int x = 0; same && x < kWidth; ++x)
            same = (read.pixel(x, y) & 0xFFFFFF) == bits[std::size_t(y) * kWidth + x];
    if (!same) {
        std::fprintf(stderr, "FAILED: the picture does not decode to its pixels\n");
        return 1;
    }

    // Allocation k fails, or memory runs out from allocation k on, until a write makes fewer
    // allocations than k. A single failure may be made up for (by fewer threads, or on the
    // calling thread alone), but never by another file.
    int failures = 0, failed = 0;
    for (const bool after : {false, true}) {
        for (long k = 0;; ++k) {
            QBuffer device;
            gFailAt = k;
            gFailAfter = after;
            const QString error = write(device);
            gFailAt = -1;
            if (gCount <= k)
                break;
            if (!error.isEmpty()) {
                ++failed;
                if (error != QStringLiteral("not enough memory to write the picture")) {
                    std::fprintf(stderr, "FAILED: allocation %ld%s: %s\n", k,
                                 after ? " on" : "", qPrintable(error));
                    ++failures;
                }
            } else if (device.data() != reference.data()) {
                std::fprintf(stderr, "FAILED: allocation %ld%s: another file\n", k,
                             after ? " on" : "");
                ++failures;
            }
        }
    }
    gFailAfter = false;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // No allocation off the calling thread succeeds: the picture is made again on this thread
    // alone. (A write whose calling thread deflated every band before a thread of its own got
    // to one allocates nothing elsewhere, and is made again.)
    gFailElsewhere = true;
    for (int tries = 0; tries < 100 && gFailedElsewhere == 0; ++tries) {
        QBuffer again;
        const QString error = write(again);
        if (gFailedElsewhere > 0 && (!error.isEmpty() || again.data() != reference.data())) {
            std::fprintf(stderr, "FAILED: failures on other threads: %s\n",
                         error.isEmpty() ? "another file" : qPrintable(error));
            ++failures;
        }
    }
    gFailElsewhere = false;
    if (gFailedElsewhere == 0) {
        std::fprintf(stderr, "FAILED: no allocation failed on another thread\n");
        ++failures;
    }
#endif
    if (failed == 0) {
        std::fprintf(stderr, "FAILED: running out of memory was never reported\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
