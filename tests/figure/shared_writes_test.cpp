// The direct path and the writes shared between threads: the rectangles reported, the literal
// order kept by the layers, batches across steps, resized canvases, cancels and errors.

#include "engine_support.h"

namespace figures {
namespace {

// A surface with a direct path whose rows are padded, in either pixel format, which checks that
// every pixel written directly lies inside a rectangle reported during the same step and that the
// padding stays untouched (allReported).
class BufferSurface final : public Surface {
public:
    BufferSurface(std::int32_t width, std::int32_t height, PixelFormat format) : format_(format)
    {
        resize(width, height);
    }
    // Black where the picture was not before, which is kept as far as it fits, as the window's
    // canvas does when it grows.
    void resize(std::int32_t width, std::int32_t height)
    {
        std::vector<std::uint32_t> bits(std::size_t(width + 3) * std::size_t(height), kPadding);
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                bits[std::size_t(y * (width + 3) + x)] = x < width_ && y < height_
                                                             ? bits_[std::size_t(y * stride_ + x)]
                                                             : pixelValue(kBlack, format_);
        width_ = width;
        height_ = height;
        stride_ = width + 3;
        bits_ = std::move(bits);
        seen_ = bits_;
    }
    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        if (x >= 0 && x < width_ && y >= 0 && y < height_)
            bits_[std::size_t(y * stride_ + x)] = seen_[std::size_t(y * stride_ + x)] =
                pixelValue(color, format_);
    }
    void fill(Color) override {}
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    PixelBuffer pixels() override { return {bits_.data(), width_, height_, stride_, format_}; }
    void pixelsChanged(const PixelRect& rect) override
    {
        ++reports;
        EXPECT_TRUE(rect.left >= 0 && rect.left < rect.right && rect.right <= width_
                    && rect.top >= 0 && rect.top < rect.bottom && rect.bottom <= height_);
        for (std::int32_t y = rect.top; y < rect.bottom; ++y)
            for (std::int32_t x = rect.left; x < rect.right; ++x)
                seen_[std::size_t(y * stride_ + x)] = bits_[std::size_t(y * stride_ + x)];
    }

    // After a step: every change has been reported, and the padding is untouched.
    bool allReported() const { return seen_ == bits_; }
    Color color(std::int32_t x, std::int32_t y) const
    {
        const std::uint32_t v = bits_[std::size_t(y * stride_ + x)];
        return format_ == PixelFormat::color ? v : platform::fromQRgb(v);
    }

