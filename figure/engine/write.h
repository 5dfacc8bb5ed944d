#pragma once
// Writing computed slots onto the canvas, strictly in order: straight into the surface's pixel
// buffer when it offers one, through setPixel otherwise. The drawing's thread writes, joined by
// the ring's threads for the batches of large drawings; all of it within step().

#include "figure/engine/cut.h"
#include "figure/engine/ring.h"
#include "figure/engine/slot.h"
#include "figure/sample.h"
#include "figure/surface.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace figures::engine {

// Bounds of each raw coordinate of a set of samples, as unsigned 64-bit values: their bitwise
// AND is at most the least, their OR at least the greatest. What a pass over them at any shift
// can write follows from these (passRect), without a look at each pixel; AND and OR, unlike a
// minimum and a maximum, cost one instruction each and are computed many samples at a time.
struct SampleBounds {
    std::array<std::uint64_t, 4> lo{UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
    std::array<std::uint64_t, 4> hi{};

    void add(const RawSample& s)
    {
        const std::array<std::uint64_t, 4> v{std::uint64_t(s.x1), std::uint64_t(s.y1),
                                             std::uint64_t(s.x2), std::uint64_t(s.y2)};
        for (int c = 0; c < 4; ++c) {
            lo[c] &= v[c];
            hi[c] |= v[c];
        }
    }
};

SampleBounds boundsOf(const RawSample* s, std::size_t count);
// The bounds of the two sets of halves hold those of every sample put together from them.
SampleBounds boundsOf(const HalfBounds& x, const HalfBounds& y);

// A rectangle inside [0, width) x [0, height) that holds every visible pixel written by passes
// at the shift classes given over samples within bounds; empty (left >= right) if there is none.
PixelRect passRect(const SampleBounds& bounds, const std::uint8_t* classes, std::size_t count,
                   std::int32_t width, std::int32_t height);
// The width and height for a rectangle that holds what the passes write on a canvas of any size.
inline constexpr std::int32_t kAnySize = INT32_MAX;

// Writes straight into a surface's pixel buffer. Its writers report the rectangles they wrote
// (addChanged), figure by figure, which costs far less than widening a rectangle at every pixel.
class BufferCanvas {
public:
    using Value = std::uint32_t;

    explicit BufferCanvas(const PixelBuffer& buffer) : b_(buffer) {}

    void setPixel(std::int32_t x, std::int32_t y, Value value)
    {
        if (static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(b_.width)
            && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(b_.height))
            b_.bits[y * b_.stride + x] = value;
    }
    Value value(Color color) const { return pixelValue(color, b_.format); }

    bool offered() const { return b_.bits != nullptr; }
    const PixelBuffer& buffer() const { return b_; }
    // A rectangle written, as far as it lies on the buffer.
    void addChanged(const PixelRect& r)
    {
        const PixelRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, b_.width),
                          std::min(r.bottom, b_.height)};
        if (c.left >= c.right || c.top >= c.bottom)
            return;
        changed_ = {std::min(changed_.left, c.left), std::min(changed_.top, c.top),
                    std::max(changed_.right, c.right), std::max(changed_.bottom, c.bottom)};
    }
    // The rectangle written since the last call, and none from then on.
    bool takeChanged(PixelRect& rect)
    {
        rect = changed_;
        changed_ = kNothing;
        return rect.left < rect.right;
    }

    static constexpr PixelRect kNothing{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

private:
    PixelBuffer b_;
    PixelRect changed_ = kNothing;
};

// A surface without a direct path, through setPixel.
class VirtualCanvas {
public:
    using Value = Color;

    explicit VirtualCanvas(Surface& surface) : surface_(&surface) {}
    void setPixel(std::int32_t x, std::int32_t y, Value value) { surface_->setPixel(x, y, value); }
    Value value(Color color) const { return color; }

private:
    Surface* surface_;
};

