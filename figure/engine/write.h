#pragma once
// Writing computed slots onto the canvas, strictly in order: straight into the surface's pixel
// buffer when it offers one, through setPixel otherwise. The drawing's thread writes, joined by
// the ring's threads for the batches of large drawings; all of it within step().

#include "figure/engine/batch.h"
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

// For tests: drawings share their writes once they have made this many (0: the default).
void shareWritesAfterForTesting(std::uint64_t writes);

// How far the literal calls have got.
struct Progress {
    long double callsDone = 0;
    double figureDone = 0;  // of the figure being streamed: the share of its samples written
    FpError error = FpError::none;
    // A figure being streamed, part of which is on the canvas: the calls before its run, and its
    // passes and samples written since (a DrawingStop's).
    bool streaming = false;
    long double shownCalls = 0;
    std::uint8_t shownPasses = 0;
    std::int32_t shownSamples = 0;
};

// The visible writes of a figure's single pass, found by the thread that computed it; none when
// writes is nullptr.
struct VisibleWrites {
    const std::uint32_t* writes = nullptr;
    std::size_t count = 0;
};

// The writer keeps two batches: the one passes join, and the other, which the ring's helpers may be
// writing meanwhile. What the other is doing is one state (Flight):
//
//   none     -> writing   handOver(): the joining batch is full; the helpers take it, and the two
//                          batches change roles
//   writing  -> none      settle() (from flush(), handOver(), end(), a failure): finished, merged
//                          onto the canvas
//   writing  -> held      leaveWriting() at the end of a timed step: the helpers go on writing it,
//                          its merge waits for the next step
//   held     -> writing   begin(): merged onto the canvas as it is now, or written again onto it
//                          if its size changed (then none)
//   any      -> none      abandon(): a drawing destroyed between steps lets go of it
class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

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

    // The geometry of the step's pixel buffer, for the slots planned in it (none without one).
    const PixelGeometry& geometry() const { return geometry_; }

    std::uint64_t pixelWrites() const { return pixelWrites_; }
    // Batches written by several threads at once.
    std::uint64_t sharedBatches() const { return sharedBatches_; }