    int reports = 0;

private:
    static constexpr std::uint32_t kPadding = 0x12345678;
    std::int32_t width_ = 0, height_ = 0, stride_ = 0;
    PixelFormat format_;
    std::vector<std::uint32_t> bits_;
    std::vector<std::uint32_t> seen_;  // bits_ as far as reported
};

// Whether canvas holds expected's pixels, and where it first does not.
::testing::AssertionResult samePixels(const BufferSurface& canvas, const MemorySurface& expected)
{
    for (std::int32_t y = 0; y < canvas.height(); ++y)
        for (std::int32_t x = 0; x < canvas.width(); ++x)
            if (canvas.color(x, y) != expected.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "at " << x << "," << y << ": " << std::hex << canvas.color(x, y)
                       << " where the literal calls leave " << expected.pixel(x, y);
    return ::testing::AssertionSuccess();
}

// Writes are shared between threads from a drawing's first write, not only in huge drawings,
// while this lives.
struct SharingFromTheFirstWrite {
    SharingFromTheFirstWrite() { engine::shareWritesAfterForTesting(1); }
    ~SharingFromTheFirstWrite() { engine::shareWritesAfterForTesting(0); }
    SharingFromTheFirstWrite(const SharingFromTheFirstWrite&) = delete;
    SharingFromTheFirstWrite& operator=(const SharingFromTheFirstWrite&) = delete;
};

// The rectangle reported is worked out from the range of the samples' coordinates, not pixel by
// pixel: figures small and large (kept whole, cached across slots, streamed), shifts small,
// negative (by 31, 30 ...) and beyond 63, and coordinates far off the canvas.
struct DirectCase {
    const char* name;
    std::vector<PlotCall> calls;  // empty: the sweep
    SweepVariant variant;
    Parameters values;
};

void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

class DirectPathTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectPathTest, WritesBothFormatsAndReportsEveryChangeOncePerStep)
{
    const DirectCase& c = GetParam();
    auto drawing = [&] {
        return c.calls.empty() ? std::make_unique<Drawing>(c.variant, c.values, DrawingOptions{2})
                               : std::make_unique<Drawing>(c.calls, DrawingOptions{2});
    };
    MemorySurface expected(1280, 800);
    if (c.calls.empty())
        reference::sweepLiterally(c.variant, c.values, expected);
    else
        reference::callsLiterally(c.calls, expected);
    CountingSurface counted;
    drawing()->run(counted);
    for (PixelFormat format : {PixelFormat::color, PixelFormat::rgb32}) {
        BufferSurface canvas(1280, 800, format);
        const auto d = drawing();
        int steps = 0;
        while (!d->done()) {
            const int before = canvas.reports;
            d->step(canvas, 1000);
            ++steps;
            ASSERT_LE(canvas.reports, before + 1);
            ASSERT_TRUE(canvas.allReported()) << "after step " << steps;
        }
        // Several steps, each reporting what it wrote.
        EXPECT_GE(steps, 3);
        EXPECT_GE(canvas.reports, 3);
        EXPECT_EQ(d->work().pixelWrites, counted.writes);
        ASSERT_TRUE(samePixels(canvas, expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, DirectPathTest,
    ::testing::Values(DirectCase{"view4Gravity1", {}, V::view4, {120, 2, 1, 2, 8, 1}},
                      DirectCase{"reflectionGravity1", {}, V::reflection, {100, 1, 2, 1, 8, 1}},
                      DirectCase{"normalGravity9", {}, V::normal, {60, 1, 1, 3, 12, 9}},
                      // 6283 samples, cached across slots, at shifts 0, 1, 3, 70 (every coordinate
                      // 0), 33 and -2 (by 30).
                      DirectCase{"cached",
                                 {{0, kRed, 1000, 1, 1, 1, 1},
                                  {1, kRed, 1000, 1, 1, 1, 1},
                                  {3, kRed, 1000, 1, 1, 1, 1},
                                  {70, kRed, 1000, 1, 1, 1, 1},
                                  {33, kRed, 1000, 1, 1, 1, 1},
                                  {-2, kRed, 1000, 1, 1, 1, 1},
                                  {2, kLime, 1000, 3, 2, 5, 1}},
                                 V::normal,
                                 {}},
                      // 6.3 x 10^5 samples, streamed slot by slot at each of its shifts.
                      DirectCase{
                          "streamed",
                          {{0, kYellow, 100000, 3, 2, 2, 1}, {2, kYellow, 100000, 3, 2, 2, 1}},
                          V::normal,
                          {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Drawn in one step with threads to share the writes, so that the writes wait in batches and are
// written together: the same pixels as one after the other, up to an error late in a figure. The
// first figure is written before sharing begins; the 41 passes after it wait and are written
// shared when the three-pass figure comes (fewer passes are written at once); the failing figure
// waits too, at its first pass, and is written at its error.
TEST(DirectPath, WritesSharedBetweenThreadsKeepTheLiteralOrder)
{
    const SharingFromTheFirstWrite sharing;
    std::vector<PlotCall> calls{{0, kLime, 10, 1, 1, 1, 1}};
    for (std::int32_t shift = 0; shift <= 40; ++shift)  // 41 classes of a 6283-sample figure
        calls.push_back({shift, kYellow, 1000, 1, 1, 1, 1});
    for (std::int32_t shift : {3, 0, 1})
        calls.push_back({shift, kBlue, 1000, 2, 1, 3, 1});
    const PoolFigure late = kFailsLate;  // fails at sample 8180 of 10000
    for (std::int32_t shift : {3, 2, 1, 0})
        calls.push_back(
            {shift, kRed, late.radius, late.phaseX, late.phaseY, late.degree, late.density});
    MemorySurface expected(1280, 800);
    ASSERT_EQ(reference::callsLiterally(calls, expected).error, FpError::invalidOp);
    const Parameters sweep{150, 2, 2, 1, 16, 1};
    MemorySurface expectedSweep(1280, 800);
    reference::sweepLiterally(V::normal, sweep, expectedSweep);
    for (unsigned threads : {4u, 8u}) {  // three helpers at least share the writes
        for (PixelFormat format : {PixelFormat::color, PixelFormat::rgb32}) {
            BufferSurface canvas(1280, 800, format);
            Drawing drawing(calls, {threads});
            EXPECT_THROW(drawing.run(canvas), platform::EInvalidOp);
            EXPECT_EQ(drawing.callsDone(), 45);
            EXPECT_TRUE(canvas.allReported());
            EXPECT_GE(drawing.work().sharedBatches, 1u);
            BufferSurface sweepCanvas(1280, 800, format);
            Drawing sweepDrawing(V::normal, sweep, {threads});
            sweepDrawing.run(sweepCanvas);
            EXPECT_TRUE(sweepCanvas.allReported());
            EXPECT_GE(sweepDrawing.work().sharedBatches, 1u);
            ASSERT_TRUE(samePixels(canvas, expected));
            ASSERT_TRUE(samePixels(sweepCanvas, expectedSweep));
        }
    }
}

// Shared writes on canvases of odd shapes, down to none at all: the literal pixels, nothing
// written past a row's end, every change reported. The shifted coordinates land in the top rows
// and the left columns, so that even a one-pixel canvas is written. In whole layers, and in a
// window with strips beyond it or strips alone: wider than the window's 2048, a width not of whole
// tiles, fewer rows than a tile.
TEST(DirectPath, WritesSharedOnCanvasesOfAnySize)
{
    const SharingFromTheFirstWrite sharing;
    std::vector<PlotCall> calls{{0, kLime, 10, 1, 1, 1, 1}};
    for (std::int32_t shift = 0; shift <= 40; ++shift)
        calls.push_back({shift, kYellow, 1000, 1, 1, 1, 1});
    for (std::int32_t shift : {3, 0, 9})
        calls.push_back({shift, kBlue, 1000, 2, 1, 3, 1});
    struct Size {
        std::int32_t width, height;
    };
    struct Room {
        std::size_t whole, window;  // bytes, 0: the defaults
    };
    for (const Size size : {Size{0, 0}, Size{1, 1}, Size{201, 1}, Size{7, 300}, Size{3000, 2},
                            Size{2049, 70}, Size{8193, 3}, Size{1, 2000}})
        for (const Room room : {Room{0, 0}, Room{1, 1 << 20}, Room{1, 0}}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height)
                         + ", window " + std::to_string(room.window));
            MemorySurface expected(size.width, size.height);
            reference::callsLiterally(calls, expected);
            for (PixelFormat format : {PixelFormat::color, PixelFormat::rgb32}) {
                BufferSurface canvas(size.width, size.height, format);
                engine::layerBytesForTesting(room.whole, room.window);
                Drawing drawing(calls, {4});
                drawing.run(canvas);
                engine::layerBytesForTesting(0, 0);
                EXPECT_TRUE(canvas.allReported());
                if (size.height > 0) {  // a canvas without pixels may offer no buffer
                    EXPECT_GE(drawing.work().sharedBatches, 1u);
                }
                ASSERT_TRUE(samePixels(canvas, expected));
            }
            if (size.width * size.height > 0) {
                EXPECT_FALSE(same(expected, MemorySurface(size.width, size.height)));
            }
        }
}

// Layers of less room than every part's whole canvas: a window of the top left corner, the pixels
// beyond it put into buckets and written in strips of rows straight onto the canvas, or no window
// at all; buckets that fill part way, so that the strips write the rest of a part's share again
// from the pass cut that found no room, or none at all. Each gives the literal pixels and error on
// a canvas of part tiles at its right and bottom edges (1279 x 797), every change reported.
TEST(DirectPath, SharedWritesInWindowsAndStripsKeepTheLiteralOrder)
{
    const SharingFromTheFirstWrite sharing;
    struct Room {
        const char* name;
        std::size_t whole, window, buckets;  // bytes
    };
    constexpr std::size_t kKB = 1024;
    const Room rooms[] = {
        {"whole layers", 0, 0, 0},
        // 128 KB a part: a window of 1024 x 128 pixels.
        {"a window and strips", 1, 128 * kKB, 16 * 1024 * kKB},
        {"strips alone", 1, 0, 16 * 1024 * kKB},
        // A chunk of 2048 writes for each of up to 8 parts.
        {"buckets that fill", 1, 128 * kKB, 8 * 16 * kKB},
        {"no buckets", 1, 128 * kKB, 1},
    };
    std::vector<PlotCall> calls;
    for (std::int32_t shift = 0; shift <= 40; ++shift)  // 41 classes of a 6283-sample figure
        calls.push_back({shift, kYellow, 1000, 1, 1, 1, 1});
    const PoolFigure late = kFailsLate;  // fails at sample 8180 of 10000
    for (std::int32_t shift : {3, 2, 1, 0})
        calls.push_back(
            {shift, kRed, late.radius, late.phaseX, late.phaseY, late.degree, late.density});
    constexpr std::int32_t kWidth = 1279, kHeight = 797;
    MemorySurface expected(kWidth, kHeight);
    const reference::Outcome literal = reference::callsLiterally(calls, expected);
    ASSERT_EQ(literal.error, FpError::invalidOp);
    const Parameters sweep{150, 2, 2, 1, 16, 1};
    MemorySurface expectedSweep(kWidth, kHeight);
    reference::sweepLiterally(V::normal, sweep, expectedSweep);
    for (const Room& room : rooms) {
        SCOPED_TRACE(room.name);
        engine::layerBytesForTesting(room.whole, room.window, room.buckets);
        BufferSurface canvas(kWidth, kHeight, PixelFormat::rgb32);
        Drawing drawing(calls, {8});
        EXPECT_THROW(drawing.run(canvas), platform::EInvalidOp);
        EXPECT_EQ(drawing.callsDone(), literal.callsDone);
        BufferSurface sweepCanvas(kWidth, kHeight, PixelFormat::color);
        Drawing sweepDrawing(V::normal, sweep, {8});
        sweepDrawing.run(sweepCanvas);
        engine::layerBytesForTesting(0, 0);
        EXPECT_TRUE(canvas.allReported());
        EXPECT_TRUE(sweepCanvas.allReported());
        const DrawingWork work = sweepDrawing.work();
        EXPECT_GE(work.sharedBatches, 1u);
        ASSERT_TRUE(samePixels(canvas, expected));
        ASSERT_TRUE(samePixels(sweepCanvas, expectedSweep));
    }
}

// A long run of one-sample figures, each at four shifts: two writes a pass, so the figures held,
// not the writes or the samples, bound what may wait; the batch is written whenever it holds 2^16
// of them (2^17 figures: two batches, where one would hold them all without the bound), with the
// literal pixels.
TEST(DirectPath, SharedBatchesOfTinyFiguresStayBounded)
{
    const SharingFromTheFirstWrite sharing;
    std::vector<PlotCall> calls;
    for (int f = 0; f < 1 << 17; ++f)  // 2 pi / 6 rounds to one sample
        for (std::int32_t shift = 0; shift < 4; ++shift)
            calls.push_back({shift, kBlue, 1, 1.0 + f, 3, 2, 6});
    MemorySurface expected(1280, 800);
    reference::callsLiterally(calls, expected);
    BufferSurface canvas(1280, 800, PixelFormat::rgb32);
    Drawing drawing(calls, {4});
    drawing.run(canvas);
    EXPECT_TRUE(canvas.allReported());
    EXPECT_EQ(drawing.work().samplesComputed, 1u << 17);
    EXPECT_EQ(drawing.work().pixelWrites, 2u << 19);
    EXPECT_GE(drawing.work().sharedBatches, 2u);
    ASSERT_TRUE(samePixels(canvas, expected));
}

// Figures of one sample at four shifts, a fifth of whose pixels lie beyond x = 600.
std::vector<PlotCall> smallFiguresAtFourShifts(int figures = 1 << 17)
{
    std::vector<PlotCall> calls;
    for (int f = 0; f < figures; ++f)
        for (std::int32_t shift = 0; shift < 4; ++shift)
            calls.push_back({shift, f % 3 == 0 ? kLime : kBlue, 1, 1.0 + f, 3, 2, 6});
    return calls;
}

// Shared writes onto a canvas that grows between two steps, as the window's does when it is made
// larger mid-sweep, after steps that made the batches' layers at the old size with another number
// of parts: the pixels are the literal calls' up to the first step on the small canvas, kept, and
// the rest on the large one.
TEST(DirectPath, SharedWritesGoOnOntoACanvasGrownBetweenSteps)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts(1 << 18);
    // Narrow enough that what a batch kept for its bands' rows on the small canvas, spare room
    // included, is short of what eight bands of the large one take.
    constexpr std::int32_t kSmallWidth = 600;
    BufferSurface canvas(kSmallWidth, 800, PixelFormat::rgb32);
    Drawing drawing(calls, {4});
    drawing.step(canvas, 4 * 40000);
    const auto before = static_cast<std::size_t>(drawing.callsDone());
    ASSERT_GT(before, 0u);
    canvas.resize(1280, 800);
    drawing.step(canvas, 4 * 70000);
    drawing.step(canvas, 4 * 101072);
    drawing.run(canvas);
    EXPECT_TRUE(canvas.allReported());
    EXPECT_GE(drawing.work().sharedBatches, 3u);

    MemorySurface small(kSmallWidth, 800);
    reference::callsLiterally({calls.begin(), calls.begin() + std::ptrdiff_t(before)}, small);
    MemorySurface expected(1280, 800);
    for (std::int32_t y = 0; y < 800; ++y)
        for (std::int32_t x = 0; x < kSmallWidth; ++x)
            expected.setPixel(x, y, small.pixel(x, y));
    reference::callsLiterally({calls.begin() + std::ptrdiff_t(before), calls.end()}, expected);
    ASSERT_TRUE(samePixels(canvas, expected));
}

// The literal calls [from, to) onto canvas.
void drawLiterally(const std::vector<PlotCall>& calls, std::size_t from, std::size_t to,
                   Surface& canvas)
{
    reference::callsLiterally(
        {calls.begin() + std::ptrdiff_t(from), calls.begin() + std::ptrdiff_t(to)}, canvas);
}

// A timed step, as the window's, may leave shared writes waiting for the next step: the calls it
// reports done are those the canvas shows, and the rest go onto the canvas as it is when they
// are written. Between two steps the drawing is cancelled and destroyed (the window's Esc), or
// the canvas grows, or it shrinks and grows back (losing what lay beyond).
TEST(DirectPath, TimedStepsShowTheCallsTheyReportDone)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts();
    constexpr std::int32_t kSmall = 600, kLarge = 1280;
    enum class Between { cancel, grow, shrinkAndGrowBack };
    for (Between between : {Between::cancel, Between::grow, Between::shrinkAndGrowBack}) {
        SCOPED_TRACE(int(between));
        BufferSurface canvas(between == Between::grow ? kSmall : kLarge, 800, PixelFormat::rgb32);
        MemorySurface expected(canvas.width(), 800);
        auto drawing = std::make_unique<Drawing>(calls, DrawingOptions{4});
        drawing->stepFor(canvas, std::chrono::milliseconds(2));
        const auto before = static_cast<std::size_t>(drawing->callsDone());
        ASSERT_GT(before, 0u);
        drawLiterally(calls, 0, before, expected);
        ASSERT_TRUE(samePixels(canvas, expected)) << before << " calls done";
        if (between == Between::cancel) {
            drawing->cancel();
            drawing.reset();
            EXPECT_TRUE(canvas.allReported());
            ASSERT_TRUE(samePixels(canvas, expected)) << "after Esc";
            continue;
        }
        canvas.resize(kSmall, 800);
        canvas.resize(kLarge, 800);
        drawing->run(canvas);
        EXPECT_TRUE(canvas.allReported());
        MemorySurface rest(kLarge, 800);
        for (std::int32_t y = 0; y < 800; ++y)
            for (std::int32_t x = 0; x < kSmall; ++x)
                rest.setPixel(x, y, expected.pixel(x, y));
        drawLiterally(calls, before, calls.size(), rest);
        ASSERT_TRUE(samePixels(canvas, rest));
    }
}

// Steps drawing of calls onto a canvas resized between every two steps to kWidths in turn
// (step(drawing, canvas) makes one): each step's calls done go onto the canvas as it was at that
// step's end, the rest later, as a literal replay with the same resizes at the same calls leaves
// it. steps is how many steps it took.
template <class Step>
void expectResizedStepsDrawLiterally(const std::vector<PlotCall>& calls, Drawing& drawing,
                                     Step step, std::size_t& steps)
{
    constexpr std::int32_t kWidths[] = {1280, 600, 1000, 1280};
    BufferSurface canvas(kWidths[0], 800, PixelFormat::rgb32);
    std::vector<std::size_t> done;  // after each step, whose width is kWidths[i % 4]
    for (std::size_t i = 0; !drawing.done(); ++i) {
        step(drawing, canvas);
        done.push_back(static_cast<std::size_t>(drawing.callsDone()));
        canvas.resize(kWidths[(i + 1) % 4], 800);
    }
    steps = done.size();
    EXPECT_TRUE(canvas.allReported());
    BufferSurface expected(kWidths[0], 800, PixelFormat::rgb32);
    std::size_t from = 0;
    for (std::size_t i = 0; i < done.size(); ++i) {
        drawLiterally(calls, from, done[i], expected);
        from = done[i];
        expected.resize(kWidths[(i + 1) % 4], 800);
    }
    ASSERT_EQ(from, calls.size());
    for (std::int32_t y = 0; y < 800; ++y)
        for (std::int32_t x = 0; x < canvas.width(); ++x)
            ASSERT_EQ(canvas.color(x, y), expected.color(x, y)) << "at " << x << "," << y;
}

// Shared writes stepped in short timed steps onto a canvas resized between every two.
TEST(DirectPath, TimedStepsOntoACanvasResizedBetweenEveryTwo)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts();
    Drawing drawing(calls, {4});
    std::size_t steps = 0;
    expectResizedStepsDrawLiterally(
        calls, drawing,
        [](Drawing& d, Surface& canvas) { d.stepFor(canvas, std::chrono::microseconds(500)); },
        steps);
    EXPECT_GE(steps, 4u);
}

// Figures written in a single pass, whose visible writes the computing threads find ahead as
// offsets into the canvas the slots were planned for, stepped onto a canvas resized (its rows'
// stride with it) between every two steps: the offsets found for the old canvas are never used
// on the new one.
TEST(DirectPath, SinglePassFiguresOntoACanvasResizedBetweenEveryTwoSteps)
{
    std::vector<PlotCall> calls;
    for (int f = 0; f < 600; ++f)
        calls.push_back({f % 2, f % 3 == 0 ? kLime : kBlue, 20.0 + f, 1, 1, 1.0 + f % 3, 1});
    Drawing drawing(calls, {4});
    std::size_t steps = 0;
    expectResizedStepsDrawLiterally(
        calls, drawing, [](Drawing& d, Surface& canvas) { d.step(canvas, 40000); }, steps);
    EXPECT_GE(steps, 8u);
    EXPECT_EQ(2 * drawing.work().samplesComputed, drawing.work().pixelWrites);
}

// A cancel() from another thread at any moment of a drawing stepped in timed steps, at a step's
// end included, where the helpers may be left writing: the calls done are what the canvas shows.
TEST(DirectPath, ACancelAtAnyMomentLeavesTheCallsDoneOnTheCanvas)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts();
    std::mt19937 random(7);
    for (int trial = 0; trial < 40 / kSlowdown; ++trial) {
        BufferSurface canvas(1280, 800, PixelFormat::rgb32);
        Drawing drawing(calls, {4});
        const int delay = std::uniform_int_distribution<int>(0, 40000)(random);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            drawing.cancel();
        });
        while (!drawing.done())
            drawing.stepFor(canvas, std::chrono::microseconds(700));
        canceller.join();
        const auto done = static_cast<std::size_t>(drawing.callsDone());
        MemorySurface expected(1280, 800);
        drawLiterally(calls, 0, done, expected);
        ASSERT_TRUE(samePixels(canvas, expected)) << "trial " << trial << ", cancelled after "
                                                  << delay << " us: " << done << " calls done";
        EXPECT_TRUE(canvas.allReported());
    }
}

