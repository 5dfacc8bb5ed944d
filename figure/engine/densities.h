#pragma once
// The densities of one k1 of a sweep that draw or fail, found without visiting the others: a
// scan over the densities, or an enumeration of the few candidates (docs/engine.md, rule 5).

#include "figure/engine/plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace figures::engine {

// Candidate densities enumerated for one k1 at most (a few milliseconds of point counts);
// beyond, the densities are scanned instead.
constexpr std::uint64_t kMaxCandidates = std::uint64_t{1} << 22;

// The densities of one k1 of a sweep that draw or fail, found without visiting the others; the
// bound and the enumeration are proved in docs/engine.md, rule 5.
class DensityRun {
public:
    enum class Kind { none, draws, fails };

    DensityRun(SweepVariant variant, const Parameters& values, std::int32_t k1)
        : variant_(variant), values_(values), k1_(k1)
    {
        const auto v5 = static_cast<std::uint32_t>(values.density);
        const int a = std::countr_zero(v5);
        shift_ = a;
        modulus_ = std::uint64_t{1} << (32 - a);
        limit_ = std::min<std::uint64_t>(v5, modulus_);
        bound_ = static_cast<std::uint64_t>(std::floor(4 * kPi * k1 * (1 + 1e-6L))) + 1;
        halfWidth_ = bound_ >> a;
    }

    std::uint64_t limit() const { return limit_; }
    std::uint64_t candidates() const { return 2 * halfWidth_ + 1; }

    Kind test(std::uint64_t k5) const
    {
        const PlotCall call = sweepCall(variant_, {k1_, 1, 1, 1, static_cast<std::int32_t>(k5), 1},
                                        values_.density, values_.gravity);
        std::int32_t n = 0;
        if (pointCount(figureOf(call), n) != FpError::none)
            return Kind::fails;
        return n >= 1 ? Kind::draws : Kind::none;
    }

    // The first k5 >= from that draws or fails, or 0.
    std::uint64_t scanFrom(std::uint64_t from) const
    {
        const auto v5 = static_cast<std::uint32_t>(values_.density);
        for (std::uint64_t k5 = from; k5 <= limit_; ++k5) {
            const auto d = static_cast<std::int32_t>(v5 * static_cast<std::uint32_t>(k5));
            const auto size = static_cast<std::uint64_t>(std::abs(std::int64_t{d}));
            if (size <= bound_ && test(k5) != Kind::none)
                return k5;
        }
        return 0;
    }

    // Every candidate k5 <= limit in ascending order (only when candidates() < limit()).
    std::vector<std::int32_t> enumerate() const
    {
        const auto u = static_cast<std::uint32_t>(values_.density) >> shift_;
        std::uint32_t inverse = u;  // Newton's iteration doubles the correct low bits each step
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - u * inverse;
        std::vector<std::int32_t> out;
        auto add = [&](std::uint64_t w) {
            std::uint64_t k5 = (w * inverse) & (modulus_ - 1);
            if (k5 == 0)
                k5 = modulus_;
            if (k5 <= limit_)
                out.push_back(static_cast<std::int32_t>(k5));
        };
        for (std::uint64_t w = 0; w <= halfWidth_; ++w)
            add(w);
        for (std::uint64_t w = modulus_ - halfWidth_; w < modulus_; ++w)
            add(w);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    SweepVariant variant_;
    Parameters values_;
    std::int32_t k1_;
    int shift_;
    std::uint64_t modulus_;
    std::uint64_t limit_;
    std::uint64_t bound_;
    std::uint64_t halfWidth_;
};

}  // namespace figures::engine
