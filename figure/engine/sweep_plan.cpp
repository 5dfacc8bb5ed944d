#include "figure/engine/calls.h"
#include "figure/engine/densities.h"
#include "figure/engine/plan.h"

#include <algorithm>
#include <optional>

// The sweep planner: a sweep's jobs in literal order, one a k6 loop of a density that draws,
// found without visiting the densities that draw nothing, or a group of figures put together
// from the halves of one k1 shared between its phases. Why it leaves the canvas exactly as the
// literal loops leave it: docs/engine.md, "What keeps it exact", rules 2 to 5.

namespace figures::engine {
namespace {

// Halves kept for one k1 at most: 12 MB, and at most 32 MB of bounds of their sets (one per set,
// 32 bytes, at worst one set per half), which holds every k1 of the sweeps a window draws in
// reasonable time; beyond it figures are computed whole.
constexpr std::uint64_t kMaxHalves = std::uint64_t{1} << 19;
// The largest figure put together from halves: one slot's worth, since a job's halves are
// computed together in one slot.
constexpr std::int32_t kMaxHalvedSamples = 4096;
// Densities that draw kept for one k1 at most (16 MB); beyond, they are found again by a scan
// for every (k2, k3, k4).
constexpr std::size_t kMaxActive = std::size_t{1} << 22;
// Densities looked at, at most, to tell how many writes a sweep makes (a few microseconds).
constexpr std::uint64_t kMaxProbedDensities = 4096;

// Where the halves of one k1 of a sweep lie in its HalfStore, and the groups of figures put
// together from them (docs/engine.md, rule 4). The store holds, for each k2, the x halves of
// every k4 and then, for each k3, the y halves of every k4; the halves of one k4 are those of the
// figures at the active densities, one after the other. Each figure's x and y halves have a set of
// bounds, laid out likewise.
class HalfLayout {
public:
    // Lays out the halves of counter k1's figures at the densities active (null: too many to
    // keep), when they pay (a phase loop makes more than one pass) and fit; else none. active
    // stays as it is while the layout is used.
    void plan(SweepVariant variant, const Parameters& v, std::int32_t k1,
              const std::vector<std::int32_t>* active)
    {
        store_.reset();
        if (active == nullptr || std::int64_t{v.phaseX} * v.phaseY < 2)
            return;
        v_ = v;
        active_ = active;
        const std::vector<std::int32_t>& densities = *active;
        halfStart_.assign(densities.size() + 1, 0);
        std::vector<HalvedFigure> figures(densities.size());
        for (std::size_t a = 0; a < densities.size(); ++a) {
            const PlotCall call =
                sweepCall(variant, {k1, 1, 1, 1, densities[a], 1}, v.density, v.gravity);
            std::int32_t n = 0;
            if (pointCount(figureOf(call), n) != FpError::none)
                n = 0;
            if (n > kMaxHalvedSamples)
                return;
            figures[a] = {call.density, n, densities[a]};
            halfStart_[a + 1] = halfStart_[a] + static_cast<std::uint64_t>(n);
        }
        halvesPerK4_ = halfStart_.back();
        // In long double: with bounds near 2^31 the product is far beyond 64 bits.
        const long double total = static_cast<long double>(halvesPerK4_) * v.degree
                                  * (static_cast<long double>(v.phaseX) + v.phaseY);
        if (total > kMaxHalves || total == 0)
            return;
        store_ = std::make_shared<HalfStore>(static_cast<std::size_t>(total),
                                             densities.size() * static_cast<std::size_t>(v.degree)
                                                 * (static_cast<std::size_t>(v.phaseX) + v.phaseY));
        store_->figures = std::move(figures);
        store_->callsPerFigure = v.density;
        // Groups of consecutive figures of at most a slot's samples, so that a job costs the
        // drawing's thread once for many small figures; a figure whose count fails (only the
        // last can) is a job of its own.
        groupStart_.assign(1, 0);
        std::uint64_t samples = 0;
        for (std::size_t a = 0; a < densities.size(); ++a) {
            const auto n = static_cast<std::uint64_t>(store_->figures[a].n);
            const bool fails = n == 0;
            if (a > 0 && (fails || samples + n > kMaxHalvedSamples)) {
                groupStart_.push_back(a);
                samples = 0;
            }
            samples += n;
        }
        groupStart_.push_back(densities.size());
        group_ = 0;
    }

