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

}  // namespace
}  // namespace figures
