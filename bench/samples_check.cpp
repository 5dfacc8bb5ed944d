// The long check of the vector sample path, outside CI: samples of random figures computed by the
// vector path at the level in use and by the x87 instructions alone, compared coordinate by
// coordinate with their first errors, on every core.
//   samples_check [SAMPLES [THREADS [SEED]]]     (default 10^9 samples, every core, seed 1)
// Prints the samples compared, the mismatches (the path is wrong if there is any) and the share
// the vector path referred to x87. Exits 1 on a mismatch.

#include "figure/samples_simd.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace figures;

// The values of the window's inputs: mostly small, some anywhere in 32 bits, some at the ends.
double randomValue(std::mt19937_64& rng, bool nonZero)
{
    double v;
    switch (rng() % 6) {
    case 0: v = double(std::int32_t(rng())); break;
    case 1:
        v = (rng() & 1 ? 0x1p31 - 1 : -0x1p31) + double(rng() % 4) * (rng() & 1 ? 1 : -1);
        break;
    case 2: v = double(1 + rng() % 8); break;
    default: v = std::round(std::exp2(std::uniform_real_distribution<double>(0, 31)(rng))); break;
    }
    v = std::min(std::max(v, -0x1p31), 0x1p31 - 1);
    if (rng() & 1)
        v = -v;
    return nonZero && v == 0 ? 1 : v;
}

struct Totals {
    std::atomic<std::uint64_t> samples{0}, referred{0}, mismatches{0}, errors{0};
};

bool same(const RawSample& a, const RawSample& b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

void check(std::uint64_t seed, std::uint64_t quota, Totals& totals)
{
    std::mt19937_64 rng(seed);
    constexpr std::int32_t kRange = 4096;
    std::vector<RawSample> x87(kRange), vec(kRange);
    std::uint64_t done = 0;
    while (done < quota) {
        const Figure f{kCenterX,
                       kCenterY,
                       randomValue(rng, false),
                       randomValue(rng, true),
                       randomValue(rng, true),
                       randomValue(rng, false),
                       randomValue(rng, true)};
        std::int32_t n = 0;
        if (pointCount(f, n) != FpError::none || n < 1)
            continue;
        // Up to 16 ranges of consecutive samples from anywhere in the figure.
        for (int r = 0; r < 16 && done < quota; ++r) {
            const std::int32_t length = std::min(n, kRange);
            const auto i0 = static_cast<std::int32_t>(rng() % std::uint64_t(n - length + 1));
            FpError e87 = FpError::none, eVec = FpError::none;
            std::uint64_t referred = 0;
            const std::int32_t end87 = computeRange(f, n, i0, i0 + length, x87.data(), e87);
            const std::int32_t endVec =
                simd::computeRange(f, n, i0, i0 + length, vec.data(), eVec, referred);
            bool ok = end87 == endVec && e87 == eVec;
            for (std::int32_t i = 0; ok && i < end87 - i0; ++i)
                ok = same(x87[i], vec[i]);
            if (!ok) {
                totals.mismatches.fetch_add(1);
                std::printf("MISMATCH: radius %.0Lf phases %.0Lf %.0Lf degree %.0Lf density %.0Lf, "
                            "samples %d ... %d\n",
                            f.radius, f.phaseX, f.phaseY, f.degree, f.density, i0, i0 + length);
            }
            const std::uint64_t compared = end87 - i0 + (end87 < i0 + length);
            done += compared;
            totals.samples.fetch_add(compared, std::memory_order_relaxed);
            totals.referred.fetch_add(referred, std::memory_order_relaxed);
            totals.errors.fetch_add(e87 != FpError::none, std::memory_order_relaxed);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const auto samples = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000000ull;
    unsigned threads =
        argc > 2 ? unsigned(std::atoi(argv[2])) : std::thread::hardware_concurrency();
    const auto seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1ull;
    threads = std::max(threads, 1u);
    std::printf("level %s, %llu samples on %u threads, seed %llu\n", simd::levelName(simd::level()),
                (unsigned long long)samples, threads, (unsigned long long)seed);
    Totals totals;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(check, seed * 1000003 + t, samples / threads + (t < samples % threads),
                          std::ref(totals));
    for (std::thread& t : pool)
        t.join();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto n = totals.samples.load();
    std::printf("%llu samples compared in %.0f s: %llu mismatches; %llu referred to x87 (%.3g%%); "
                "%llu ranges ended in an error\n",
                (unsigned long long)n, s, (unsigned long long)totals.mismatches.load(),
                (unsigned long long)totals.referred.load(),
                100.0 * double(totals.referred) / double(n),
                (unsigned long long)totals.errors.load());
    return totals.mismatches.load() == 0 ? 0 : 1;
}
