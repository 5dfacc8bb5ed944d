#pragma once
// The drawing surface that figures are plotted on, and an in-memory implementation of it.

#include "platform/colors.h"

#include <cstdint>
#include <vector>

namespace figures {

// The program's colour, 0x00BBGGRR.
using Color = platform::TColor;

inline constexpr Color kBlack = 0x000000;
inline constexpr Color kRed = 0x0000FF;
inline constexpr Color kLime = 0x00FF00;
inline constexpr Color kYellow = 0x00FFFF;
inline constexpr Color kBlue = 0xFF0000;
inline constexpr Color kWhite = 0xFFFFFF;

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
