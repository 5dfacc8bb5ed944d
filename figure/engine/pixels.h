#pragma once
// Samples as pixels: what a pass over samples at a shift writes, the rectangle that holds it, and
// the canvases the engine writes onto (a surface's pixel buffer, or setPixel).

#include "figure/check.h"
#include "figure/engine/plan.h"
#include "figure/sample.h"
#include "figure/surface.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace figures::engine {

// Bounds of each raw coordinate of a set of samples, as unsigned 64-bit values: their bitwise
// AND is at most the least, their OR at least the greatest. What a pass over them at any shift
// can write follows from these (passRect), without a look at each pixel; AND and OR, unlike a
// minimum and a maximum, cost one instruction each and are computed many samples at a time.
struct SampleBounds {
    std::array<std::uint64_t, 4> lo{UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
    std::array<std::uint64_t, 4> hi{};

    void add(const RawSample& s)
    {
        const std::array<std::uint64_t, 4> v{std::uint64_t(s.x1), std::uint64_t(s.y1),
                                             std::uint64_t(s.x2), std::uint64_t(s.y2)};
        for (int c = 0; c < 4; ++c) {
            lo[c] &= v[c];
            hi[c] |= v[c];
        }
    }
    void add(const SampleBounds& b)
    {
        for (int c = 0; c < 4; ++c) {
            lo[c] &= b.lo[c];
            hi[c] |= b.hi[c];
        }
    }
};

SampleBounds sampleBoundsOf(const RawSample* s, std::size_t count);
// The bounds of the two sets of halves hold those of every sample put together from them.
SampleBounds groupBoundsOf(const HalfBounds& x, const HalfBounds& y);

// A rectangle inside [0, width) x [0, height) that holds every visible pixel written by passes
// at the shift classes given over samples within bounds; empty (left >= right) if there is none.
PixelRect passRect(const SampleBounds& bounds, const std::uint8_t* classes, std::size_t count,
                   std::int32_t width, std::int32_t height);
// The smallest rectangle holding both.
PixelRect unite(const PixelRect& a, const PixelRect& b);

// The shape of a pixel buffer, which is all that a pixel's offset in it depends on.
struct PixelGeometry {
    std::int32_t width = 0;  // 0: none
    std::int32_t height = 0;
    std::ptrdiff_t stride = 0;

    bool operator==(const PixelGeometry&) const = default;
};

// Visible writes as offsets into a buffer of one geometry, in their order: the white ones carry
// kWhiteWrite. A buffer of 2^31 pixels or more has no such offsets (PixelGeometry{}).
inline constexpr std::uint32_t kWhiteWrite = std::uint32_t{1} << 31;
PixelGeometry offsetGeometry(const PixelBuffer& buffer);

// The visible writes of one pass over count samples at shift class cls on a buffer of geometry
// g (not none), sample(i) giving the i-th, into out (room for 2 x passSamples(count, cls));
// returns how many there are.
template <class SampleAt>
std::size_t visibleWritesOf(std::size_t count, std::uint8_t cls, const PixelGeometry& g,
                            std::uint32_t* out, SampleAt sample)
{
    count = static_cast<std::size_t>(passSamples(count, cls));
    const auto w = static_cast<std::uint32_t>(g.width);
    const auto h = static_cast<std::uint32_t>(g.height);
    const auto stride = static_cast<std::uint32_t>(g.stride);
    std::uint32_t* at = out;
    // Stored whether visible or not, and kept by moving on only when visible: no branch to
    // mispredict.
    for (std::size_t i = 0; i < count; ++i) {
        const SamplePixels p = samplePixels(sample(i), cls);
        *at = std::uint32_t(p.y1) * stride + std::uint32_t(p.x1);
        at += std::uint32_t(p.x1) < w && std::uint32_t(p.y1) < h;
        *at = (std::uint32_t(p.y2) * stride + std::uint32_t(p.x2)) | kWhiteWrite;
        at += std::uint32_t(p.x2) < w && std::uint32_t(p.y2) < h;
    }
    return static_cast<std::size_t>(at - out);
}

// The width and height for a rectangle that holds what the passes write on a canvas of any size.
inline constexpr std::int32_t kAnySize = INT32_MAX;

// Writes straight into a surface's pixel buffer. Its writers report the rectangles they wrote
// (addChanged), figure by figure, which costs far less than widening a rectangle at every pixel.
class BufferCanvas {
public:
    using Value = std::uint32_t;

    explicit BufferCanvas(const PixelBuffer& buffer) : b_(buffer) {}

    void setPixel(std::int32_t x, std::int32_t y, Value value)
    {
        if (static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(b_.width)
            && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(b_.height)) {
            b_.bits[y * b_.stride + x] = value;
            written(x, y);
        }
    }
    Value value(Color color) const { return pixelValue(color, b_.format); }

