// Shared writes whose layers cannot be allocated: every allocation of a layer's size fails.
// A drawing failing at a sample keeps its own error (writing what waits needs no layer) and one
// that fails only for want of memory ends with bad_alloc; both report every pixel written.
// Operator new and mmap, which the layers are mapped with, are replaced for the whole program,
// so this runs as a program of its own.

#include "figure/engine.h"
#include "figure/engine/write.h"
#include "platform/errors.h"
#include "reference.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<std::size_t> gFailingSize{0};

}  // namespace

void* operator new(std::size_t n)
{
    if (n != 0 && n == gFailingSize.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// The C library's own mappings (its allocator's) do not come through here: only the layers' (one
// or more of them to a mapping) and the ring's, whose growth when helpers attach is refused too,
// so that the drawings go on with their first two slots.
extern "C" void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset)
{
    const std::size_t failing = gFailingSize.load(std::memory_order_relaxed);
    if (failing != 0 && length >= failing) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return reinterpret_cast<void*>(syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace figures;

constexpr std::int32_t kWidth = 1279, kHeight = 797;
// A layer holds a byte for each pixel of the canvas.
constexpr std::size_t kLayerBytes = std::size_t(kWidth) * kHeight;

// A direct path whose rows are padded (so that it is not the size of a layer), which keeps what
// has been reported.
class Canvas final : public Surface {
public:
    Canvas() : bits_(kStride * kHeight, pixelValue(kBlack, PixelFormat::color)), seen_(bits_) {}
    void setPixel(std::int32_t, std::int32_t, Color) override { std::abort(); }
    void fill(Color) override {}
    std::int32_t width() const override { return kWidth; }
    std::int32_t height() const override { return kHeight; }
    PixelBuffer pixels() override
    {
        return {bits_.data(), kWidth, kHeight, std::int32_t(kStride), PixelFormat::color};
    }
    void pixelsChanged(const PixelRect& r) override
    {
        for (std::int32_t y = r.top; y < r.bottom; ++y)
            for (std::int32_t x = r.left; x < r.right; ++x)
                seen_[std::size_t(y) * kStride + std::size_t(x)] =
                    bits_[std::size_t(y) * kStride + std::size_t(x)];
    }
    bool allReported() const { return seen_ == bits_; }
    Color at(std::int32_t x, std::int32_t y) const { return bits_[std::size_t(y) * kStride + x]; }

private:
    static constexpr std::size_t kStride = kWidth + 3;
    std::vector<std::uint32_t> bits_, seen_;
};

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// After a first figure, written at once, a figure of 6283 samples at 41 shifts: enough writes
// to share, held until the last figure, which fails at sample 8180 of 10000 at four shifts.
std::vector<PlotCall> failingCalls()
{
    std::vector<PlotCall> calls{{0, kBlue, 10, 1, 1, 1, 1}};
    for (std::int32_t shift = 0; shift <= 40; ++shift)
        calls.push_back({shift, kYellow, 1000, 1, 1, 1, 1});
    for (std::int32_t shift : {3, 2, 1, 0})
        calls.push_back({shift, kRed, 0x1.1c37937e08p+53, 1, 3, 1, 0x1.6dbac1cf8ae58p+42});
    return calls;
}

}  // namespace

int main()
{
    engine::shareWritesAfterForTesting(1);
    const std::vector<PlotCall> calls = failingCalls();
    MemorySurface expected(kWidth, kHeight);
    const reference::Outcome literal = reference::callsLiterally(calls, expected);
    check(literal.error == FpError::invalidOp, "the literal calls fail");
    std::vector<PlotCall> big = calls;
    big.resize(42);
    {
        Canvas canvas;
        Drawing drawing(calls, {4});
        gFailingSize = kLayerBytes;
        bool invalidOp = false;
        try {
            drawing.run(canvas);
        } catch (const platform::EInvalidOp&) {
            invalidOp = true;
        } catch (const std::bad_alloc&) {
        }
        gFailingSize = 0;
        check(invalidOp, "the drawing's own error is thrown");
        check(drawing.error() == FpError::invalidOp, "the drawing's error is recorded");
        check(drawing.callsDone() == literal.callsDone, "the calls done are the literal ones");
        check(canvas.allReported(), "every pixel written is reported");
        bool same = true;
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x)
                same = same && canvas.at(x, y) == expected.pixel(x, y);
        check(same, "the pixels are the literal ones");
    }
    {
        // Without a failing sample, the first batch written shared fails for want of memory.
        Canvas canvas;
        Drawing drawing(big, {4});
        gFailingSize = kLayerBytes;
        bool badAlloc = false;
        try {
            drawing.run(canvas);
        } catch (const std::bad_alloc&) {
            badAlloc = true;
        }
        gFailingSize = 0;
        check(badAlloc, "bad_alloc is thrown");
        check(drawing.done(), "the drawing is done");
        check(drawing.work().pixelWrites > 0, "pixels were written");
        check(canvas.allReported(), "every pixel written is reported");
    }
    return failures == 0 ? 0 : 1;
}
