#include "figure/engine/plan.h"

#include <bit>

// The pass reductions shared by the planners; why they leave the canvas exactly as the literal
// calls leave it: docs/engine.md, "What keeps it exact", rule 2. The planners themselves live in
// sweep_plan.cpp, call_plan.cpp and prefix_plan.cpp.

namespace figures::engine {

PassList reducePasses(std::uint8_t firstClass, const std::vector<std::uint8_t>& tail)
{
    std::array<bool, kShiftClasses> seen{};
    std::array<std::uint8_t, kShiftClasses> last{};
    int count = 0;
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        if (!seen[*it]) {
            seen[*it] = true;
            last[count++] = *it;
        }
    }
    PassList passes;
    passes.first = firstClass;
    for (int i = count - 1; i >= 0; --i)
        passes.cls[passes.count++] = last[i];
    return passes;
}

std::uint8_t streamPasses(const PassList& passes, StreamPasses& out)
{
    std::uint8_t count = 0;
    out[count++] = passes.first;
    for (std::uint8_t p = 0; p < passes.count; ++p)
        if (p > 0 || passes.cls[0] != passes.first)
            out[count++] = passes.cls[p];
    return count;
}

bool sameFigure(const PlotCall& a, const PlotCall& b)
{
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    return a.color == b.color && bits(a.radius) == bits(b.radius)
           && bits(a.phaseX) == bits(b.phaseX) && bits(a.phaseY) == bits(b.phaseY)
           && bits(a.degree) == bits(b.degree) && bits(a.density) == bits(b.density);
}

}  // namespace figures::engine
