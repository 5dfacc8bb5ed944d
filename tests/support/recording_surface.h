#pragma once
// A surface that remembers every pixel write in order, for checking exactly what a call drew.

#include "figure/surface.h"

#include <vector>

namespace figures::testing {

struct PixelWrite {
    std::int32_t x;
    std::int32_t y;
    Color color;
    friend bool operator==(const PixelWrite&, const PixelWrite&) = default;
};

class RecordingSurface final : public Surface {
public:
    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        writes.push_back({x, y, color});
    }
    void fill(Color) override { ++fills; }
    std::int32_t width() const override { return 1280; }
    std::int32_t height() const override { return 800; }

    std::vector<PixelWrite> writes;
    int fills = 0;
};

}  // namespace figures::testing