// One pass over count samples at shift class cls, sample(i) giving the i-th; returns the pixel
// writes made. The colours are converted to the canvas's pixels once per pass.
template <class Canvas, class SampleAt>
std::uint64_t writeSamplesOf(Canvas& to, std::size_t count, std::uint8_t cls, Color color,
                             SampleAt sample)
{
    if (count == 0)
        return 0;
    // On a copy, which the pixel stores cannot alias: the buffer's size and the rectangle stay
    // in registers.
    Canvas canvas = to;
    const typename Canvas::Value coloured = canvas.value(color);
    const typename Canvas::Value white = canvas.value(kWhite);
    if (cls == kZeroClass) {
        // Every sample writes the same two pixels; writing them once is the same.
        canvas.setPixel(0, 0, coloured);
        canvas.setPixel(kWhiteOffsetX, kWhiteOffsetY, white);
        to = canvas;
        return 2;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const SamplePixels p = samplePixels(sample(i), cls);
        canvas.setPixel(p.x1, p.y1, coloured);
        canvas.setPixel(p.x2, p.y2, white);
    }
    to = canvas;
    return 2 * count;
}

template <class Canvas>
std::uint64_t writeSamples(Canvas& to, const RawSample* s, std::size_t count, std::uint8_t cls,
                           Color color)
{
    return writeSamplesOf(to, count, cls, color, [s](std::size_t i) { return s[i]; });
}

// The same over samples put together from x and y halves that met no error.
template <class Canvas>
std::uint64_t writeHalfSamples(Canvas& to, const HalfSample* x, const HalfSample* y,
                               std::size_t count, std::uint8_t cls, Color color)
{
    return writeSamplesOf(to, count, cls, color, [x, y](std::size_t i) {
        return RawSample{x[i].c1, y[i].c1, x[i].c2, y[i].c2};
    });
}

// A block of bytes that starts all 0 and takes memory only as it is written: the system zeroes
// each page when a thread first writes it, so a batch's new layers cost the threads writing them,
// in parallel, rather than the drawing's thread a pass over all of them.
class ZeroedBytes {
public:
    // Throws std::bad_alloc when there is no room.
    explicit ZeroedBytes(std::size_t size);
    std::uint8_t* data() const { return bytes_.get(); }

private:
    struct Release {
        std::size_t size;
        void operator()(std::uint8_t* bytes) const;
    };
    std::unique_ptr<std::uint8_t, Release> bytes_;
};

// Passes waiting to be written by several threads at once, with exactly the result of writing
// them one after the other: the sequence is cut into consecutive parts, each written into a
// private layer that keeps, per pixel, the batch's number for the colour of its last write there
// (0: none); the layers are then merged in part order, band by band, a later part's pixel
// winning, and left all 0 again. A layer takes a byte a pixel, so that the layers of a batch stay
// in the processor's cache while it is written. The passes' samples are copied, so that the
// slots they came from can be computed again meanwhile; halves, which are never computed again,
// are read where they are, their store kept until the batch is written.
class LayeredBatch {
public:
    // Samples for the passes that follow, copied unless they are those of the pass before.
    void samples(const RawSample* s, std::size_t count);
    // The same for samples put together from x and y halves of store that met no error, whose
    // sets have the bounds xb and yb; the passes' rect is then worked out from these, by the
    // threads that write them.
    void halves(const std::shared_ptr<PartStore>& store, const HalfSample* x, const HalfSample* y,
                const HalfBounds* xb, const HalfBounds* yb);
    // Passes over the first count of those samples at the shift classes given, one after the
    // other, in color, which write within rect; returns the pixel writes they make.
    std::uint64_t add(std::size_t count, const std::uint8_t* classes, std::uint8_t passes,
                      Color color, const PixelRect& rect);
    // The passes added from now on use new samples even if their address was seen before.
    void forgetSamples()
    {
        source_ = nullptr;
        halfX_ = halfY_ = nullptr;
        halfXBounds_ = halfYBounds_ = nullptr;
    }

    // Whether passes over these samples (nullptr: halves of store, which are not copied) in color
    // may join the batch without passing its bounds of samples, passes, colours and stores held;
    // always true when the batch is empty.
    bool fits(const RawSample* s, std::size_t count, std::uint8_t passes, Color color,
              const PartStore* store = nullptr) const;
    bool empty() const { return runs_.empty(); }
    std::uint64_t writes() const { return writes_; }