// As the window's canvas: a picture larger than what shows, kept where it is hidden when the
// visible area narrows and shown again when it widens.
class KeepingSurface final : public Surface {
public:
    KeepingSurface(std::int32_t width, std::int32_t height)
        : full_(width), bits_(std::size_t(width) * std::size_t(height), 0), width_(width),
          height_(height)
    {
    }
    void show(std::int32_t width) { width_ = width; }
    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        if (x >= 0 && x < width_ && y >= 0 && y < height_)
            bits_[std::size_t(y) * full_ + std::size_t(x)] = color;
    }
    void fill(Color) override {}
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    PixelBuffer pixels() override
    {
        return {bits_.data(), width_, height_, full_, PixelFormat::color};
    }
    Color color(std::int32_t x, std::int32_t y) const
    {
        return bits_[std::size_t(y) * full_ + std::size_t(x)];
    }

private:
    std::int32_t full_;
    std::vector<std::uint32_t> bits_;
    std::int32_t width_, height_;
};

// The window narrowed after a timed step, the drawing run to its end there, and the window
// widened again: what the first step's calls drew where the canvas was hidden shows.
TEST(DirectPath, CallsDoneBeforeTheCanvasNarrowsShowWhenItWidensAgain)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts();
    constexpr std::int32_t kSmall = 600, kLarge = 1280;
    KeepingSurface canvas(kLarge, 800);
    Drawing drawing(calls, {4});
    drawing.stepFor(canvas, std::chrono::milliseconds(2));
    const auto before = static_cast<std::size_t>(drawing.callsDone());
    canvas.show(kSmall);
    drawing.run(canvas);
    canvas.show(kLarge);
    MemorySurface expected(kLarge, 800);
    drawLiterally(calls, 0, before, expected);
    MemorySurface small(kSmall, 800);
    drawLiterally(calls, 0, calls.size(), small);
    for (std::int32_t y = 0; y < 800; ++y)
        for (std::int32_t x = 0; x < kLarge; ++x)
            ASSERT_EQ(canvas.color(x, y), x < kSmall ? small.pixel(x, y) : expected.pixel(x, y))
                << "at " << x << "," << y << ", " << before << " calls before narrowing";
}

