// The pool's threads: started once for every drawing, optional, and let go at once.

#include "engine_support.h"

namespace figures {
namespace {

// The pool's threads: started once, shared, and optional.
class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override { pool.limitThreadsForTesting(-1); }  // no threads yet
    void TearDown() override
    {
        pool.limitThreadsForTesting(-1);
        pool.limitMemoryForTesting(-1);
    }
    engine::WorkerPool& pool = engine::WorkerPool::instance();
};

TEST_F(WorkerPoolTest, StartsItsThreadsOnceForEveryDrawing)
{
    const Parameters v{100, 2, 1, 2, 8, 1};
    MemorySurface expected(1280, 800);
    reference::sweepLiterally(V::normal, v, expected);
    setEngineThreads(4);
    for (int i = 0; i < 4; ++i) {
        MemorySurface canvas(1280, 800);
        Drawing(V::normal, v, {4}).run(canvas);
        ASSERT_TRUE(same(canvas, expected));
        // PlotFigure hands large figures to the same threads.
        PlotFigure(0, canvas, kRed, kCenterX, kCenterY, 20000, 3, 2, 5, 1);
    }
    setEngineThreads(0);
    EXPECT_EQ(pool.threads(), 3u);
    EXPECT_EQ(pool.threadsStarted(), 3u);
}

struct ThreadFailureCase {
    const char* name;
    int threadsThatStart;
    engine::WorkerPool::Failure failure;
    bool addressSpace = false;  // the system would start more, but their stacks leave no room
};

void PrintTo(const ThreadFailureCase& c, std::ostream* os) { *os << c.name; }

class ThreadFailureTest : public WorkerPoolTest,
                          public ::testing::WithParamInterface<ThreadFailureCase> {};

TEST_P(ThreadFailureTest, DrawsTheSamePictureWithTheThreadsThatStart)
{
    const ThreadFailureCase& c = GetParam();
    if (c.addressSpace)
        pool.limitMemoryForTesting(c.threadsThatStart);
    else
        pool.limitThreadsForTesting(c.threadsThatStart, c.failure);
    const Parameters v{100, 2, 1, 2, 8, 1};
    const PlotCall large{3, kLime, 20000, 3, 2, 5, 1};  // 125664 samples
    MemorySurface expected(1280, 800), actual(1280, 800);
    reference::sweepLiterally(V::view4, v, expected);
    reference::plotLiterally(large, expected);
    Drawing(V::view4, v, {8}).run(actual);
    Drawing({large}, {15}).run(actual);
    EXPECT_TRUE(same(actual, expected));
    EXPECT_EQ(pool.threads(), unsigned(c.threadsThatStart));
}

using Failure = engine::WorkerPool::Failure;
INSTANTIATE_TEST_SUITE_P(
    Pool, ThreadFailureTest,
    ::testing::Values(ThreadFailureCase{"noThreadSystemError", 0, Failure::systemError},
                      ThreadFailureCase{"noThreadBadAlloc", 0, Failure::badAlloc},
                      ThreadFailureCase{"twoThreadsSystemError", 2, Failure::systemError},
                      ThreadFailureCase{"oneThreadBadAlloc", 1, Failure::badAlloc},
                      ThreadFailureCase{"noRoomForAThread", 0, Failure::systemError, true},
                      ThreadFailureCase{"roomForTwoThreads", 2, Failure::systemError, true}),
    [](const auto& info) { return info.param.name; });

// A window closing during a drawing destroys it: that must not wait for the drawing. Between
// steps the pool's threads only compute slots already planned, four for each of the drawing's
// threads, so the destructor lets them finish no more pieces than that; a destructor that went
// on with the drawing would have them compute slot after slot.
TEST_F(WorkerPoolTest, ADrawingDestroyedMidwayLetsGoAtOnce)
{
    const Parameters v{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 1};
    constexpr unsigned kThreads = 8;
    constexpr std::uint64_t kPlannedAtMost = 4 * kThreads;
    MemorySurface canvas(1280, 800);
    for (int i = 0; i < 3; ++i) {
        auto drawing = std::make_unique<Drawing>(V::normal, v, DrawingOptions{kThreads});
        drawing->step(canvas, 200000);
        ASSERT_FALSE(drawing->done());
        const std::uint64_t before = pool.piecesRunForTesting();
        drawing.reset();
        EXPECT_LE(pool.piecesRunForTesting() - before, kPlannedAtMost);
    }
}

// A drawing that ends leaves its slots' memory to the next, which takes it while it draws and
// draws exactly over what the last one left in it; kept memory stays one drawing's however many
// follow, and goes back to the system once no drawing takes it.
TEST_F(WorkerPoolTest, SlotMemoryGoesToTheNextDrawingAndBackWhenIdle)
{
    // A ring's most: 256 slots and the first two, each 4096 samples of 32 bytes and 16384
    // writes of 4, with a huge page of rounding for each of its two blocks.
    constexpr std::size_t kRingMost = 258 * (4096 * 32 + 16384 * 4) + (std::size_t{4} << 20);
    struct Case {
        V variant;
        Parameters values;
    };
    const Case cases[] = {{V::view4, {100, 2, 1, 2, 8, 1}},
                          {V::normal, {150, 2, 2, 1, 6, 0}},
                          {V::view4, {100, 2, 1, 2, 8, 1}},
                          {V::normal, {60, 3, 1, 2, 12, 1}}};
    std::size_t kept = 0;
    for (const Case& c : cases) {
        MemorySurface expected(640, 400), actual(640, 400);
        reference::sweepLiterally(c.variant, c.values, expected);
        Drawing drawing(c.variant, c.values, {8});
        drawing.step(actual, 20000);
        ASSERT_FALSE(drawing.done());
        EXPECT_EQ(pool.shelvedBytesForTesting(), 0u) << "a drawing in progress holds its memory";
        drawing.run(actual);
        ASSERT_TRUE(same(actual, expected));
        const std::size_t now = pool.shelvedBytesForTesting();
        EXPECT_GT(now, 0u);
        EXPECT_LE(now, kRingMost);
        if (kept != 0) {
            EXPECT_EQ(now, kept) << "the same drawing's memory, not more";
        }
        kept = now;
    }
    // Given back by a sleeping thread; the wait is generous for a loaded machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pool.shelvedBytesForTesting() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pool.shelvedBytesForTesting(), 0u);
}

}  // namespace
}  // namespace figures