    // Writes the batch into buffer in parts, on the ring's threads, and returns the rectangle
    // written; the batch is empty afterwards.
    PixelRect write(const PixelBuffer& buffer, unsigned parts, Ring& ring);
    // The same in two halves: start() has the ring's helpers write the parts into the layers and
    // then merge them into the buffer while the calling thread goes on (with another batch, and
    // leaving the buffer alone); settle() takes its share of what remains, waits for the rest
    // and returns the rectangle written.
    void start(const PixelBuffer& buffer, unsigned parts, Ring& ring);
    PixelRect settle(Ring& ring);
    // The parts started are merged into buffer instead, the canvas they were written for, of
    // the same size, wherever its pixels are now. Before the merge begins.
    void retarget(const PixelBuffer& buffer);
    // Lets go of the layers, which parts started and never merged leave written: the batch can
    // then be written again, onto a canvas of another size.
    void dropLayers();
    // The same on the calling thread alone, straight into canvas.
    void writeDirectly(BufferCanvas& canvas);

private:
    // The passes of one figure: over count samples from arena_[first] or put together from
    // halves x and y (when x is set), at the shift classes
    // classes_[cls ...], passes of them, in colour number colour. In the sequence of writes
    // each pass makes count sample writes, but the zero class only one (all of its samples
    // write the same two pixels).
    struct Run {
        std::size_t first;
        const HalfSample* x;
        const HalfSample* y;
        const HalfBounds* xb;  // with x: the bounds of the halves' sets
        const HalfBounds* yb;
        std::uint32_t count;
        std::uint32_t cls;
        std::uint8_t passes;
        std::uint8_t colour;
        PixelRect rect;
    };

    // The batch's number for color, 1 to 255; 0 if it has none and all are given.
    std::uint8_t colourNumber(Color color) const;
    // Room for count more samples at the arena's end.
    RawSample* append(std::size_t count);
    void prepare(const PixelBuffer& buffer, unsigned parts);
    void writePart(unsigned part);
    void merge(unsigned band);
    // What the run's passes write on a canvas of width x height.
    PixelRect rectOf(const Run& run, std::int32_t width, std::int32_t height) const;
    // The union of changed_: what the parts wrote.
    PixelRect written() const;
    // Empties the batch, keeping its memory for the next.
    void finish();

    std::unique_ptr<RawSample[]> arena_;
    std::size_t arenaSize_ = 0;
    std::size_t arenaCapacity_ = 0;
    const RawSample* source_ = nullptr;
    std::size_t sourceFirst_ = 0;
    std::size_t sourceCount_ = 0;
    const HalfSample* halfX_ = nullptr;  // the halves of the passes that follow, if set
    const HalfSample* halfY_ = nullptr;
    const HalfBounds* halfXBounds_ = nullptr;
    const HalfBounds* halfYBounds_ = nullptr;
    std::vector<std::shared_ptr<PartStore>> stores_;  // of the halves read
    std::size_t storeBytes_ = 0;                      // their bytes
    std::vector<Run> runs_;
    std::vector<std::uint8_t> classes_;
    std::vector<std::uint64_t> starts_;   // of each run in the sequence of sample writes
    std::vector<Color> colours_{kWhite};  // colour number n is colours_[n - 1]
    std::uint64_t samples_ = 0;
    std::uint64_t writes_ = 0;

    PixelBuffer buffer_;  // the canvas the layers are the size of
    PixelBuffer target_;  // the canvas they are merged into
    unsigned parts_ = 0;
    unsigned bands_ = 0;
    // layerCount_ layers of width x height one after the other, 0 between batches.
    std::optional<ZeroedBytes> layers_;
    unsigned layerCount_ = 0;
    std::size_t layerBytes() const
    {
        return static_cast<std::size_t>(buffer_.width) * std::size_t(buffer_.height);
    }
    std::vector<std::uint8_t> rows_;   // a row of colour numbers for each band
    std::vector<PixelRect> changed_;   // by part
};

// For tests: drawings share their writes once they have made this many (0: the default).
void shareWritesAfterForTesting(std::uint64_t writes);

// How far the literal calls have got.
struct Progress {
    long double callsDone = 0;
    double figureDone = 0;  // of the figure being streamed: the share of its samples written
    FpError error = FpError::none;
};

class Writer {
public:
    // The canvas of the step about to run, with the ring whose threads may share the writes,
    // and the end of that step: after a failure everything waiting is written, on this thread
    // alone and allocating nothing; the rectangle written goes to the surface. Passes waiting in
    // the batch that passes join may stay there for the next step, which writes them onto the
    // canvas as it is then; a drawing destroyed meanwhile lets go of them.
    void begin(Surface& canvas, Ring& ring);
    void end(Surface& canvas, bool failed = false);