    bool planned() const { return store_ != nullptr; }
    // The density k5 of the first figure of the next group at this (k2, k3, k4), or 0 when there
    // is none left.
    std::int32_t nextGroup()
    {
        return group_ + 1 < groupStart_.size() ? (*active_)[groupStart_[group_++]] : 0;
    }
    // The groups start again, at the next (k2, k3, k4).
    void restart() { group_ = 0; }

    // Turns the job made for the first figure of the group nextGroup() gave last, at counters
    // (k2, k3, k4), into the job of the group; callsAtFirstDensity are the literal calls before
    // the figures of those counters at k5 = 1.
    void makeGroup(Job& out, std::int64_t k2, std::int64_t k3, std::int64_t k4,
                   long double callsAtFirstDensity) const
    {
        const std::uint64_t a = groupStart_[group_ - 1];
        const std::uint64_t end = groupStart_[group_];
        const std::uint64_t perK2 = halvesPerK4_ * static_cast<std::uint64_t>(v_.degree);
        out.halfStore = store_;
        out.firstFigure = static_cast<std::uint32_t>(a);
        out.figures = static_cast<std::uint32_t>(end - a);
        out.n = static_cast<std::int32_t>(halfStart_[end] - halfStart_[a]);
        out.xHalf = static_cast<std::uint32_t>(
            std::uint64_t(k2 - 1) * perK2 + std::uint64_t(k4 - 1) * halvesPerK4_ + halfStart_[a]);
        out.yHalf = static_cast<std::uint32_t>(
            std::uint64_t(v_.phaseX) * perK2 + std::uint64_t(k3 - 1) * perK2
            + std::uint64_t(k4 - 1) * halvesPerK4_ + halfStart_[a]);
        const std::uint64_t sets = active_->size();
        const std::uint64_t setsPerK2 = sets * static_cast<std::uint64_t>(v_.degree);
        out.xSet = static_cast<std::uint32_t>(std::uint64_t(k2 - 1) * setsPerK2
                                              + std::uint64_t(k4 - 1) * sets + a);
        out.ySet = static_cast<std::uint32_t>(std::uint64_t(v_.phaseX) * setsPerK2
                                              + std::uint64_t(k3 - 1) * setsPerK2
                                              + std::uint64_t(k4 - 1) * sets + a);
        out.computeX = k3 == 1;
        out.computeY = k2 == 1;
        out.callsAtFirstDensity = callsAtFirstDensity;
        out.callsAfter = groupCallsBefore(out, out.figures - 1) + store_->callsPerFigure;
    }

private:
    Parameters v_;
    const std::vector<std::int32_t>* active_ = nullptr;  // the densities laid out
    std::shared_ptr<HalfStore> store_;                   // the halves, when they are shared
    std::vector<std::uint64_t> halfStart_;               // by index in active_
    std::vector<std::size_t> groupStart_;                // in active_, of each group and of the end
    std::size_t group_ = 0;                              // the next group at this (k2, k3, k4)
    std::uint64_t halvesPerK4_ = 0;
};

class SweepPlanner final : public Planner {
public:
    SweepPlanner(SweepVariant variant, const Parameters& values, std::uint64_t from)
        : variant_(variant), v_(values), total_(sweepCallCount(values)), from_(from)
    {
        empty_ = sweepIsEmpty(v_);
        if (empty_)
            return;
        if (from > 0)
            seek(from);
        // Every group shares its k6 shifts, and so its passes.
        std::vector<std::uint8_t> tail;
        const std::int64_t v5 = v_.density;
        for (std::int64_t k6 = std::max<std::int64_t>(1, v5 - 255); k6 <= v5; ++k6)
            tail.push_back(shiftClass(shiftAt(k6)));
        passes_ = reducePasses(shiftClass(shiftAt(1)), tail);
    }

    Result next(Job& out) override
    {
        if (empty_)
            return Result::end;
        for (int skips = 0; skips < kSkipsPerCall; ++skips) {
            if (!haveK1_) {
                if (k1_ > v_.radius)
                    return Result::end;
                startK1();
                if (!haveK1_) {
                    ++k1_;
                    position_ = groupIndex(k1_, 1, 1, 1, 1) * v_.density;
                    continue;
                }
            }
            const std::int64_t k5 = nextDensity();
            if (k5 == 0) {
                advanceK234();
                continue;
            }
            makeJob(k5, out);
            if (out.callsBefore < from_)
                startAtFrom(out);
            if (mode_ == Densities::groups && out.countError == FpError::none) {
                halves_.makeGroup(out, k2_, k3_, k4_, groupIndex(k1_, k2_, k3_, k4_, 1));
                position_ = out.callsAfter;
            }
            return Result::job;
        }
        return Result::busy;
    }

