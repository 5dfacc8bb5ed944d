#pragma once
// The literal calls of a drawing by index, for cutting it short: a sweep's from its counters, a
// list's from the list. Used by the prefix planner and by stopFits().

#include "figure/drawing_stop.h"
#include "figure/engine/plan.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace figures::engine {

class CallSource {
public:
    virtual ~CallSource() = default;
    virtual PlotCall at(std::uint64_t index) const = 0;
    // Calls at the end of a run of one figure that hold the last call of each class in it.
    virtual std::uint64_t tail() const = 0;
    // Whether a run of calls of one figure and colour starts at index, and where it ends.
    virtual bool runStarts(std::uint64_t index) const = 0;
    virtual std::uint64_t runEnd(std::uint64_t index) const = 0;

    // The passes of the run [first, end) up to call last.
    PassList passes(std::uint64_t first, std::uint64_t last) const
    {
        std::vector<std::uint8_t> classes;
        for (std::uint64_t i = last - std::min(last - first, tail()); i < last; ++i)
            classes.push_back(shiftClass(at(i).shift));
        return reducePasses(shiftClass(at(first).shift), classes);
    }
};

class SweepCalls final : public CallSource {
public:
    SweepCalls(SweepVariant variant, const Parameters& values) : variant_(variant), v_(values) {}
    // Only for a sweep with calls, all of whose bounds are positive.
    PlotCall at(std::uint64_t index) const override
    {
        auto digit = [&](std::int32_t bound) {
            const auto b = static_cast<std::uint64_t>(bound);
            const auto k = static_cast<std::int32_t>(index % b + 1);
            index /= b;
            return k;
        };
        Counters k{};
        k.k6 = digit(v_.density);
        k.k5 = digit(v_.density);
        k.k4 = digit(v_.degree);
        k.k3 = digit(v_.phaseY);
        k.k2 = digit(v_.phaseX);
        k.k1 = static_cast<std::int32_t>(index + 1);
        return sweepCall(variant_, k, v_.density, v_.gravity);
    }
    // A run is a k6 loop, whose classes repeat every 256 calls (docs/engine.md, rule 2).
    std::uint64_t tail() const override { return 256; }
    bool runStarts(std::uint64_t index) const override
    {
        return index % static_cast<std::uint64_t>(v_.density) == 0;
    }
    std::uint64_t runEnd(std::uint64_t index) const override
    {
        return index + static_cast<std::uint64_t>(v_.density);
    }

private:
    SweepVariant variant_;
    Parameters v_;
};

class ListCalls final : public CallSource {
public:
    explicit ListCalls(const std::vector<PlotCall>& calls) : calls_(calls) {}
    PlotCall at(std::uint64_t index) const override { return calls_[index]; }
    std::uint64_t tail() const override { return UINT64_MAX; }
    bool runStarts(std::uint64_t index) const override
    {
        return index == 0 || !sameFigure(calls_[index - 1], calls_[index]);
    }
    std::uint64_t runEnd(std::uint64_t index) const override
    {
        std::uint64_t end = index + 1;
        while (end < calls_.size() && sameFigure(calls_[index], calls_[end]))
            ++end;
        return end;
    }

private:
    std::vector<PlotCall> calls_;
};

// Whether a stop lies within a drawing of total calls: the call it ends in, if any, has the
// samples it says, and the run it ends in the passes.
bool stopWithin(const CallSource& calls, long double total, const DrawingStop& stop);

}  // namespace figures::engine