// A figure failing while a batch of shared writes is written by the helpers and another fills:
// both are written before the error surfaces, with exactly the literal calls' pixels.
TEST(DirectPath, AnErrorWhileABatchIsWrittenKeepsTheLiteralPixels)
{
    const SharingFromTheFirstWrite sharing;
    std::vector<PlotCall> calls;
    const Color colours[] = {kBlue, kRed, kLime, kYellow};
    for (int f = 0; f < (1 << 16) + 5000; ++f)
        for (std::int32_t shift = 0; shift < 4; ++shift)
            calls.push_back({shift, colours[f % 4], 1, 1.0 + f, 3, 2, 6});
    for (std::int32_t shift : {3, 2, 1, 0})
        calls.push_back({shift, kRed, 0x1.1c37937e08p+53, 1, 3, 1, 0x1.6dbac1cf8ae58p+42});
    MemorySurface expected(1280, 800);
    const Outcome literal = reference::callsLiterally(calls, expected);
    ASSERT_EQ(literal.error, FpError::invalidOp);
    BufferSurface canvas(1280, 800, PixelFormat::color);
    Drawing drawing(calls, {4});
    EXPECT_THROW(drawing.run(canvas), platform::EInvalidOp);
    EXPECT_EQ(drawing.callsDone(), literal.callsDone);
    EXPECT_GE(drawing.work().sharedBatches, 1u);
    EXPECT_TRUE(canvas.allReported());
    ASSERT_TRUE(samePixels(canvas, expected));
}