private:
    // A batch, and the literal calls made before its first passes.
    struct WaitingBatch {
        LayeredBatch passes;
        long double callsBefore = 0;
    };
    // What the batch the passes do not join is doing (see the top of the class).
    enum class Flight : std::uint8_t { none, writing, held };
    // The segment being written: the literal calls before the figure, and whether its passes may
    // wait in the batch.
    struct Current {
        long double callsBefore = 0;
        bool mayWait = false;
    };
    // Those of a segment's figures (several for a group put together from halves), if any.
    struct Found {
        const std::uint32_t* writes;  // the slot's
        const FoundWrites* first;     // nullptr: none
        VisibleWrites of(std::uint32_t figure) const
        {
            if (first == nullptr || !first[figure].there())
                return {};
            return {writes + first[figure].from, first[figure].count};
        }
    };
    // A segment's computed samples: those before the slot's error when it ends there.
    struct Computed {
        const RawSample* samples;
        std::size_t count;
        bool fails;
        FpError error;
        const SampleBounds* given;  // the bounds the computing thread found, when !fails
        // The visible writes of its single pass on this step's buffer, if the computing thread
        // found them.
        VisibleWrites visible;
        SampleBounds bounds() const { return fails ? sampleBoundsOf(samples, count) : *given; }
    };

    // Only figures written at this many shifts or more wait in the batch: their samples are
    // copied once and written many times; a figure written once is written at once, as copying
    // it costs about as much as writing it.
    static constexpr std::uint8_t kSharedPasses = 4;
    // The kinds' writing of a segment (job_kind.h).
    friend struct FigureJob;
    friend struct GroupJob;
    // The visible writes found for segment k's figures, if found for this step's buffer.
    Found foundFor(const Slot& slot, std::size_t k) const;
    // The modes' writing of a figure's segment (Mode); each returns the sample writes made.
    std::uint64_t writeWhole(const Job& job, const Computed& c, Progress& progress);
    std::uint64_t writeStream(const CutJob& cutJob, const Segment& seg, const Computed& c,
                              bool& last, Progress& progress);
    std::uint64_t writeCache(const Job& job, const Computed& c, bool last, Progress& progress);

    // What passes at the given classes over samples within bounds write, on the direct path.
    PixelRect rect(const SampleBounds& bounds, const std::uint8_t* classes,
                   std::size_t passes) const;
    // Where a pass's pixels go, decided once for each pass by sink(): through setPixel when the
    // surface offers no pixel buffer, straight into the buffer on this thread, or into the batch
    // that the helpers write (sharing()).
    enum class Sink : std::uint8_t { setPixel, buffer, batch };
    Sink sink() const;
    // Passes at the classes given over count samples into the sink; rect holds what they write
    // on the direct path, and visible, when given, the writes found for the one pass.
    void toSink(const RawSample* s, std::size_t count, const PixelRect& rect,
                const std::uint8_t* classes, std::uint8_t passes, Color color,
                const VisibleWrites& visible = {});
    // One pass into the sink; rect holds what the pass writes.
    void pass(const RawSample* s, std::size_t count, const PixelRect& rect, std::uint8_t cls,
              Color color, const VisibleWrites& visible = {});
    // Stores the visible writes found for a pass over count samples at class cls; counts the
    // pass's writes.
    void writeFound(const VisibleWrites& visible, std::size_t count, std::uint8_t cls, Color color);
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
    // Writes batch onto the canvas now, on the ring's threads if it is large enough to share;
    // whether it was shared.
    bool writeNow(LayeredBatch& batch);
    // Writes what waits on this thread alone, allocating nothing.
    void flushDirectly();
    // The batch that passes join is full: the helpers write it while this thread goes on.
    void handOver();
    // Whether a pass now waits in the batch.
    bool sharing() const;
    // The figures of a group put together from halves, one after the other.
    std::uint64_t writeGroup(const Job& job, const Found& found, Progress& progress);
    // Figure i of the group, its count halves at x and y.
    std::uint64_t writeHalves(const Job& job, std::uint32_t i, const HalfSample* x,
                              const HalfSample* y, std::int32_t count, const VisibleWrites& visible,
                              Progress& progress);
    // Where checks are on (figure/check.h): the batch in flight goes to state to, by one of the
    // transitions listed at the top of the class; the two batches are as they should be.
    void fly(Flight to);
    void checkState() const;
    // Segment seg, whose job it completes or not, follows the segments written before in the
    // literal order (docs/engine.md, rule 1).
    void checkOrder(const Segment& seg, bool completes);
    // Ends the drawing at an error, with callsBefore literal calls completed.
    [[noreturn]] void fail(FpError error, long double callsBefore, Progress& progress);

    std::optional<BufferCanvas> buffer_;
    std::optional<SetPixelCanvas> setPixelCanvas_;
    PixelGeometry geometry_;
    Ring* ring_ = nullptr;
    std::array<WaitingBatch, 2> batches_;
    WaitingBatch* joining_ = &batches_[0];  // the batch passes join
    WaitingBatch* flying_ = &batches_[1];   // the other
    Flight flight_ = Flight::none;
    LayeredBatch& batch() { return joining_->passes; }
    Current current_;
    // The write order so far, where checks are on: the job whose segments are being written, if
    // one is, the pass and sample its next segment starts at, and the calls before the last job.
    struct Order {
        const CutJob* open = nullptr;
        std::uint8_t pass = 0;
        std::int32_t next = 0;
        long double callsBefore = 0;
    } order_;
    std::uint64_t sharingAfter_ = 0;
    std::uint64_t expectedWrites_ = 0;
    std::vector<RawSample> cache_;
    SampleBounds cacheBounds_;
    std::vector<RawSample> scratch_;
    std::uint64_t pixelWrites_ = 0;
    std::uint64_t sharedBatches_ = 0;
};

}  // namespace figures::engine
