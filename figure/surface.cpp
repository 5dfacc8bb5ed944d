/*
 * Sizes and clears the in-memory surface's pixel store.
 */
#include "figure/surface.h"

#include <algorithm>
#include <stdexcept>

namespace figures {

MemorySurface::MemorySurface(std::int32_t width, std::int32_t height)
    : width_(width), height_(height)
{
    // Must precede the casts below, which would turn a negative size into a huge one.
    if (width < 0 || height < 0)
        throw std::invalid_argument("surface size must not be negative");
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kBlack);
}

void MemorySurface::fill(Color color)
{
    std::fill(pixels_.begin(), pixels_.end(), color);
}

}  // namespace figures