    long double callsTotal() const override { return total_; }
    long double position() const override
    {
        return haveK1_ || k1_ <= v_.radius ? position_ : total_;
    }

    // The writes of the figures at the largest k1, times half the number of k1s: a figure's
    // count grows with its Radius, k1.
    std::uint64_t expectedWrites() const override
    {
        if (empty_)
            return 0;
        const DensityRun run(variant_, v_, v_.radius);
        if (std::min(run.candidates(), run.limit()) > kMaxProbedDensities)
            return 0;
        std::vector<std::int32_t> active;
        if (!activeDensities(variant_, v_, v_.radius, kMaxProbedDensities, active))
            return 0;
        long double samples = 0;
        for (std::int32_t k5 : active) {
            const PlotCall call =
                sweepCall(variant_, {v_.radius, 1, 1, 1, k5, 1}, v_.density, v_.gravity);
            std::int32_t n = 0;
            if (pointCount(figureOf(call), n) == FpError::none && n > 0)
                samples += n;
        }
        long double passes = 0;
        for (std::uint8_t p = 0; p < passes_.count; ++p)
            passes += passes_.cls[p] == kZeroClass ? 0 : 1;
        const long double writes =
            2 * samples * passes * v_.phaseX * v_.phaseY * v_.degree * (v_.radius / 2.0L);
        return writes >= 0x1p63L ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(writes);
    }

private:
    std::int32_t shiftAt(std::int64_t k6) const
    {
        return sweepCall(variant_, {1, 1, 1, 1, 1, static_cast<std::int32_t>(k6)}, v_.density,
                         v_.gravity)
            .shift;
    }

    long double groupIndex(std::int64_t k1, std::int64_t k2, std::int64_t k3, std::int64_t k4,
                           std::int64_t k5) const
    {
        return (((static_cast<long double>(k1 - 1) * v_.phaseX + (k2 - 1)) * v_.phaseY + (k3 - 1))
                    * v_.degree
                + (k4 - 1))
                   * v_.density
               + (k5 - 1);
    }

    // Starts at literal call from: at its counters, the k1 it is in gone through from there
    // without shared halves (the halves of the figures before would be missing), its first run
    // cut to the calls from there on (startAtFrom).
    void seek(std::uint64_t from)
    {
        std::uint64_t rest = from;
        auto digit = [&](std::int32_t bound) {
            const auto b = static_cast<std::uint64_t>(bound);
            const auto k = static_cast<std::int64_t>(rest % b + 1);
            rest /= b;
            return k;
        };
        const std::int64_t k6 = digit(v_.density);
        seekK5_ = digit(v_.density);
        seekK4_ = digit(v_.degree);
        seekK3_ = digit(v_.phaseY);
        seekK2_ = digit(v_.phaseX);
        position_ = static_cast<long double>(from);
        if (rest >= static_cast<std::uint64_t>(v_.radius)) {
            k1_ = std::int64_t{v_.radius} + 1;
            return;
        }
        k1_ = static_cast<std::int64_t>(rest) + 1;
        seeking_ = k6 > 1 || seekK5_ > 1 || seekK4_ > 1 || seekK3_ > 1 || seekK2_ > 1;
        if (k6 > 1) {
            const SweepCalls calls(variant_, v_);
            const std::uint64_t runStart = from - static_cast<std::uint64_t>(k6 - 1);
            fromPasses_ = calls.passes(from, runStart + static_cast<std::uint64_t>(v_.density));
        }
    }

    // The run that holds call from_, cut to its calls from there on: the same figure, its passes
    // reduced from those calls' shifts; a point count that fails fails at from_ itself.
    void startAtFrom(Job& out)
    {
        out.callsBefore = static_cast<long double>(from_);
        out.passes = &fromPasses_;
    }

    void startK1()
    {
        if (seeking_) {
            startSeekK1();
            return;
        }
        const bool lazy =
            !activeDensities(variant_, v_, static_cast<std::int32_t>(k1_), kMaxActive, active_);
        if (lazy) {
            // Too many to keep: scan again for every (k2, k3, k4).
            run_.emplace(variant_, v_, static_cast<std::int32_t>(k1_));
            active_.clear();
            cursor_ = 1;
        }
        index_ = 0;
        haveK1_ = lazy || !active_.empty();
        k2_ = k3_ = k4_ = 1;
        halves_.plan(variant_, v_, static_cast<std::int32_t>(k1_), lazy ? nullptr : &active_);
        mode_ = lazy ? Densities::scan : halves_.planned() ? Densities::groups : Densities::list;
    }