    bool offered() const { return b_.bits != nullptr; }
    // Writes found by visibleWritesOf() for this buffer's geometry, in order.
    void writeVisible(const std::uint32_t* writes, std::size_t count, Color color)
    {
        const std::array<Value, 2> values{value(color), value(kWhite)};
        std::uint32_t* bits = b_.bits;
        for (const std::uint32_t* end = writes + count; writes != end; ++writes) {
            const std::uint32_t at = *writes & ~kWhiteWrite;
            writtenAt(at);
            bits[at] = values[*writes >> 31];
        }
    }
    const PixelBuffer& buffer() const { return b_; }
    // A rectangle written, as far as it lies on the buffer.
    void addChanged(const PixelRect& r)
    {
        reported(r);
        const PixelRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, b_.width),
                          std::min(r.bottom, b_.height)};
        if (c.left >= c.right || c.top >= c.bottom)
            return;
        changed_ = {std::min(changed_.left, c.left), std::min(changed_.top, c.top),
                    std::max(changed_.right, c.right), std::max(changed_.bottom, c.bottom)};
    }
    // The rectangle written since the last call, and none from then on.
    bool takeChanged(PixelRect& rect)
    {
        reported(kNothing);
        rect = changed_;
        changed_ = kNothing;
        return rect.left < rect.right;
    }

    static constexpr PixelRect kNothing{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

private:
    PixelBuffer b_;
    PixelRect changed_ = kNothing;
#ifdef FIGURES_CHECKS
    // Where checks are on, the canvas bounds of each pixel written: every pixel written lies on
    // the buffer and in the next rectangle reported (nothing is written unreported).
    PixelRect unreported_ = kNothing;  // holds the pixels written since the last report
    void written(std::int32_t x, std::int32_t y)
    {
        unreported_ = {std::min(unreported_.left, x), std::min(unreported_.top, y),
                       std::max(unreported_.right, x + 1), std::max(unreported_.bottom, y + 1)};
    }
    // Found for this buffer's geometry: a pixel on it.
    void writtenAt(std::uint32_t at)
    {
        const auto stride = static_cast<std::uint64_t>(b_.stride);
        FIGURES_CHECK(at % stride < static_cast<std::uint64_t>(b_.width)
                      && at / stride < static_cast<std::uint64_t>(b_.height));
        written(static_cast<std::int32_t>(at % stride), static_cast<std::int32_t>(at / stride));
    }
    void reported(const PixelRect& r)
    {
        FIGURES_CHECK(unreported_.left >= unreported_.right
                      || (r.left <= unreported_.left && unreported_.right <= r.right
                          && r.top <= unreported_.top && unreported_.bottom <= r.bottom));
        unreported_ = kNothing;
    }
#else
    void written(std::int32_t, std::int32_t) {}
    void writtenAt(std::uint32_t) {}
    void reported(const PixelRect&) {}
#endif
};

// A surface without a direct path, through setPixel.
class SetPixelCanvas {
public:
    using Value = Color;

    explicit SetPixelCanvas(Surface& surface) : surface_(&surface) {}
    void setPixel(std::int32_t x, std::int32_t y, Value value) { surface_->setPixel(x, y, value); }
    Value value(Color color) const { return color; }

private:
    Surface* surface_;
};

// One pass over count samples at shift class cls, sample(i) giving the i-th; returns the pixel
// writes made. The colours are converted to the canvas's pixels once per pass.
template <class Canvas, class SampleAt>
std::uint64_t writeSamplesOf(Canvas& to, std::size_t count, std::uint8_t cls, Color color,
                             SampleAt sample)
{
    count = static_cast<std::size_t>(passSamples(count, cls));
    if (count == 0)
        return 0;
    // On a copy, which the pixel stores cannot alias: the buffer's size and the rectangle stay
    // in registers.
    Canvas canvas = to;
    const typename Canvas::Value colored = canvas.value(color);
    const typename Canvas::Value white = canvas.value(kWhite);
    for (std::size_t i = 0; i < count; ++i)
        writeSample(canvas, sample(i), cls, colored, white);
    to = canvas;
    return 2 * count;
}

template <class Canvas>
std::uint64_t writeSamples(Canvas& to, const RawSample* s, std::size_t count, std::uint8_t cls,
                           Color color)
{
    return writeSamplesOf(to, count, cls, color, [s](std::size_t i) { return s[i]; });
}

// The same over samples put together from x and y halves that met no error.
template <class Canvas>
std::uint64_t writeHalfSamples(Canvas& to, const HalfSample* x, const HalfSample* y,
                               std::size_t count, std::uint8_t cls, Color color)
{
    return writeSamplesOf(to, count, cls, color,
                          [x, y](std::size_t i) { return sampleOf(x[i], y[i]); });
}

}  // namespace figures::engine
