// The renderer's picture bands on the drawing's helpers: each band made once, a band's failure
// thrown to the writer, and the same file as the writer's own threads make.

#include "platform/picture.h"
#include "platform/picture_parts.h"
#include "tools/picture_helpers.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Sets the process-wide runner for one scope. The destructor also runs when a failed ASSERT
// returns early, so no later test inherits the helpers. It sets null instead of the runner found
// before, so two of these must not be nested.
struct HelpersLent {
    HelpersLent() { platform::setPictureRunner(render::runOnHelpers); }
    ~HelpersLent() { platform::setPictureRunner(nullptr); }
};

TEST(PictureHelpers, EachBandIsMadeOnceWhateverTheThreads)
{
    // Fewer bands than threads, more bands than threads, and a single one of either.
    const struct {
        unsigned count, threads;
    } cases[] = {{1, 1}, {5, 1}, {1, 8}, {8, 4}, {3, 16}, {64, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " bands on " << c.threads << " threads");
        // The trailing parentheses start every count at zero.
        std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[c.count]());
        // Bands may run at the same time, hence the atomic counts. They are read once the call
        // returns, so it has to wait for every band.
        render::runOnHelpers(c.count, c.threads, [&](unsigned i) { runs[i].fetch_add(1); });
        for (unsigned i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "band " << i;
    }
}

TEST(PictureHelpers, ABandsFailureReachesTheWriterAfterTheOthersAreMade)
{
    const HelpersLent lent;
    std::atomic<int> made{0};
    EXPECT_THROW(platform::picture_parts::inParallel(6, 4,
                                                     [&](unsigned i) {
                                                         // Thrown before the count goes up, so band 3 is the
                                                         // one not counted.
                                                         if (i == 3)
                                                             throw std::runtime_error("band 3");
                                                         made.fetch_add(1);
                                                     }),
                 std::runtime_error);
    // 6 - 1 = 5: one band's failure must not cancel the rest.
    EXPECT_EQ(made.load(), 5);
}

// Many colours (an RGB PNG) and few (a palette one whose bands number their colours apart), each
// tall enough for several bands.
TEST(PictureHelpers, ThePngIsTheOneTheWritersOwnThreadsMake)
{
    const int width = 700, height = 900;
    for (const std::uint32_t colours : {5u, 1u << 24}) {
        SCOPED_TRACE(colours);
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        // A fixed seed, so every run compares the same picture.
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            // Runs of 97 noisy pixels, then 194 black ones. With 5 colours the values are the
            // multiples 0 to 4 of 0x0F0F0F, black included. With 2^24 the odd factor maps the
            // 24-bit values one to one.
            pixels[i] = (i / 97 % 3 == 0) ? (state >> 8) % colours * 0x0F0F0Fu % 0x1000000u : 0;
        }
        const platform::PictureView view{pixels.data(), width, height, width, true};
        auto png = [&] {
            QBuffer device;
            device.open(QIODevice::WriteOnly);
            EXPECT_EQ(platform::writePicture(view, platform::PictureFormat::png, device, "live"),
                      QString());
            return device.data();
        };
        platform::setPictureThreads(8);
        const QByteArray own = png();
        QByteArray lentBytes;
        {
            // Only the second picture is made with the runner set; the thread setting is the same
            // for both.
            const HelpersLent lent;
            lentBytes = png();
        }
        platform::setPictureThreads(0);
        // Two empty results would compare equal. The thread setting is already back at 0, so
        // stopping here leaves nothing changed.
        ASSERT_GT(own.size(), 1000);
        EXPECT_EQ(lentBytes, own);
    }
}

}  // namespace
