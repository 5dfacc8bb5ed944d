#pragma once
// Writing computed slots onto the canvas, strictly in order: straight into the surface's pixel
// buffer when it offers one, through setPixel otherwise. Only the drawing's thread writes.

#include "figure/engine/cut.h"
#include "figure/engine/slot.h"
#include "figure/sample.h"
#include "figure/surface.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace figures::engine {

// Writes straight into a surface's pixel buffer, remembering the rectangle it wrote.
class BufferCanvas {
public:
    using Value = std::uint32_t;

    explicit BufferCanvas(const PixelBuffer& buffer) : b_(buffer) {}

    void setPixel(std::int32_t x, std::int32_t y, Value value)
    {
        if (static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(b_.width)
            && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(b_.height)) {
            b_.bits[y * b_.stride + x] = value;
            changed_.left = std::min(changed_.left, x);
            changed_.top = std::min(changed_.top, y);
            changed_.right = std::max(changed_.right, x + 1);
            changed_.bottom = std::max(changed_.bottom, y + 1);
        }
    }
    Value value(Color color) const { return pixelValue(color, b_.format); }

    bool offered() const { return b_.bits != nullptr; }
    // The rectangle written since the last call, and none from then on.
    bool takeChanged(PixelRect& rect)
    {
        rect = changed_;
        changed_ = kNothing;
        return rect.left < rect.right;
    }

private:
    static constexpr PixelRect kNothing{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    PixelBuffer b_;
    PixelRect changed_ = kNothing;
};

// A surface without a direct path, through setPixel.
class VirtualCanvas {
public:
    using Value = Color;

    explicit VirtualCanvas(Surface& surface) : surface_(&surface) {}
    void setPixel(std::int32_t x, std::int32_t y, Value value) { surface_->setPixel(x, y, value); }
    Value value(Color color) const { return color; }

private:
    Surface* surface_;
};

// One pass of samples at shift class cls; returns the pixel writes made. The colours are
// converted to the canvas's pixels once per pass.
template <class Canvas>
std::uint64_t writeSamples(Canvas& to, const RawSample* s, std::size_t count, std::uint8_t cls,
                           Color color)
{
    if (count == 0)
        return 0;
    // On a copy, which the pixel stores cannot alias: the buffer's size and the rectangle stay
    // in registers.
    Canvas canvas = to;
    const typename Canvas::Value coloured = canvas.value(color);
    const typename Canvas::Value white = canvas.value(kWhite);
    if (cls == kZeroClass) {
        // Every sample writes the same two pixels; writing them once is the same.
        canvas.setPixel(0, 0, coloured);
        canvas.setPixel(kWhiteOffsetX, kWhiteOffsetY, white);
        to = canvas;
        return 2;
    }
    for (const RawSample* end = s + count; s != end; ++s) {
        const SamplePixels p = samplePixels(*s, cls);
        canvas.setPixel(p.x1, p.y1, coloured);
        canvas.setPixel(p.x2, p.y2, white);
    }
    to = canvas;
    return 2 * count;
}

// How far the literal calls have got.
struct Progress {
    long double callsDone = 0;
    double figureDone = 0;  // of the figure being streamed: the share of its samples written
    FpError error = FpError::none;
};

class Writer {
public:
    // The canvas of the step about to run, and the end of that step: the rectangle written
    // directly goes to the surface.
    void begin(Surface& canvas);
    void end(Surface& canvas);

    // Writes a computed slot in order and releases the jobs it completes; returns the sample
    // writes made. At the slot's error it writes everything before it, records the error and
    // the calls completed in progress, and throws EInvalidOp or EZeroDivide.
    std::uint64_t write(Slot& slot, Cutter& cutter, Progress& progress);

    std::uint64_t pixelWrites() const { return pixelWrites_; }

private:
    void pass(const RawSample* s, std::size_t count, std::uint8_t cls, Color color);
    std::uint64_t writeHalves(const Job& job, Progress& progress);
    [[noreturn]] static void fail(FpError error, const Job& job, Progress& progress);

    std::optional<BufferCanvas> buffer_;
    std::optional<VirtualCanvas> virtual_;
    std::vector<RawSample> cache_;
    std::vector<RawSample> scratch_;
    std::uint64_t pixelWrites_ = 0;
};

}  // namespace figures::engine
