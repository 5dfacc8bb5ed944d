#include "figure/engine/plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

// Why the shortcuts below leave the canvas exactly as the literal calls leave it (writes, runs,
// sweeps, halves, counts): docs/engine.md, "What keeps it exact", rules 2 to 5.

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

namespace {

bool sameFigure(const PlotCall& a, const PlotCall& b)
{
    // Bit patterns, so that 0 and -0 (or NaNs) never share a job by accident.
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    return a.color == b.color && bits(a.radius) == bits(b.radius)
           && bits(a.phaseX) == bits(b.phaseX) && bits(a.phaseY) == bits(b.phaseY)
           && bits(a.degree) == bits(b.degree) && bits(a.density) == bits(b.density);
}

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

// Halves kept for one k1 at most: 12 MB, and at most 32 MB of bounds of their sets (one per set,
// 32 bytes, at worst one set per half), which holds every k1 of the sweeps a window draws in
// reasonable time; beyond it figures are computed whole.
constexpr std::uint64_t kMaxHalves = std::uint64_t{1} << 19;
// The largest figure put together from halves: one slot's worth, since a job's halves are
// computed together in one slot.
constexpr std::int32_t kMaxHalvedSamples = 4096;
// Candidate densities enumerated for one k1 at most (a few milliseconds of point counts);
// beyond, the densities are scanned instead.
constexpr std::uint64_t kMaxCandidates = std::uint64_t{1} << 22;
// Densities that draw kept for one k1 at most (16 MB); beyond, they are found again by a scan
// for every (k2, k3, k4).
constexpr std::size_t kMaxActive = std::size_t{1} << 22;
// Densities looked at, at most, to tell how many writes a sweep makes (a few microseconds).
constexpr std::uint64_t kMaxProbedDensities = 4096;
// Calls skipped by one next() before it reports busy: about a millisecond of point counts, so
// that a slice never waits long on a stretch that draws nothing.
constexpr int kSkipsPerCall = 4096;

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
    SweepPlanner(SweepVariant variant, const Parameters& values)
        : variant_(variant), v_(values), total_(sweepCallCount(values))
    {
        empty_ = sweepIsEmpty(v_);
        if (empty_)
            return;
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
            std::int64_t k5 = 0;
            if (lazy_) {
                if (cursor_ != 0)
                    k5 = static_cast<std::int64_t>(run_->scanFrom(cursor_));
                cursor_ = k5 == 0 ? 0 : k5 + 1;
            } else if (halves_.planned()) {
                k5 = halves_.nextGroup();
            } else if (index_ < active_.size()) {
                k5 = active_[index_++];
            }
            if (k5 == 0) {
                advanceK234();
                continue;
            }
            makeJob(k5, out);
            if (halves_.planned() && out.countError == FpError::none) {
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
            const PlotCall call = sweepCall(variant_, {v_.radius, 1, 1, 1, k5, 1}, v_.density,
                                            v_.gravity);
            std::int32_t n = 0;
            if (pointCount(figureOf(call), n) == FpError::none && n > 0)
                samples += n;
        }
        long double passes = 0;
        for (std::uint8_t p = 0; p < passes_.count; ++p)
            passes += passes_.cls[p] == kZeroClass ? 0 : 1;
        const long double writes = 2 * samples * passes * v_.phaseX * v_.phaseY * v_.degree
                                   * (v_.radius / 2.0L);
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

    void startK1()
    {
        lazy_ = !activeDensities(variant_, v_, static_cast<std::int32_t>(k1_), kMaxActive, active_);
        if (lazy_) {
            // Too many to keep: scan again for every (k2, k3, k4).
            run_.emplace(variant_, v_, static_cast<std::int32_t>(k1_));
            active_.clear();
            cursor_ = 1;
        }
        index_ = 0;
        haveK1_ = lazy_ || !active_.empty();
        k2_ = k3_ = k4_ = 1;
        halves_.plan(variant_, v_, static_cast<std::int32_t>(k1_), lazy_ ? nullptr : &active_);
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
    bool empty_ = false;
    PassList passes_;

    std::int64_t k1_ = 1, k2_ = 1, k3_ = 1, k4_ = 1;
    bool haveK1_ = false;
    std::optional<DensityRun> run_;
    std::vector<std::int32_t> active_;
    std::size_t index_ = 0;
    bool lazy_ = false;
    std::uint64_t cursor_ = 1;
    long double position_ = 0;

    HalfLayout halves_;  // this k1's halves, when they are shared
};

class CallPlanner final : public Planner {
public:
    explicit CallPlanner(std::vector<PlotCall> calls) : calls_(std::move(calls)) {}

    Result next(Job& out) override
    {
        for (int skips = 0; skips < kSkipsPerCall; ++skips) {
            if (next_ >= calls_.size())
                return Result::end;
            const std::size_t first = next_;
            std::size_t end = first + 1;
            while (end < calls_.size() && sameFigure(calls_[first], calls_[end]))
                ++end;
            next_ = end;
            Job job;
            job.figure = figureOf(calls_[first]);
            job.color = calls_[first].color;
            job.countError = pointCount(job.figure, job.n);
            if (job.countError == FpError::none && job.n < 1)
                continue;
            std::vector<std::uint8_t> tail;
            for (std::size_t i = first; i < end; ++i)
                tail.push_back(shiftClass(calls_[i].shift));
            job.callsBefore = static_cast<long double>(first);
            job.callsAfter = static_cast<long double>(end);
            out = std::move(job);
            // Held by the job, so that it goes with the job: nothing here grows with the calls.
            out.ownPasses = reducePasses(shiftClass(calls_[first].shift), tail);
            out.passes = &out.ownPasses;
            return Result::job;
        }
        return Result::busy;
    }

    long double callsTotal() const override { return static_cast<long double>(calls_.size()); }
    long double position() const override { return static_cast<long double>(next_); }

private:
    std::vector<PlotCall> calls_;
    std::size_t next_ = 0;
};

// The literal calls of a drawing by index, for cutting it short: a sweep's from its counters,
// a list's from the list.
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
bool stopWithin(const CallSource& calls, long double total, const DrawingStop& stop)
{
    const auto index = static_cast<long double>(stop.calls);
    if (stop.samples < 0)
        return false;
    if (stop.samples == 0 && stop.passes == 0)
        return index <= total;
    if (index >= total || (stop.passes > 0 && !calls.runStarts(stop.calls)))
        return false;
    std::int32_t n = 0;
    if (pointCount(figureOf(calls.at(stop.calls)), n) != FpError::none || stop.samples >= n)
        return false;
    if (stop.passes == 0)
        return true;
    StreamPasses stream;
    return stop.passes < streamPasses(calls.passes(stop.calls, calls.runEnd(stop.calls)), stream);
}

// Another planner's drawing cut short at a stop. The jobs wholly before the stop go through as
// they are; the one that holds the stop is replaced by jobs of the literal calls it holds up to
// there: the figures it writes whole, the run of calls of the figure the stop falls in up to the
// stop (its passes reduced from those calls, as any run's are), and the first samples of the call
// the stop is in, at that call's shift.
class PrefixPlanner final : public Planner {
public:
    PrefixPlanner(std::unique_ptr<Planner> base, std::unique_ptr<CallSource> calls,
                  const DrawingStop& stop)
        : base_(std::move(base)), calls_(std::move(calls)), stop_(stop),
          end_(static_cast<long double>(stop.calls))
    {
    }

    Result next(Job& out) override
    {
        if (!cut_.empty()) {
            out = std::move(cut_.back());
            out.passes = &out.ownPasses;
            cut_.pop_back();
            return Result::job;
        }
        if (ended_)
            return Result::end;
        const Result result = base_->next(out);
        if (result != Result::job)
            return result;
        if (out.callsAfter <= end_ || (out.countError != FpError::none && out.callsBefore < end_))
            return Result::job;
        ended_ = true;
        if (out.callsBefore > end_
            || (out.callsBefore == end_ && stop_.samples == 0 && stop_.passes == 0))
            return Result::end;
        cutShort(out);
        return next(out);
    }

    long double callsTotal() const override { return end_; }
    long double position() const override { return std::min(base_->position(), end_); }
    std::uint64_t expectedWrites() const override { return base_->expectedWrites(); }

private:
    // The jobs that replace job, which holds the stop, kept in reverse order.
    void cutShort(const Job& job)
    {
        const auto stop = stop_.calls;
        std::vector<Job> jobs;
        auto run = [&](const Figure& figure, std::int32_t n, std::uint64_t first,
                       std::uint64_t end) {
            if (first >= stop)
                return;
            Job j;
            j.figure = figure;
            j.color = job.color;
            j.n = n;
            j.callsBefore = static_cast<long double>(first);
            const std::uint64_t last = std::min(end, stop);
            j.callsAfter = static_cast<long double>(last);
            j.ownPasses = end <= stop ? *job.passes : calls_->passes(first, last);
            jobs.push_back(std::move(j));
        };
        if (job.halfStore) {
            for (std::uint32_t i = 0; i < job.figures; ++i) {
                const auto first = static_cast<std::uint64_t>(groupCallsBefore(job, i));
                run(groupFigure(job, i), job.halfStore->figures[job.firstFigure + i].n, first,
                    first + static_cast<std::uint64_t>(job.halfStore->callsPerFigure));
            }
        } else {
            run(job.figure, job.n, static_cast<std::uint64_t>(job.callsBefore),
                static_cast<std::uint64_t>(job.callsAfter));
        }
        // The run the stop falls in, as the engine streams it: its first passes in full, then the
        // samples of the next; with no passes, the first samples of the call at the stop.
        StreamPasses stream{shiftClass(calls_->at(stop).shift)};
        if (stop_.passes > 0)
            streamPasses(calls_->passes(stop, calls_->runEnd(stop)), stream);
        auto part = [&](const std::uint8_t* classes, std::uint8_t count, std::int32_t samples) {
            const PlotCall call = calls_->at(stop);
            Job j;
            j.figure = figureOf(call);
            j.color = call.color;
            j.countError = pointCount(j.figure, j.n);
            j.ownPasses.first = classes[0];
            std::copy(classes, classes + count, j.ownPasses.cls.begin());
            j.ownPasses.count = count;
            j.sampleLimit = samples;
            j.callsBefore = j.callsAfter = end_;
            jobs.push_back(std::move(j));
        };
        if (stop_.passes > 0)
            part(stream.data(), stop_.passes, 0);
        if (stop_.samples > 0)
            part(stream.data() + stop_.passes, 1, stop_.samples);
        cut_.assign(jobs.rbegin(), jobs.rend());
    }

    std::unique_ptr<Planner> base_;
    std::unique_ptr<CallSource> calls_;
    DrawingStop stop_;
    long double end_;
    bool ended_ = false;
    std::vector<Job> cut_;
};

}  // namespace

std::unique_ptr<Planner> sweepPlanner(SweepVariant variant, const Parameters& values)
{
    return std::make_unique<SweepPlanner>(variant, values);
}

std::unique_ptr<Planner> callPlanner(std::vector<PlotCall> calls)
{
    return std::make_unique<CallPlanner>(std::move(calls));
}

std::unique_ptr<Planner> sweepPlanner(SweepVariant variant, const Parameters& values,
                                      const DrawingStop& stop)
{
    return std::make_unique<PrefixPlanner>(sweepPlanner(variant, values),
                                           std::make_unique<SweepCalls>(variant, values), stop);
}

std::unique_ptr<Planner> callPlanner(std::vector<PlotCall> calls, const DrawingStop& stop)
{
    auto source = std::make_unique<ListCalls>(calls);
    return std::make_unique<PrefixPlanner>(callPlanner(std::move(calls)), std::move(source), stop);
}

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

namespace figures {

bool stopFits(SweepVariant variant, const Parameters& values, const DrawingStop& stop)
{
    return engine::stopWithin(engine::SweepCalls(variant, values), sweepCallCount(values), stop);
}

bool stopFits(const std::vector<PlotCall>& calls, const DrawingStop& stop)
{
    return engine::stopWithin(engine::ListCalls(calls), static_cast<long double>(calls.size()),
                              stop);
}

}  // namespace figures
