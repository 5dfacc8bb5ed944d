#pragma once
// The drawing surface that figures are plotted on, and an in-memory implementation of it.

#include "platform/colors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace figures {

// The program's colour, 0x00BBGGRR.
using Color = platform::TColor;

// The figures' colours, by their names in this layer.
inline constexpr Color kBlack = platform::clBlack;
inline constexpr Color kRed = platform::clRed;
inline constexpr Color kLime = platform::clLime;
inline constexpr Color kYellow = platform::clYellow;
inline constexpr Color kBlue = platform::clBlue;
inline constexpr Color kWhite = platform::clWhite;

// How a PixelBuffer's 32-bit pixels hold a colour.
enum class PixelFormat : std::uint8_t {
    color,  // the Color itself, 0x00BBGGRR (MemorySurface)
    rgb32,  // 0xFFRRGGBB, as QImage::Format_RGB32 (the window's canvas)
};

// Direct access to a surface's visible pixels: row y starts at bits + y * stride.
struct PixelBuffer {
    std::uint32_t* bits = nullptr;  // nullptr: the surface has no direct path
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t stride = 0;  // in pixels
    PixelFormat format = PixelFormat::color;
};

struct PixelRect {
    std::int32_t left, top, right, bottom;  // half-open
};

// color as a pixel of format.
constexpr std::uint32_t pixelValue(Color color, PixelFormat format)
{
    return format == PixelFormat::color ? color : platform::toQRgb(color);
}

// Pixels are addressed by signed 32-bit coordinates; the visible area is [0, width) x [0, height).
class Surface {
public:
    virtual ~Surface() = default;

    // Writes one pixel; a pixel outside the visible area is ignored.
    virtual void setPixel(std::int32_t x, std::int32_t y, Color color) = 0;
    // Fills the whole visible area.
    virtual void fill(Color color) = 0;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;

    // The visible area's pixels for direct writing, valid until the surface is next resized or
    // filled; bits is nullptr when the surface offers no direct path.
    virtual PixelBuffer pixels() { return {}; }
    // Pixels inside rect were written through pixels(); a window repaints them. Called at least
    // once per step() that wrote through pixels(), before step() returns.
    virtual void pixelsChanged(const PixelRect& rect) { (void)rect; }
};

// A surface kept in memory, one Color per pixel, row by row. It starts black.
class MemorySurface final : public Surface {
public:
    MemorySurface(std::int32_t width, std::int32_t height);

    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        if (static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(width_)
            && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(height_))
            pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)
                    + static_cast<std::size_t>(x)] = color;
    }
    void fill(Color color) override;
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    PixelBuffer pixels() override
    {
        return {pixels_.data(), width_, height_, width_, PixelFormat::color};
    }

    // The colour at (x, y), which must lie inside the surface.
    Color pixel(std::int32_t x, std::int32_t y) const
    {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)
                       + static_cast<std::size_t>(x)];
    }
    // Every pixel, row by row.
    const std::vector<Color>& colors() const { return pixels_; }

    friend bool operator==(const MemorySurface& a, const MemorySurface& b)
    {
        return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
    }

private:
    std::int32_t width_;
    std::int32_t height_;
    std::vector<Color> pixels_;
};

}  // namespace figures
