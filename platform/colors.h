#pragma once
// Colours as the program holds them, and their conversion to and from the 0xAARRGGBB form of Qt's
// images. Qt-free, so that the renderer shares it with the window.

#include <cstdint>

namespace platform {

// A 24-bit RGB colour held as 0x00BBGGRR: red in the low byte.
using TColor = std::uint32_t;

// The program's colours, the figures' and the window's, defined here once.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;

// The 0xAARRGGBB form that QImage and QColor take, opaque.
constexpr std::uint32_t toQRgb(TColor c)
{
    return 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
}
constexpr TColor fromQRgb(std::uint32_t rgb)
{
    return (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

}  // namespace platform