    // The k1 that holds call from_, from its counters at from_ on, without shared halves.
    void startSeekK1()
    {
        seeking_ = false;
        const auto k1 = static_cast<std::int32_t>(k1_);
        const bool lazy = !activeDensities(variant_, v_, k1, kMaxActive, active_);
        k2_ = seekK2_;
        k3_ = seekK3_;
        k4_ = seekK4_;
        halves_.plan(variant_, v_, k1, nullptr);
        if (lazy) {
            run_.emplace(variant_, v_, k1);
            active_.clear();
            cursor_ = static_cast<std::uint64_t>(seekK5_);
            mode_ = Densities::scan;
            haveK1_ = true;
            return;
        }
        index_ = static_cast<std::size_t>(std::lower_bound(active_.begin(), active_.end(), seekK5_)
                                          - active_.begin());
        mode_ = Densities::list;
        haveK1_ = !active_.empty();
    }

    // The density of the next job at this (k2, k3, k4), or 0 when there is none left.
    std::int64_t nextDensity()
    {
        switch (mode_) {
        case Densities::scan: {
            const auto k5 = cursor_ == 0 ? 0 : static_cast<std::int64_t>(run_->scanFrom(cursor_));
            cursor_ = k5 == 0 ? 0 : k5 + 1;
            return k5;
        }
        case Densities::groups: return halves_.nextGroup();
        case Densities::list: return index_ < active_.size() ? active_[index_++] : 0;
        }
        return 0;
    }

    void advanceK234()
    {
        index_ = 0;
        halves_.restart();
        cursor_ = 1;
        if (++k4_ <= v_.degree)
            return;
        k4_ = 1;
        if (++k3_ <= v_.phaseY)
            return;
        k3_ = 1;
        if (++k2_ <= v_.phaseX)
            return;
        haveK1_ = false;
        ++k1_;
    }

    void makeJob(std::int64_t k5, Job& out)
    {
        const Counters k{static_cast<std::int32_t>(k1_), static_cast<std::int32_t>(k2_),
                         static_cast<std::int32_t>(k3_), static_cast<std::int32_t>(k4_),
                         static_cast<std::int32_t>(k5),  1};
        const PlotCall call = sweepCall(variant_, k, v_.density, v_.gravity);
        out.figure = figureOf(call);
        out.color = call.color;
        out.n = 0;
        out.countError = pointCount(out.figure, out.n);
        out.passes = &passes_;
        out.halfStore.reset();
        out.computeX = out.computeY = false;
        out.callsBefore = groupIndex(k1_, k2_, k3_, k4_, k5) * v_.density;
        out.callsAfter = out.callsBefore + v_.density;
        position_ = out.callsAfter;
    }

    SweepVariant variant_;
    Parameters v_;
    long double total_;
    std::uint64_t from_;
    bool empty_ = false;
    PassList passes_;
    // The counters of call from_ while its k1 is still to start, and the passes of the calls of
    // its run from there on.
    bool seeking_ = false;
    std::int64_t seekK2_ = 1, seekK3_ = 1, seekK4_ = 1, seekK5_ = 1;
    PassList fromPasses_;

    std::int64_t k1_ = 1, k2_ = 1, k3_ = 1, k4_ = 1;
    bool haveK1_ = false;
    std::optional<DensityRun> run_;
    std::vector<std::int32_t> active_;
    std::size_t index_ = 0;
    // How this k1's densities are gone through at each (k2, k3, k4): scanned again (too many
    // to keep), by groups of figures put together from shared halves, or from the list active_.
    enum class Densities : std::uint8_t { scan, groups, list };
    Densities mode_ = Densities::list;
    std::uint64_t cursor_ = 1;
    long double position_ = 0;

    HalfLayout halves_;  // this k1's halves, when they are shared
};

}  // namespace

std::unique_ptr<Planner> sweepPlanner(SweepVariant variant, const Parameters& values,
                                      std::uint64_t from)
{
    return std::make_unique<SweepPlanner>(variant, values, from);
}

}  // namespace figures::engine
