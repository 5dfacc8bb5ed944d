#include "figure/engine/pixels.h"

namespace figures::engine {

SampleBounds sampleBoundsOf(const RawSample* s, std::size_t count)
{
    SampleBounds b;
    for (const RawSample* end = s + count; s != end; ++s)
        b.add(*s);
    return b;
}

SampleBounds groupBoundsOf(const HalfBounds& x, const HalfBounds& y)
{
    return {{x.lo1, y.lo1, x.lo2, y.lo2}, {x.hi1, y.hi1, x.hi2, y.hi2}};
}

PixelGeometry offsetGeometry(const PixelBuffer& buffer)
{
    if (buffer.bits == nullptr || buffer.width <= 0 || buffer.height <= 0
        || std::uint64_t(buffer.stride) * std::uint64_t(buffer.height) >= kWhiteWrite)
        return {};
    return {buffer.width, buffer.height, buffer.stride};
}

namespace {

// The range [lo, hi] of one coordinate of a pass, and whether it is known: a logical shift keeps
// the order of unsigned values, so the shifted bounds hold every shifted coordinate as long as
// they stay below 2^31, where cutting to 32 bits changes nothing. Beyond, any value may occur.
struct Range {
    std::int64_t lo;
    std::int64_t hi;
};

constexpr Range kAnyValue{INT32_MIN, INT32_MAX};

// The range of one coordinate over passes whose classes lie in [first, last] (none the zero
// class); offset is added after the shift, at 32 bits. A value the offset wraps past 2^31 - 1
// becomes negative, off the canvas, so the range still holds every visible one.
Range shifted(std::uint64_t lo, std::uint64_t hi, std::uint8_t first, std::uint8_t last,
              std::int32_t offset)
{
    if (hi >> first >= std::uint64_t{1} << 31)
        return kAnyValue;
    return {static_cast<std::int64_t>(lo >> last) + offset,
            static_cast<std::int64_t>(hi >> first) + offset};
}

PixelRect clipped(Range x, Range y, std::int32_t width, std::int32_t height)
{
    const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(x.lo, 0));
    const auto right = static_cast<std::int32_t>(std::min<std::int64_t>(x.hi + 1, width));
    const auto top = static_cast<std::int32_t>(std::max<std::int64_t>(y.lo, 0));
    const auto bottom = static_cast<std::int32_t>(std::min<std::int64_t>(y.hi + 1, height));
    if (left >= right || top >= bottom)
        return BufferCanvas::kNothing;
    return {left, top, right, bottom};
}


}  // namespace

PixelRect unite(const PixelRect& a, const PixelRect& b)
{
    if (a.left >= a.right)
        return b;
    if (b.left >= b.right)
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

PixelRect passRect(const SampleBounds& b, const std::uint8_t* classes, std::size_t count,
                   std::int32_t width, std::int32_t height)
{
    if (b.lo[0] > b.hi[0])
        return BufferCanvas::kNothing;
    // The zero class writes (0, 0) and the white (200, -180), above every canvas.
    PixelRect rect = BufferCanvas::kNothing;
    std::uint8_t first = kZeroClass;
    std::uint8_t last = 0;
    for (std::size_t p = 0; p < count; ++p) {
        if (classes[p] == kZeroClass) {
            rect = clipped({0, 0}, {0, 0}, width, height);
        } else {
            first = std::min(first, classes[p]);
            last = std::max(last, classes[p]);
        }
    }
    if (first > last)
        return rect;
    const PixelRect colored = clipped(shifted(b.lo[0], b.hi[0], first, last, 0),
                                      shifted(b.lo[1], b.hi[1], first, last, 0), width, height);
    const PixelRect white =
        clipped(shifted(b.lo[2], b.hi[2], first, last, kWhiteOffsetX),
                shifted(b.lo[3], b.hi[3], first, last, kWhiteOffsetY), width, height);
    return unite(rect, unite(colored, white));
}

}  // namespace figures::engine