// The halves a batch keeps until it is written: several stores as long as they stay within the
// batch's budget, one store of any size alone, never one more past the budget.
TEST(LayeredBatchTest, KeepsHalvesOfSeveralStoresOnlyWithinItsBudget)
{
    auto store = [](std::size_t megabytes) {
        auto s = std::make_shared<engine::HalfStore>((megabytes << 20) / sizeof(HalfSample), 0);
        s->halves[0] = {};  // the one half the batch's figures read
        return s;
    };
    const auto big = store(30), first = store(10), second = store(10), third = store(10);
    const std::uint8_t cls = 0;
    const PixelRect rect{0, 0, 1, 1};
    // The bounds of the one half, all 0: what the figures write lies where the bounds say.
    const engine::HalfBounds bounds{0, 0, 0, 0};
    engine::LayeredBatch batch;
    EXPECT_TRUE(batch.fits(nullptr, 0, 1, kRed, big.get()));
    batch.halves(big, big->halves.get(), big->halves.get(), &bounds, &bounds);
    batch.add(1, &cls, 1, kRed, rect);
    EXPECT_TRUE(batch.fits(nullptr, 0, 1, kRed, big.get())) << "the store it keeps";
    EXPECT_FALSE(batch.fits(nullptr, 0, 1, kRed, first.get())) << "past the budget";

    engine::LayeredBatch small;
    small.halves(first, first->halves.get(), first->halves.get(), &bounds, &bounds);
    small.add(1, &cls, 1, kRed, rect);
    ASSERT_TRUE(small.fits(nullptr, 0, 1, kRed, second.get()));
    small.halves(second, second->halves.get(), second->halves.get(), &bounds, &bounds);
    small.add(1, &cls, 1, kRed, rect);
    EXPECT_FALSE(small.fits(nullptr, 0, 1, kRed, third.get()));
    EXPECT_TRUE(small.fits(nullptr, 0, 1, kRed, second.get()));

    // Once written, the batch keeps nothing: two stores fit again.
    std::vector<std::uint32_t> bits(4);
    engine::BufferCanvas canvas(PixelBuffer{bits.data(), 2, 2, 2, PixelFormat::rgb32});
    small.writeDirectly(canvas);
    small.halves(third, third->halves.get(), third->halves.get(), &bounds, &bounds);
    small.add(1, &cls, 1, kRed, rect);
    EXPECT_TRUE(small.fits(nullptr, 0, 1, kRed, first.get()));
}