    // Writes a computed slot in order and releases the jobs it completes; returns the sample
    // writes made. At the slot's error it writes everything before it, records the error and
    // the calls completed in progress, and throws EInvalidOp or EZeroDivide.
    std::uint64_t write(Slot& slot, Cutter& cutter, Progress& progress);

    // Writes the passes waiting to be written together; the ring's threads must still help.
    void flush();
    // Whether the helpers are still writing a batch.
    bool writing() const;
    // The batch the helpers are writing, if any, is finished and put onto the canvas; the one
    // that passes join stays as it is.
    void settle();
    // The same, or, for a batch not being merged yet, the helpers go on writing it after the
    // step, and the next begin() has it merged onto the canvas as it is then.
    void leaveWriting();
    // For a drawing destroyed between steps: a batch the helpers still write is let go of
    // without touching the canvas.
    void abandon();
    // Whether passes wait in a batch not on the canvas yet, and if so the literal calls made
    // before the first of them: the calls done as far as the canvas shows them.
    bool waiting(long double& callsBefore) const;
    // Gives back the memory of the batch, its layers and the figure kept, once the drawing has
    // ended and its last step has been ended.
    void release();

    // About how many pixels the drawing writes, if known (0: not known).
    void expectWrites(std::uint64_t writes) { expectedWrites_ = writes; }

    std::uint64_t pixelWrites() const { return pixelWrites_; }
    // Batches written by several threads at once.
    std::uint64_t sharedBatches() const { return sharedBatches_; }

private:
    // What passes at the given classes over these samples write, on the direct path.
    PixelRect rect(const RawSample* s, std::size_t count, const std::uint8_t* classes,
                   std::size_t passes) const;
    // rect holds what the pass writes.
    void pass(const RawSample* s, std::size_t count, const PixelRect& rect, std::uint8_t cls,
              Color color);
    // Passes at the classes given, to wait in the batch; rect holds what they write.
    void share(const RawSample* s, std::size_t count, const PixelRect& rect,
               const std::uint8_t* classes, std::uint8_t passes, Color color);
    // The same for the passes of figure i of a group put together from halves, whose count
    // halves x and y met no error.
    void shareHalves(const Job& job, std::uint32_t i, const HalfSample* x, const HalfSample* y,
                     std::size_t count);
    // The batch has been given passes that make writes; once full, the helpers take it.
    void added(std::uint64_t writes);
    // Every pass of list, in order; rect holds what they write.
    void passes(const RawSample* s, std::size_t count, const PixelRect& rect, const PassList& list,
                Color color);
    // Writes what waits on this thread alone, allocating nothing.
    void flushDirectly();
    // The batch that passes join is full: the helpers write it while this thread goes on.
    void handOver();
    // Whether a pass now waits in the batch.
    bool sharing() const;
    // The figures of a group put together from halves, one after the other.
    std::uint64_t writeGroup(const Job& job, Progress& progress);
    // Figure i of the group, its count halves at x and y.
    std::uint64_t writeHalves(const Job& job, std::uint32_t i, const HalfSample* x,
                              const HalfSample* y, std::int32_t count, Progress& progress);
    // Ends the drawing at an error, with callsBefore literal calls completed.
    [[noreturn]] void fail(FpError error, long double callsBefore, Progress& progress);

    std::optional<BufferCanvas> buffer_;
    std::optional<VirtualCanvas> virtual_;
    Ring* ring_ = nullptr;
    // Two batches: the one that passes join, and the other, which the ring's helpers may be
    // writing meanwhile.
    std::array<LayeredBatch, 2> batches_;
    unsigned joining_ = 0;
    bool inFlight_ = false;  // the other batch is being written
    bool held_ = false;      // ... by the helpers between steps, and not merged yet
    // Of each batch: the literal calls made before its first passes; and those before the
    // figure being written.
    std::array<long double, 2> batchCalls_{};
    long double joinCalls_ = 0;
    LayeredBatch& batch() { return batches_[joining_]; }
    bool batching_ = false;  // the segment being written may wait in the batch
    std::uint64_t sharingAfter_ = 0;
    std::uint64_t expectedWrites_ = 0;
    std::vector<RawSample> cache_;
    SampleBounds cacheBounds_;
    std::vector<RawSample> scratch_;
    std::uint64_t pixelWrites_ = 0;
    std::uint64_t sharedBatches_ = 0;
};

}  // namespace figures::engine
