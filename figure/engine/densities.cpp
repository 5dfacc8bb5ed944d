#include "figure/engine/densities.h"

// The densities of a k1 that draw, listed for the sweep planner (docs/engine.md, rule 5).

namespace figures::engine {

bool activeDensities(SweepVariant variant, const Parameters& values, std::int32_t k1,
                     std::size_t maxCount, std::vector<std::int32_t>& out)
{
    out.clear();
    if (values.density <= 0)
        return true;
    const DensityRun run(variant, values, k1);
    // Returns false once more than maxCount are found.
    auto keep = [&](std::uint64_t k5, bool& stop) {
        const auto kind = run.test(k5);
        if (kind != DensityRun::Kind::none)
            out.push_back(static_cast<std::int32_t>(k5));
        stop = kind == DensityRun::Kind::fails;
        return out.size() <= maxCount;
    };
    bool stop = false;
    if (run.candidates() < run.limit() && run.candidates() <= kMaxCandidates) {
        for (std::int32_t k5 : run.enumerate()) {
            if (!keep(static_cast<std::uint64_t>(k5), stop))
                return false;
            if (stop)
                break;
        }
        return true;
    }
    for (std::uint64_t k5 = run.scanFrom(1); k5 != 0; k5 = run.scanFrom(k5 + 1)) {
        if (!keep(k5, stop))
            return false;
        if (stop)
            break;
    }
    return true;
}

}  // namespace figures::engine