// A batch whose merge is held while its parts are written (a timed step's last batch, written on
// between two steps) and then merged onto the canvas resized in between: exactly what it wrote
// on the canvas it was written for, as far as the new one holds it; a batch dropped instead
// leaves the canvas as it was.
TEST(LayeredBatchTest, AHeldMergeGoesOntoTheCanvasAsItIsThen)
{
    // Coloured pixels at (100, 50) and (350, 60), white ones at (450, 120) and (650, 20).
    const RawSample samples[] = {{100, 50, 250, 300}, {350, 60, 450, 200}};
    const std::uint8_t cls = 0;
    constexpr std::int32_t kWidth = 500, kHeight = 400;
    auto write = [&](engine::LayeredBatch& batch, std::int32_t width) {
        batch.samples(samples, 2);
        engine::SampleBounds bounds = engine::sampleBoundsOf(samples, 2);
        batch.add(2, &cls, 1, kBlue, engine::passRect(bounds, &cls, 1, width, kHeight));
    };
    for (std::int32_t now : {800, 300}) {
        std::vector<std::uint32_t> before(std::size_t(kWidth) * kHeight, 0);
        std::vector<std::uint32_t> after(std::size_t(now) * kHeight, 0);
        engine::Ring ring(1);
        engine::LayeredBatch batch;
        write(batch, kWidth);
        batch.start(PixelBuffer{before.data(), kWidth, kHeight, kWidth, PixelFormat::color}, 2,
                    ring);
        ASSERT_TRUE(ring.holdThen());
        batch.retarget(PixelBuffer{after.data(), now, kHeight, now, PixelFormat::color});
        const PixelRect rect = batch.settle(ring);

        std::vector<std::uint32_t> direct(std::size_t(kWidth) * kHeight, 0);
        engine::BufferCanvas canvas(
            PixelBuffer{direct.data(), kWidth, kHeight, kWidth, PixelFormat::color});
        engine::LayeredBatch reference;
        write(reference, kWidth);
        reference.writeDirectly(canvas);
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < now; ++x)
                ASSERT_EQ(after[std::size_t(y * now + x)],
                          x < kWidth ? direct[std::size_t(y * kWidth + x)] : 0u)
                    << now << ": " << x << "," << y;
        EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](auto v) { return v == 0; }));
        EXPECT_TRUE(rect.left <= 100 && rect.top <= 50 && rect.right <= std::min(now, kWidth)
                    && rect.bottom <= kHeight && rect.right > 100)
            << now;
    }
    std::vector<std::uint32_t> bits(std::size_t(kWidth) * kHeight, 0);
    engine::Ring ring(1);
    engine::LayeredBatch batch;
    write(batch, kWidth);
    batch.start(PixelBuffer{bits.data(), kWidth, kHeight, kWidth, PixelFormat::color}, 2, ring);
    ASSERT_TRUE(ring.holdThen());
    ring.dropThen();
    ring.finishTasks();
    EXPECT_FALSE(ring.tasksPending());
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](auto v) { return v == 0; }));
}

// A figure put together from halves that waits in a batch too small to share is written on the
// drawing's thread: the rectangle reported holds its pixels on the canvas written to, of whatever
// size, though the batch has never written shared.
TEST(LayeredBatchTest, ReportsWhatHalvesWrittenOnItsOwnThreadWrite)
{
    auto store = std::make_shared<engine::HalfStore>(2, 2);
    store->halves[0] = {100, 300, FpError::none, FpError::none};  // x1 and x2
    store->halves[1] = {50, 400, FpError::none, FpError::none};   // y1 and y2
    const engine::HalfBounds xb{100, 100, 300, 300};
    const engine::HalfBounds yb{50, 50, 400, 400};
    const std::uint8_t cls = 0;
    const PixelRect white{500, 220, 501, 221};  // (300 + 200, 400 - 180)
    engine::LayeredBatch batch;
    for (std::int32_t size : {640, 1000}) {
        std::vector<std::uint32_t> bits(std::size_t(size) * 480, 0);
        engine::BufferCanvas canvas(PixelBuffer{bits.data(), size, 480, size, PixelFormat::color});
        batch.halves(store, &store->halves[0], &store->halves[1], &xb, &yb);
        batch.add(1, &cls, 1, kRed, engine::BufferCanvas::kNothing);
        batch.writeDirectly(canvas);
        EXPECT_EQ(bits[50 * std::size_t(size) + 100], kRed);
        PixelRect rect;
        ASSERT_TRUE(canvas.takeChanged(rect)) << size;
        EXPECT_TRUE(rect.left <= 100 && rect.top <= 50 && rect.right >= white.right
                    && rect.bottom >= white.bottom && rect.right <= size && rect.bottom <= 480)
            << size << ": " << rect.left << "," << rect.top << "," << rect.right << ","
            << rect.bottom;
    }
}

// A sweep whose writes are shared from the start, stepped in small steps: every step reports all
// it wrote, batches written shared and on the drawing's thread alike, and the picture is the
// literal loops'.
TEST(DirectPath, SharedSweepStepsReportAllTheyWrite)
{
    const SharingFromTheFirstWrite sharing;
    const Parameters values{150, 2, 2, 1, 16, 1};
    MemorySurface expected(1280, 800);
    reference::sweepLiterally(SweepVariant::normal, values, expected);
    BufferSurface canvas(1280, 800, PixelFormat::rgb32);
    Drawing drawing(SweepVariant::normal, values, {4});
    for (int steps = 0; !drawing.done(); ++steps) {
        ASSERT_LT(steps, 100000);
        // Small steps leave batches too small to share; large ones share theirs.
        drawing.step(canvas, steps % 2 == 0 ? 20000 : 1 << 22);
        ASSERT_TRUE(canvas.allReported()) << "step " << steps;
    }
    EXPECT_GE(drawing.work().sharedBatches, 1u);
    ASSERT_TRUE(samePixels(canvas, expected));
}

// Random sample sets, with coordinates near the canvas, far off it, negative (huge as 64-bit
// patterns) or where 32 bits wrap, at random sets of shift classes: every visible pixel the passes
// write lies in the rectangle, and coordinates within 300 (nine bits) give a rectangle near them,
// not the canvas.
TEST(DirectPath, PassRectangleHoldsEveryVisiblePixelWritten)
{
    std::mt19937 random(20261222);
    const std::vector<std::uint8_t> classes{0, 1, 2, 5, 9, 16, 31, 32, 33, 40, 63, kZeroClass};
    // For the trial: a multiple of 2^31 at a small shift, the side of it the coordinates lie
    // on, and which of the four coordinates lie there rather than on the canvas.
    std::int64_t near = 0;
    int nearShift = 0;
    std::int64_t below = 0;
    unsigned nearMask = 0;
    auto coordinate = [&](int regime, int c) -> std::int64_t {
        switch (regime) {
        case 0: return std::uniform_int_distribution<std::int64_t>(0, 300)(random);
        case 1: return std::uniform_int_distribution<std::int64_t>(-3000, 3000)(random);
        case 2:
            return std::uniform_int_distribution<std::int64_t>(0, std::int64_t{1} << 40)(random);
        case 3: return std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(random);
        default:
            // Within the white offsets of the trial's multiple of 2^31: the offsets wrap at 32
            // bits, and cutting to 32 bits wraps too.
            if ((nearMask >> c & 1) == 0)
                return std::uniform_int_distribution<std::int64_t>(0, 1000)(random);
            return (near + std::uniform_int_distribution<std::int64_t>(0, 400)(random) - below)
                   << nearShift;
        }
    };
    for (int trial = 0; trial < 5000; ++trial) {
        const int regime = trial % 5;
        near = std::uniform_int_distribution<std::int64_t>(1, 4)(random) << 31;
        nearShift = std::uniform_int_distribution<int>(0, 2)(random);
        below = random() % 2 == 0 ? 401 : 0;
        nearMask = std::uniform_int_distribution<unsigned>(1, 15)(random);
        std::vector<RawSample> samples(std::uniform_int_distribution<std::size_t>(1, 20)(random));
        for (RawSample& s : samples)
            s = {coordinate(regime, 0), coordinate(regime, 1), coordinate(regime, 2),
                 coordinate(regime, 3)};
        std::vector<std::uint8_t> passes(std::uniform_int_distribution<std::size_t>(1, 4)(random));
        for (std::uint8_t& c : passes)
            c = classes[std::uniform_int_distribution<std::size_t>(0, classes.size() - 1)(random)];
        const std::int32_t width = 1280, height = 800;
        const PixelRect r = engine::passRect(engine::sampleBoundsOf(samples.data(), samples.size()),
                                             passes.data(), passes.size(), width, height);
        auto visit = [&](std::int32_t x, std::int32_t y) {
            if (x < 0 || x >= width || y < 0 || y >= height)
                return;
            ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                << "trial " << trial << ": (" << x << ", " << y << ")";
        };
        for (std::uint8_t cls : passes)
            for (const RawSample& s : samples) {
                const SamplePixels p = samplePixels(s, cls);
                visit(p.x1, p.y1);
                visit(p.x2, p.y2);
            }
        if (regime == 0) {
            // Every coordinate shifted is below 512; the white x gains 200.
            EXPECT_LE(r.right, 712) << "trial " << trial;
            EXPECT_LE(r.bottom, 512) << "trial " << trial;
        }
    }
}

TEST(DirectPath, ReportsTheRectangleBeforeAnErrorPropagates)
{
    // Sample 0 of the figure is drawn, sample 1 divides by zero.
    const PoolFigure f = kFailsAtSample1;
    BufferSurface canvas(1280, 800, PixelFormat::rgb32);
    Drawing drawing({{0, kRed, f.radius, f.phaseX, f.phaseY, f.degree, f.density}});
    EXPECT_THROW(drawing.run(canvas), platform::EZeroDivide);
    EXPECT_EQ(canvas.reports, 1);
    EXPECT_TRUE(canvas.allReported());
}

}  // namespace
}  // namespace figures
